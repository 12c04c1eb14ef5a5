#!/usr/bin/env bash
# The whole csect process on netCDF models, beside GMT's grdinterpolate -E on
# the same files: the section 0 0 -> 10 170 (bilinear) from a 1-degree,
# 50-level model (netCDF classic and netCDF-4) at --step 0.5, and from a
# 0.25-degree, 100-level model (415 MB, classic and netCDF-4) at --step 0.25.
# Wall time: the median of RUNS runs (default 21) of csect and of GMT, run
# alternately by bench/alternate.cpp; peak resident memory from
# /usr/bin/time -v (the median of 5 runs). The models are made by
# make_netcdf_model in $TMPDIR (about 850 MB there for a while); then the
# in-process Google Benchmark (netcdf_bench) runs on them. Last, the start-up
# of csect and of csect-netcdf (callgrind, when installed).
# Usage: bench/netcdf_run.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
csect=$PWD/$build/csect
make_model=$build/make_netcdf_model
for tool in /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "netcdf_run.sh: $tool is needed" >&2; exit 1; }
done
[ -x "$csect" ] && [ -x "$make_model" ] || { echo "netcdf_run.sh: build first (make)" >&2; exit 1; }
have_gmt=0
command -v gmt >/dev/null && have_gmt=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
${CXX:-c++} -O2 -std=c++20 -o "$work/alternate" bench/alternate.cpp

peak_kib() {  # command...: the median peak of 5 runs
  for _ in 1 2 3 4 5; do
    /usr/bin/time -v "$@" 2>&1 >/dev/null </dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
  done | sort -n | sed -n 3p
}

printf '%-30s %11s %10s %10s %10s %10s %8s\n' model "file MB" "csect ms" "csect KiB" "GMT ms" "GMT KiB" "ratio"
for model_case in "1 50 classic 0.5" "1 50 netcdf4 0.5" "0.25 100 classic 0.25" "0.25 100 netcdf4 0.25"; do
  set -- $model_case  # spacing (degrees), levels, format, step
  name=model-$1-$3.nc
  model=$work/$name
  "$make_model" "$1" "$2" "$3" "$model"
  cs=("$csect" --interp bilinear --netcdf "$work/section.nc" --step "$4" "$model" 0 0 10 170)
  kib=$(peak_kib "${cs[@]}")
  mb=$(( $(stat -c %s "$model") / 1000000 ))
  if [ "$have_gmt" = 1 ]; then
    gm=(gmt grdinterpolate "$model?vs" -E0/0/170/10+i"$4"d -G"$work/gmt.nc" -Ve)
    gkib=$(peak_kib "${gm[@]}")
    read -r c_ms g_ms ratio < <("$work/alternate" "${RUNS:-21}" /dev/null -- "${cs[@]}" -- /dev/null -- "${gm[@]}")
  else
    read -r c_ms _ _ < <("$work/alternate" "${RUNS:-21}" /dev/null -- "${cs[@]}" -- /dev/null -- true)
    g_ms=- gkib=- ratio=-
  fi
  printf '%-30s %11s %10s %10s %10s %10s %8s\n' "$1 deg x $2, $3, step $4" "$mb" "$c_ms" "$kib" "$g_ms" "$gkib" "$ratio"
done

# What the netCDF stack costs a process, and that a text run does not pay
# it: csect alone (static) against its companion (netCDF-C, HDF5 and their
# shared objects loaded), each asked for its version.
if command -v valgrind >/dev/null; then
  for prog in "$csect" "$build/csect-netcdf"; do
    ir=$(valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$prog" --version 2>&1 >/dev/null |
      sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
    printf 'start-up, %-20s %12s instructions %8s KiB\n' "$(basename "$prog")" "$ir" "$(peak_kib "$prog" --version)"
  done
fi

if [ -x "$build/netcdf_bench" ]; then
  CSECT_BENCH_DIR=$work "$build/netcdf_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
fi
