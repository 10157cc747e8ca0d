#!/usr/bin/env bash
# Writes docs/grammar.md from the grammar table the command carries
# (cli/type_grammar.cpp), after a build: the page and `kalmeno describe`
# never differ. A test checks that the page is current.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build="${KALMENO_BUILD_DIR:-build}"
"$build/bin/kalmeno" --grammar-page > docs/grammar.md.part
mv docs/grammar.md.part docs/grammar.md
