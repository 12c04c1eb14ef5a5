#!/usr/bin/env bash
# Cost of csect-plot on the longest section (0 0 to 0 180, 182 points) of a
# 50-layer model, with --model and the coastlines: instructions counted by
# callgrind for the SVG (repeatable on a busy machine), and the wall time of
# the PNG (the median of RUNS runs, default 11) and its peak resident memory.
# Usage: bench/plot_run.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
plot=$PWD/$build/csect-plot
for tool in valgrind /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "plot_run.sh: $tool is needed" >&2; exit 1; }
done
[ -x "$plot" ] || { echo "plot_run.sh: build first (make)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/csect-make-model" --layers 50 -o "$work/model50.txt"
printf 'model50.txt\n0 0 0 180\n' > "$work/in"
(cd "$work" && "$OLDPWD/$build/csect" < in)

cd "$work"
ir=$(valgrind --tool=callgrind --callgrind-out-file=cg.out "$plot" --model model50.txt -o out.svg 2>&1 |
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
printf 'SVG, 50 layers, --model, coastlines: %s instructions\n' "$ir"
if "$plot" --model model50.txt -o out.png 2>/dev/null; then
  for _ in $(seq "${RUNS:-11}"); do
    /usr/bin/time -f '%e %M' "$plot" --model model50.txt -o out.png 2>&1
  done | sort -n | awk -v n="${RUNS:-11}" 'NR == int((n + 1) / 2) { printf "PNG, 1600 px: %s s (median), %s KiB peak\n", $1, $2 }'
else
  echo "PNG: this build writes SVG only"
fi
