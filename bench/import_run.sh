#!/usr/bin/env bash
# The whole csect-import process: instructions counted by callgrind and peak
# resident memory from /usr/bin/time -v, on netCDF-4 models of 1 degree with
# 50 levels (3.3 million values) and of 0.25 degree with 100 levels (415 MB
# of floats, converted at --depths of 50 levels; the one that shows what
# reading one level at a time saves). Usage: bench/import_run.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
import=$build/csect-import
bench=$build/import_bench
for tool in valgrind /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "import_run.sh: $tool is needed" >&2; exit 1; }
done
[ -x "$import" ] && [ -x "$bench" ] || { echo "import_run.sh: build first (make bench)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

depths=$(seq -s, 10 58 2852)  # 50 depths within 10..2890 km
printf '%-28s %12s %14s %12s %10s\n' model "file bytes" instructions "peak KiB" seconds
for grid in "1 50" "0.25 100"; do  # spacing in degrees, levels
  set -- $grid
  model=$work/model-$1-$2.nc
  "$bench" --make-model "$model" "$1" "$2"
  args=("$model" -o "$work/out.txt" --fill 0)
  [ "$2" -gt 50 ] && args+=(--depths "$depths")
  if [ "$1" = 1 ]; then
    ir=$(valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$import" "${args[@]}" 2>&1 >/dev/null |
      sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
  else
    ir=-  # callgrind would take minutes here
  fi
  stats=$(/usr/bin/time -v "$import" "${args[@]}" 2>&1 >/dev/null)
  kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' <<<"$stats")
  secs=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' <<<"$stats")
  printf '%-28s %12s %14s %12s %10s\n' "$1 deg x $2 levels" "$(stat -c %s "$model")" "$ir" "$kib" "$secs"
  rm -f "$model"
done
version=$(valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$import" --version 2>&1 >/dev/null |
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
vkib=$(/usr/bin/time -v "$import" --version 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p')
printf '%-28s %12s %14s %12s\n' "csect-import --version" - "$version" "$vkib"
