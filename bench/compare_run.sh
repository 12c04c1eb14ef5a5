#!/usr/bin/env bash
# csect-compare, the whole process: a vote map of 10 one-degree 50-level
# netCDF-4 models at one depth (200 km, between two levels), and the
# correlation of two such models at each of their 50 depths, both on the
# default 1-degree grid. Wall time: the median of RUNS runs (default 11) by
# bench/alternate.cpp; peak resident memory from /usr/bin/time -v (the
# median of 5 runs). The models are made by make_netcdf_model in $TMPDIR
# (about 130 MB there for a while).
# Usage: bench/compare_run.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
compare=$PWD/$build/csect-compare
make_model=$build/make_netcdf_model
command -v /usr/bin/time >/dev/null || { echo "compare_run.sh: /usr/bin/time is needed" >&2; exit 1; }
[ -x "$compare" ] && [ -x "$make_model" ] || { echo "compare_run.sh: build first (make)" >&2; exit 1; }

. bench/alternated.sh  # $work, $work/alternate, peak_kib

models=()
for i in $(seq 1 10); do
  "$make_model" 1 50 netcdf4 "$work/model$i.nc"
  models+=("$work/model$i.nc")
done

printf '%-52s %10s %10s\n' run "wall ms" "peak KiB"
measure() {  # label command...
  local label=$1
  shift
  local kib ms
  kib=$(peak_kib "$@")
  read -r ms _ _ < <("$work/alternate" "${RUNS:-11}" /dev/null -- "$@" -- /dev/null -- true)
  printf '%-52s %10s %10s\n' "$label" "$ms" "$kib"
}
measure "vote, 10 models, 200 km, --netcdf" \
  "$compare" vote --depth 200 --threshold 1 --netcdf "$work/votes.nc" "${models[@]}"
measure "vote, 10 models, 200 km, --threshold rms" \
  "$compare" vote --depth 200 --threshold rms "${models[@]}"
measure "correlate, 2 models, 50 depths" \
  "$compare" correlate "${models[0]}" "${models[1]}"
measure "correlate, 2 models, 50 depths, --csv and -o PNG" \
  "$compare" correlate "${models[0]}" "${models[1]}" --csv "$work/r.csv" -o "$work/r.png"
