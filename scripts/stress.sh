#!/usr/bin/env bash
# The long stress runs, outside CI (CI runs the same tests short):
#   - every class from 32 threads x 1 million create, query, copy, compare,
#     save and release rounds; afterwards no object, text or array is left;
#   - 8 processes x 200 register/unregister rounds against one registry file
#     while readers check that each snapshot holds all or none of the
#     module's classes.
# Usage: scripts/stress.sh [--tsan] [BUILD_DIR]
#   --tsan   runs them in build-tsan/ (made by scripts/sanitize-tsan.sh) with
#            ThreadSanitizer; rounds then default to 20 000 per thread.
# KALMENO_STRESS_THREADS, KALMENO_STRESS_ROUNDS and
# KALMENO_REGISTRY_STRESS_ROUNDS override the counts.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tsan=0
if [ "${1:-}" = "--tsan" ]; then
  tsan=1
  shift
fi
build="${1:-build}"
run=()
if [ $tsan = 1 ]; then
  build="${1:-build-tsan}"
  [ -x "$build/bin/test_frame" ] || { echo "stress: $build/bin/test_frame is missing (run scripts/sanitize-tsan.sh first)" >&2; exit 1; }
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
  if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
    run=(setarch "$(uname -m)" -R)
  fi
  : "${KALMENO_STRESS_ROUNDS:=20000}"
fi
[ -x "$build/bin/test_frame" ] || { echo "stress: $build/bin/test_frame is missing" >&2; exit 1; }

export KALMENO_STRESS_THREADS="${KALMENO_STRESS_THREADS:-32}"
export KALMENO_STRESS_ROUNDS="${KALMENO_STRESS_ROUNDS:-1000000}"
export KALMENO_REGISTRY_STRESS_ROUNDS="${KALMENO_REGISTRY_STRESS_ROUNDS:-200}"
export KALMENO_REGISTRY="$PWD/$build/stress-registry"

echo "== $KALMENO_STRESS_THREADS threads x $KALMENO_STRESS_ROUNDS rounds over every class"
"${run[@]}" "$build/bin/test_frame" --gtest_filter='FrameStressTest.*'
echo "== 8 processes x $KALMENO_REGISTRY_STRESS_ROUNDS register/unregister rounds"
"${run[@]}" "$build/bin/test_frame" --gtest_filter='RegistrationConcurrency.*'
