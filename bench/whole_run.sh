#!/usr/bin/env bash
# Cost of the whole csect process on the longest arc (0 0 to 0 180, 182
# entries), for models of 1, 10 and 50 layers: instructions counted by
# callgrind (repeatable on a busy machine) and peak resident memory from
# /usr/bin/time -v (the median of 11 runs). The floor: `wc -l` on the
# 50-layer model, which merely reads it; the wall times of the two are the
# medians of RUNS runs (default 300), alternated by bench/alternate.cpp so
# that both see the same load. The runs take place in $TMPDIR: csect syncs
# its files, so a disk there counts its syncs (TMPDIR=/dev/shm leaves them
# out). Usage: bench/whole_run.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
csect=$build/csect
make_model=$build/csect-make-model
for tool in valgrind /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "whole_run.sh: $tool is needed" >&2; exit 1; }
done
[ -x "$csect" ] || { echo "whole_run.sh: build first (make)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

instructions() {  # command... < stdin: total instructions of the process
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
peak_kib() {  # command < stdin file: the median peak of 11 runs
  local input=$1
  shift
  for _ in $(seq 11); do
    /usr/bin/time -v "$@" < "$input" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
  done | sort -n | sed -n 6p
}

printf '%-8s %12s %14s %14s %12s\n' layers "file bytes" instructions "per value" "peak KiB"
for n in 1 10 50; do
  "$make_model" --layers "$n" -o "$work/model$n.txt"
  printf 'model%s.txt\n0 0 0 180\n' "$n" > "$work/in$n"
  ir=$(cd "$work" && instructions "$OLDPWD/$csect" < "in$n")
  kib=$(cd "$work" && peak_kib "in$n" "$OLDPWD/$csect")
  bytes=$(stat -c %s "$work/model$n.txt")
  printf '%-8s %12s %14s %14s %12s\n' "$n" "$bytes" "$ir" "$(( ir / (n * 2664) ))" "$kib"
done
bilinear_ir=$(cd "$work" && instructions "$OLDPWD/$csect" --interp bilinear < in50)
printf '%-8s %12s %14s\n' "50, bilinear" "" "$bilinear_ir"
wc_ir=$(instructions wc -l "$work/model50.txt" < /dev/null)
printf '%-8s %12s %14s\n' "wc -l" "$(stat -c %s "$work/model50.txt")" "$wc_ir"
empty=$(cd "$work" && instructions "$OLDPWD/$csect" --version < /dev/null)
printf '%-8s %12s %14s\n' "startup" "-" "$empty"

${CXX:-c++} -O2 -std=c++20 -o "$work/alternate" bench/alternate.cpp
read -r csect_ms wc_ms ratio < <(cd "$work" && ./alternate "${RUNS:-300}" in50 -- "$OLDPWD/$csect" \
  -- /dev/null -- wc -l model50.txt)
printf 'wall, 50 layers: csect %s ms, wc -l %s ms, ratio %s\n' "$csect_ms" "$wc_ms" "$ratio"
