#!/usr/bin/env bash
# Every ELF program and shared library under the folders named has a run
# path (RUNPATH or RPATH) of absolute folders and folders relative to its
# own ($ORIGIN) only. An empty entry is the working folder to the dynamic
# loader, and any other relative entry is taken from the working folder
# too: a library planted there would be loaded. Prints each offence; fails
# on one, and when no ELF file with a dynamic section was found at all.
#   check-runpath.sh DIR...
#   check-runpath.sh --catches CC   proves the check on small programs CC
#                                   links with good and with bad run paths
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: check-runpath.sh DIR... | --catches CC" >&2
  exit 2
fi

if [ "$1" = "--catches" ]; then
  cc=$2
  d=$(mktemp -d)
  trap 'rm -rf "$d"' EXIT
  echo 'int main(void) { return 0; }' >"$d/m.c"
  link() { # program, run path, extra flags
    mkdir -p "${1%/*}"
    "$cc" -o "$1" "$d/m.c" "-Wl,-rpath,$2" ${3:+"$3"}
  }
  link "$d/good/runpath" '$ORIGIN:$ORIGIN/../lib:/usr/lib'
  link "$d/good/rpath" '$ORIGIN' -Wl,--disable-new-dtags
  "$0" "$d/good" >/dev/null 2>&1 || { echo "check-runpath: refuses a sound run path" >&2; exit 1; }
  for p in '$ORIGIN::' ':$ORIGIN' '$ORIGIN:' '$ORIGIN:::::::' 'lib' '$ORIGIN:../lib' '.'; do
    for tag in --enable-new-dtags --disable-new-dtags; do
      rm -rf "$d/bad"
      link "$d/bad/program" "$p" "-Wl,$tag"
      if "$0" "$d/bad" >/dev/null 2>&1; then
        echo "check-runpath: does not catch [$p] ($tag)" >&2
        exit 1
      fi
    done
  done
  echo "check-runpath: catches empty and relative entries"
  exit 0
fi

# One line per ELF file with a dynamic section: "ok PATH" or "bad PATH: why".
check() {
  local f dynamic paths rp entry why
  for f in "$@"; do
    [ "$(head -c 4 "$f" | tr -d '\177')" = "ELF" ] || continue
    dynamic=$(LC_ALL=C readelf -d "$f" 2>/dev/null) || continue
    case $dynamic in *"Dynamic section at offset"*) ;; *) continue ;; esac
    paths=$(printf '%s\n' "$dynamic" | sed -n 's/^.*(R\(UN\)\{0,1\}PATH) *[^[]*\[\(.*\)\]$/\2/p')
    why=
    while IFS= read -r rp; do
      case $rp in
        '' | :* | *: | *::*) why="${why}an empty entry in [$rp]; " ;;
      esac
      local IFS=:
      for entry in $rp; do
        case $entry in
          '' | /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
          *) why="${why}the relative entry '$entry' in [$rp]; " ;;
        esac
      done
      unset IFS
    done < <(printf '%s\n' "$paths" | sed '/^$/d')
    # A run path that is there but empty reads as no line above.
    if printf '%s\n' "$dynamic" | grep -qE '\(R(UN)?PATH\)[^[]*\[\]$'; then why="${why}an empty run path; "; fi
    if [ -n "$why" ]; then
      printf 'bad %s: %s\n' "$f" "${why%; }"
    else
      printf 'ok %s\n' "$f"
    fi
  done
}
export -f check

# Files other programs remove while the folders are walked (tests running
# beside this one) are passed over.
find "$@" -ignore_readdir_race -type f \( -perm -u+x -o -name '*.so' -o -name '*.so.*' \) -exec bash -c 'check "$@"' check {} + |
  awk '
    /^ok / { ok++ }
    /^bad / { bad++; sub(/^bad /, ""); print "check-runpath: " $0 > "/dev/stderr" }
    END {
      if (ok + bad == 0) { print "check-runpath: no ELF program or library found" > "/dev/stderr"; exit 1 }
      printf "check-runpath: %d ELF files, %d with an empty or a relative run path entry\n", ok + bad, bad
      exit bad > 0
    }'
