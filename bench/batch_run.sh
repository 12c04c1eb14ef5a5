#!/usr/bin/env bash
# csect --batch, the whole process: 100 sections (10 to 40 degrees long,
# spread over the globe, --step 0.5) from a one-degree 50-level model, beside
# one section of them cut alone with --netcdf, for a classic model (cut by
# csect itself) and a netCDF-4 one (by its companion). Wall time: the
# medians of RUNS alternated runs (default 11) by bench/alternate.cpp, and
# their ratio; peak resident memory from /usr/bin/time -v (the median of 5).
# Then the same with the model and the outputs on /dev/shm (tmpfs), where
# there is one, to show what the disk's creates and syncs of 100 files cost.
# Usage: bench/batch_run.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
csect=$PWD/$build/csect
make_model=$build/make_netcdf_model
command -v /usr/bin/time >/dev/null || { echo "batch_run.sh: /usr/bin/time is needed" >&2; exit 1; }
[ -x "$csect" ] && [ -x "$make_model" ] || { echo "batch_run.sh: build first (make)" >&2; exit 1; }

. bench/alternated.sh  # $work, $work/alternate, peak_kib

# The sections, from a fixed pseudo-random sequence.
awk 'BEGIN {
  s = 12345
  for (i = 1; i <= 100; i++) {
    s = (s * 1103515245 + 12345) % 2147483648; lat = (s / 2147483648) * 140 - 70
    s = (s * 1103515245 + 12345) % 2147483648; lon = (s / 2147483648) * 360 - 180
    s = (s * 1103515245 + 12345) % 2147483648; len = 10 + (s / 2147483648) * 30
    s = (s * 1103515245 + 12345) % 2147483648; az = (s / 2147483648) * 6.2831853
    printf "%.3f %.3f %.3f %.3f s%03d\n", lat, lon, lat + len * cos(az) * 0.5, lon + len * sin(az), i
  }
}' > "$work/batch.txt"
read -r lat1 lon1 lat2 lon2 _ < "$work/batch.txt"

places=("$work")
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  shm=$(mktemp -d /dev/shm/csect-batch-XXXXXX)
  trap 'rm -rf "$work" "$shm"' EXIT
  places+=("$shm")
fi
printf '%-34s %10s %10s %7s %10s %10s\n' model "one ms" "batch ms" "x one" "one KiB" "batch KiB"
for place in "${places[@]}"; do
  mkdir -p "$place/out"
  for format in classic netcdf4; do
    model=$place/model-$format.nc
    "$make_model" 1 50 "$format" "$model"
    one=("$csect" --netcdf "$place/one.nc" --step 0.5 "$model" "$lat1" "$lon1" "$lat2" "$lon2")
    batch=("$csect" --batch "$work/batch.txt" --netcdf-dir "$place/out" --step 0.5 "$model")
    one_kib=$(peak_kib "${one[@]}")
    batch_kib=$(peak_kib "${batch[@]}")
    read -r one_ms batch_ms _ < <("$work/alternate" "${RUNS:-11}" /dev/null -- "${one[@]}" -- /dev/null -- "${batch[@]}")
    times=$(awk -v a="$one_ms" -v b="$batch_ms" 'BEGIN { printf "%.1f", b / a }')
    label="1 deg x 50, $format$([ "$place" = "$work" ] || echo ', tmpfs')"
    printf '%-34s %10s %10s %7s %10s %10s\n' "$label" "$one_ms" "$batch_ms" "$times" "$one_kib" "$batch_kib"
  done
  rm -f "$place"/model-*.nc
done
