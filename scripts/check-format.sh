#!/usr/bin/env bash
# Checks the project's C and C++ sources against .clang-format with the
# pinned clang-format (14, installed by the set-up); prints what would move.
# Takes the source folder. `--fix` rewrites the files instead.
set -euo pipefail
src="${1:-$(dirname "${BASH_SOURCE[0]}")/..}"
mode=(--dry-run -Werror)
[ "${2:-}" = "--fix" ] && mode=(-i)
cd "$src"
formatter=${KALMENO_CLANG_FORMAT:-clang-format-14}
command -v "$formatter" >/dev/null || { echo "check-format: $formatter is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
find . \( -path './build*' -o -path './fuzz/corpus' -o -path './.git' \) -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 | sort -z | xargs -0 "$formatter" "${mode[@]}"
