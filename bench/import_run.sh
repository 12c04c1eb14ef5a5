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
# The worst text inputs: peak memory and wall time of the whole process.
awk 'BEGIN { for (i = 0; i < 1000; i++) printf "%.2f %.3f %d 1\n", i * 0.35, -89.9 + i * 0.17, i }' >"$work/diag1000.xyz"
awk 'BEGIN { for (i = 0; i < 2700000; i++) printf "%.7g %.7g %d 1\n", i * 1e-4, -89.9 + i * 5e-5, i }' >"$work/diag2700k.xyz"
awk 'BEGIN { for (i = 299999; i >= 0; i--) printf "%.3f 0 0 1\n", i * 0.001 }' >"$work/desc300k.xyz"
printf '%-40s %12s %10s %s\n' "text input" "peak KiB" seconds status
for input in diag1000 diag2700k desc300k "desc300k through a pipe"; do
  file=$work/${input%% *}.xyz
  if [ "$input" = "${input%% *}" ]; then
    /usr/bin/time -o "$work/time.txt" -v "$import" "$file" -o "$work/out.txt" --fill 0 >/dev/null 2>&1 || true
  else
    cat "$file" | /usr/bin/time -o "$work/time.txt" -v "$import" /dev/stdin -o "$work/out.txt" --fill 0 >/dev/null 2>&1 || true
  fi
  stats=$(cat "$work/time.txt")
  kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' <<<"$stats")
  secs=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' <<<"$stats")
  status=$(sed -n 's/.*Exit status: //p' <<<"$stats")
  printf '%-40s %12s %10s %s\n' "$input" "$kib" "$secs" "exit ${status:-?}"
done
version=$(valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$import" --version 2>&1 >/dev/null |
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
vkib=$(/usr/bin/time -v "$import" --version 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p')
printf '%-28s %12s %14s %12s\n' "csect-import --version" - "$version" "$vkib"
