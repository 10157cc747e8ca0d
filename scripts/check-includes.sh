#!/usr/bin/env bash
# Keeps the dependencies pointing one way: the data module's headers
# (host/data/) are its own, and nothing outside it includes them (but the
# tool module, which opens data through the same local-data policy); the
# library, its interfaces, the host contract and the runtime include no
# header of the host stand-in. Tests, fuzz targets and benchmarks may reach
# the internals they link. Takes the source folder; prints each offence.
set -euo pipefail
cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}"

status=0
offences() { # label, pattern, folders...
  local label=$1 pattern=$2
  shift 2
  local found
  found=$(grep -rnE --include='*.h' --include='*.cpp' --include='*.c' "$pattern" "$@" 2>/dev/null || true)
  if [ -n "$found" ]; then
    echo "check-includes: $label:" >&2
    echo "$found" >&2
    status=1
  fi
}

outside_data=()
for d in */; do
  d=${d%/}
  case $d in tests | fuzz | bench | build* | host) ;; *) outside_data+=("$d") ;; esac
done
for d in host/*/; do
  d=${d%/}
  [ "$d" = host/data ] || [ "$d" = host/tools ] || outside_data+=("$d")
done
outside_data+=(host/*.h host/*.cpp)
offences "the data module's headers included outside host/data/" '^[[:space:]]*#[[:space:]]*include[[:space:]]*"host/data/' "${outside_data[@]}"
offences "a host stand-in header included by the library, its interfaces, the contract or the runtime" \
  '^[[:space:]]*#[[:space:]]*include[[:space:]]*"host/' library interfaces framework platform
exit $status
