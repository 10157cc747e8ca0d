#!/usr/bin/env bash
# Installs what is missing, then configures and builds everything (library,
# command, tests, benchmarks) into build/. Extra CMake arguments may be
# given in KALMENO_CMAKE_ARGS; another build folder in KALMENO_BUILD_DIR.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

./scripts/install-deps.sh
build="${KALMENO_BUILD_DIR:-build}"
# shellcheck disable=SC2086
cmake -S . -B "$build" -G Ninja ${KALMENO_CMAKE_ARGS:-}
cmake --build "$build" -j"$(nproc)"
