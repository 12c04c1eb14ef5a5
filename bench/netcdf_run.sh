#!/usr/bin/env bash
# The whole csect process on netCDF models, beside GMT's grdinterpolate -E on
# the same files: the section 0 0 -> 10 170, nearest and bilinear, from a
# 1-degree, 50-level model (netCDF classic; netCDF-4 uncompressed, and
# deflated and shuffled by nccopy as one chunk and as a chunk per level) at
# --step 0.5, and from a 0.25-degree, 100-level model (415 MB: classic,
# netCDF-4, and netCDF-4 deflated and shuffled a chunk per level) at --step
# 0.25. Wall time: the median of RUNS runs (default 21) of csect and of GMT,
# run alternately by bench/alternate.cpp; peak resident memory from
# /usr/bin/time -v (the median of 5 runs). The models are made by
# make_netcdf_model (and nccopy, when installed) in $TMPDIR (about 950 MB
# there for a while); then the in-process Google Benchmark (netcdf_bench)
# runs on them, counting the windows nearest and bilinear read. Last, the
# start-up of csect and of csect-netcdf (callgrind, when installed).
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

. bench/alternated.sh  # $work, $work/alternate, peak_kib

printf '%-44s %-8s %8s %9s %10s %9s %10s %7s\n' model interp "file MB" "csect ms" "csect KiB" "GMT ms" "GMT KiB" ratio
have_nccopy=0
command -v nccopy >/dev/null && have_nccopy=1
# spacing (degrees), levels, format, step, storage (plain, or nccopy's
# deflate and shuffle as one chunk or a chunk per level)
for model_case in "1 50 classic 0.5 plain" "1 50 netcdf4 0.5 plain" "1 50 netcdf4 0.5 deflate-one-chunk" \
                  "1 50 netcdf4 0.5 deflate-chunk-per-level" "0.25 100 classic 0.25 plain" \
                  "0.25 100 netcdf4 0.25 plain" "0.25 100 netcdf4 0.25 deflate-chunk-per-level"; do
  set -- $model_case
  base=$work/model-$1-$3.nc
  [ -f "$base" ] || "$make_model" "$1" "$2" "$3" "$base"
  model=$base
  if [ "$5" != plain ]; then
    [ "$have_nccopy" = 1 ] || continue
    model=$work/model-$1-$3-$5.nc
    nlat=$(awk -v s="$1" 'BEGIN { print int(180 / s + 0.5) + 1 }')
    nlon=$(awk -v s="$1" 'BEGIN { print int(360 / s + 0.5) }')
    [ "$5" = deflate-one-chunk ] && depth_chunk=$2 || depth_chunk=1
    [ -f "$model" ] || nccopy -d1 -s -c "depth/$depth_chunk,lat/$nlat,lon/$nlon" "$base" "$model"
  fi
  mb=$(( $(stat -c %s "$model") / 1000000 ))
  for interp in nearest bilinear; do
    cs=("$csect" --interp "$interp" --netcdf "$work/section.nc" --step "$4" "$model" 0 0 10 170)
    kib=$(peak_kib "${cs[@]}")
    if [ "$have_gmt" = 1 ]; then
      gm=(gmt grdinterpolate "$model?vs" -E0/0/170/10+i"$4"d -G"$work/gmt.nc" -Ve)
      gkib=$(peak_kib "${gm[@]}")
      read -r c_ms g_ms ratio < <("$work/alternate" "${RUNS:-21}" /dev/null -- "${cs[@]}" -- /dev/null -- "${gm[@]}")
    else
      read -r c_ms _ _ < <("$work/alternate" "${RUNS:-21}" /dev/null -- "${cs[@]}" -- /dev/null -- true)
      g_ms=- gkib=- ratio=-
    fi
    printf '%-44s %-8s %8s %9s %10s %9s %10s %7s\n' "$1 deg x $2, $3 $5, step $4" "$interp" "$mb" "$c_ms" "$kib" \
      "$g_ms" "$gkib" "$ratio"
  done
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
