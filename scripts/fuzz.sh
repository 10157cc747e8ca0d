#!/usr/bin/env bash
# Runs the libFuzzer targets of fuzz/ for a given time each, at most JOBS at
# once, from the small corpus kept in fuzz/corpus/<target>/ (read only; what
# the run finds goes to build-fuzz/corpus/<target>/), with the dictionaries
# of fuzz/dict/ where a target takes one. Crashes go to
# build-fuzz/crashes/<target>/. At the end a table of executions and crashes
# per target (this run's and the sum over every run) is printed and kept in
# build-fuzz/fuzz-report.txt.
#
# Usage: scripts/fuzz.sh [--time SECONDS] [--jobs N] [--runs N] [--no-build] [TARGET...]
#        scripts/fuzz.sh --dict    (rewrites fuzz/dict/ from framework/*.h and interfaces/*.h)
# Default: every target, 60 seconds each, 6 at once. --runs stops a target
# after that many executions instead (whichever comes first). --no-build
# runs what is built (for several runs of the script at once).
# Needs clang and libclang-rt-14-dev (apt-get install clang libclang-rt-14-dev).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=60
jobs=6
runs=0
build=1
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --time) seconds="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --no-build) build=0; shift ;;
    --dict)
      /usr/bin/python3 - <<'PY'
import re, glob, uuid
ids = sorted(set(m for f in glob.glob('framework/*.h') + glob.glob('interfaces/*.h')
                 for m in re.findall(r'CLSID_(\w+)\s*=\s*ka::MakeGuid\("([0-9A-Fa-f-]{36})"\)', open(f).read())))
with open('fuzz/dict/class_ids_binary.dict', 'w') as out:
    out.write('# Every class identifier of the host contract and the library interfaces as a stream record\n'
              '# writes it (little-endian fields), for fuzz_host_object_stream.\n'
              '# Made from framework/*.h and interfaces/*.h; regenerate with scripts/fuzz.sh --dict.\n')
    for n, g in ids:
        out.write('%s="%s"\n' % (n, ''.join('\\x%02X' % b for b in uuid.UUID(g).bytes_le)))
with open('fuzz/dict/class_ids_text.dict', 'w') as out:
    out.write('# Every class identifier of the host contract and the library interfaces in registry form, and\n'
              '# the class names, for the XML targets. Made from framework/*.h and interfaces/*.h;\n'
              '# regenerate with scripts/fuzz.sh --dict.\n')
    for n, g in ids:
        out.write('%s="{%s}"\n' % (n, g.upper()))
    for n in sorted(set(n for n, _ in ids)):
        out.write('name_%s="%s"\n' % (n, n))
    for w in ['Value', 'xsi:type', 'xmlns', 'http://kalmeno.org/xml/geoprocessing',
              'http://www.w3.org/2001/XMLSchema-instance', 'IsEmpty', 'true', 'false']:
        out.write('w_%s="%s"\n' % (re.sub(r'\W', '_', w), w))
PY
      echo "fuzz/dict/ rewritten"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

if [ ! -d build-fuzz ] || [ ! -f build-fuzz/CMakeCache.txt ]; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DKALMENO_FUZZ=ON -DKALMENO_SANITIZE=address,undefined -DKALMENO_BENCH=OFF
fi
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
# Only what is run is built (the test programs of the fuzz build are not).
[ "$build" = 1 ] && cmake --build build-fuzz -j"$jobs" --target "${targets[@]}"

dict_of() {
  case "$1" in
    fuzz_host_object_stream) echo fuzz/dict/class_ids_binary.dict ;;
    fuzz_host_object_xml|fuzz_domain_document|*_xml) echo fuzz/dict/class_ids_text.dict ;;
  esac
}

# The longest input each target is given: long enough for every construct
# its reader knows (a GeoPackage holds tens of KiB before its first row, a
# model document several nodes), short enough that a run spends its time on
# many inputs rather than on a few huge ones.
max_len_of() {
  case "$1" in
    fuzz_remap_table_gpkg) echo 131072 ;;
    fuzz_remap_table_ods) echo 16384 ;;
    fuzz_import_document|fuzz_model_document|fuzz_host_object_xml|fuzz_domain_document) echo 16384 ;;
    *_xml) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

export ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
mkdir -p build-fuzz/logs build-fuzz/corpus build-fuzz/crashes

run_one() {
  local t="$1"
  local bin="build-fuzz/bin/$t"
  [ -x "$bin" ] || { echo "fuzz.sh: $bin was not built" >&2; return 1; }
  mkdir -p "build-fuzz/corpus/$t" "build-fuzz/crashes/$t" "fuzz/corpus/$t"
  local args=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="build-fuzz/crashes/$t/"
              -timeout=30 -rss_limit_mb=4096 -max_len="$(max_len_of "$t")")
  [ "$runs" != 0 ] && args+=(-runs="$runs")
  local d; d="$(dict_of "$t")"
  [ -n "$d" ] && args+=(-dict="$d")
  "$bin" "${args[@]}" "build-fuzz/corpus/$t" "fuzz/corpus/$t" > "build-fuzz/logs/$t.log" 2>&1 || true
}

for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  echo "fuzzing $t"
  run_one "$t" &
done
wait

# Every run's figures are kept in build-fuzz/fuzz-runs.txt (target,
# executions, seconds), so that the report can sum them over runs.
runs_file=build-fuzz/fuzz-runs.txt
report=build-fuzz/fuzz-report.txt
{
  printf '%-40s %14s %14s %8s\n' target executions 'all runs' crashes
  for t in "${targets[@]}"; do
    execs=$( (grep -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/logs/$t.log" 2>/dev/null || true) |
            grep -o '[0-9]*$' | tail -1 || true)
    [ -n "$execs" ] && printf '%s %s %s\n' "$t" "$execs" "$seconds" >> "$runs_file"
    total=$(awk -v t="$t" '$1 == t { n += $2 } END { print n + 0 }' "$runs_file" 2>/dev/null || echo 0)
    crashes=$( (find "build-fuzz/crashes/$t" -type f 2>/dev/null || true) | wc -l)
    printf '%-40s %14s %14s %8s\n' "$t" "${execs:-?}" "$total" "$crashes"
  done
} | tee "$report"
