#!/usr/bin/env bash
# Builds everything with ThreadSanitizer in build-tsan/ and runs the test
# programs that run threads: the library's (the threaded stress test is one
# of them), the host stand-in's and the runtime's. Arguments go to each
# program (e.g. --gtest_filter=...).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

./scripts/install-deps.sh
cmake -S . -B build-tsan -G Ninja -DKALMENO_SANITIZE=thread -DKALMENO_BENCH=OFF
cmake --build build-tsan -j"$(nproc)"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
# ThreadSanitizer of this compiler cannot map its shadow memory when the
# kernel randomizes addresses with many bits; running without address
# randomization avoids that without changing the tests.
run=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi
export KALMENO_REGISTRY="$PWD/build-tsan/tsan-registry"
status=0
for t in test_frame test_library test_host test_platform; do
  [ -x "build-tsan/bin/$t" ] || { echo "sanitize-tsan: build-tsan/bin/$t was not built" >&2; status=1; continue; }
  echo "== $t"
  "${run[@]}" "build-tsan/bin/$t" "$@" || status=1
done
exit $status
