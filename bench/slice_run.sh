#!/usr/bin/env bash
# Cost of a depth slice: csect-plot --slice of csect-make-model's 1-degree
# netCDF model (dvs, 20 levels) as a PNG of 1600 px on a Robinson map with
# coastlines, the wall time and peak resident memory (the median of RUNS
# runs, default 11), and the same as SVG.
# Usage: bench/slice_run.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
plot=$PWD/$build/csect-plot
command -v /usr/bin/time >/dev/null || { echo "slice_run.sh: /usr/bin/time is needed" >&2; exit 1; }
[ -x "$plot" ] || { echo "slice_run.sh: build first (make)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/csect-make-model" -o "$work/model.txt" --netcdf "$work/model.nc"
cd "$work"
for out in slice.png slice.svg; do
  if ! "$plot" --slice 200 --model model.nc --var dvs -o "$out" 2>/dev/null; then
    echo "slice_run.sh: $out not written (a build without netCDF or librsvg)"
    continue
  fi
  for _ in $(seq "${RUNS:-11}"); do
    /usr/bin/time -f '%e %M' "$plot" --slice 200 --model model.nc --var dvs -o "$out" 2>&1
  done | sort -n | awk -v n="${RUNS:-11}" -v what="$out" \
    'NR == int((n + 1) / 2) { printf "%s, 1-degree model at 200 km: %s s (median), %s KiB peak\n", what, $1, $2 }'
done
