#!/usr/bin/env bash
# usage: doc_examples_test.sh SOURCE_DIR DOCUMENT... -- PROGRAM...
#
# Runs every command block of the DOCUMENTs (README.md, pages of docs/ and
# the man pages, paths relative to SOURCE_DIR; of a man page, its EXAMPLES),
# as written, with the given PROGRAMs (paths to the built csect, csect-plot,
# ...) first on PATH. A documentation example that fails fails this test.
#
# A man page's blocks each run in a fresh temporary directory holding the
# fixtures they ask for. A markdown document's blocks run in order, one fresh
# directory per "## " section, as a reader following it would run them: a
# block sees what the blocks before it in its section left. README.md's
# blocks make their own inputs (no fixtures), and no block of a markdown
# document may write a file that an earlier block of the document created.
#
# Which blocks run is marked in the documents themselves, so that nothing is
# guessed from the text around a block:
#
#   README.md   a fenced block in sh or python, preceded by
#                 <!-- doc-test: run [fixtures=A,B] [needs=X,Y] [creates=F,G] -->
#               or by
#                 <!-- doc-test: skip REASON -->
#   man/*.1     in the EXAMPLES section, each .nf ... .fi block preceded by
#                 .\" doc-test: run ...      or      .\" doc-test: skip REASON
#
# fixtures  files made in the block's directory before it runs (see
#           make_fixture below);
# needs     tools without which the block is reported as skipped rather than
#           failed: a command name, python3:MODULE, png (a csect-plot
#           built with librsvg, which writes PNG and PDF) or netcdf (a csect
#           built with netCDF-C, whose companion csect-netcdf is beside it);
# creates   files the block must leave behind, not empty.
#
# A block of commands (sh, bash or python in README.md, .nf in EXAMPLES)
# without a marker, a marker without a block, an unknown word in a marker, a
# roff escape this script does not know, a block that exits non-zero and a
# promised file that is missing are all failures.
set -uo pipefail
export LC_ALL=C

usage() {
  echo "usage: $0 SOURCE_DIR DOCUMENT... -- PROGRAM..." >&2
  exit 2
}
[ $# -ge 4 ] || usage
src=$(cd "$1" && pwd)
shift
docs=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  docs+=("$1")
  shift
done
[ $# -ge 2 ] && [ ${#docs[@]} -gt 0 ] || usage
shift

work=$(mktemp -d "${TMPDIR:-/tmp}/csect-doc-XXXXXX")
trap 'rm -rf "$work"' EXIT
bin=$work/bin
mkdir "$bin"
for program in "$@"; do
  [ -x "$program" ] || { echo "doc examples: $program is not an executable" >&2; exit 2; }
  ln -s "$(cd "$(dirname "$program")" && pwd)/$(basename "$program")" "$bin/$(basename "$program")"
done
# The built programs first, then the system's tools (Debian's python3 with its
# numpy and matplotlib, GMT), then whatever the caller had.
export PATH=$bin:/usr/bin:/bin:$PATH
export MPLBACKEND=Agg

failures=0
problems=0
ran=0
skipped=0
not_run=0
blocks_made=0

problem() {  # a fault of the documents' markup: counted as a failure
  echo "doc examples: $*"
  problems=$((problems + 1))
}

# --- fixtures: small inputs made at test time -------------------------------

# A global shear-velocity model as netCDF, at the centres of 2-degree cells
# (latitudes -89..89, longitudes 1..359), at eight depths, from an analytic
# field: the layout of many downloaded models.
cell_centred_cdl() {
  awk 'BEGIN {
    nd = 8; split("25 100 200 400 660 1000 2000 2800", d, " ")
    printf "netcdf model {\ndimensions:\n  depth = %d ;\n  latitude = 90 ;\n  longitude = 180 ;\n", nd
    printf "variables:\n  float depth(depth) ;\n    depth:units = \"km\" ;\n"
    printf "  float latitude(latitude) ;\n    latitude:units = \"degrees_north\" ;\n"
    printf "  float longitude(longitude) ;\n    longitude:units = \"degrees_east\" ;\n"
    printf "  float vs(depth, latitude, longitude) ;\n    vs:units = \"km/s\" ;\n"
    printf "    vs:long_name = \"shear-wave velocity\" ;\ndata:\n"
    printf "  depth = "; for (k = 1; k <= nd; k++) printf "%s%s", d[k], k < nd ? ", " : " ;\n"
    printf "  latitude = "; for (j = 0; j < 90; j++) printf "%d%s", -89 + 2 * j, j < 89 ? ", " : " ;\n"
    printf "  longitude = "; for (i = 0; i < 180; i++) printf "%d%s", 1 + 2 * i, i < 179 ? ", " : " ;\n"
    printf "  vs =\n"
    n = 0; total = nd * 90 * 180
    for (k = 1; k <= nd; k++)
      for (j = 0; j < 90; j++)
        for (i = 0; i < 180; i++) {
          lat = -89 + 2 * j; lon = 1 + 2 * i
          v = 3.2 + 0.0013 * d[k] + 0.08 * sin(lat * 0.05) * cos(lon * 0.035)
          n++
          printf "%.4f%s", v, n < total ? (n % 12 == 0 ? ",\n" : ", ") : " ;\n"
        }
    printf "}\n"
  }'
}

# A regional model as "lon lat depth value" text rows: 120..150 E, 20..50 N
# every degree, at 50, 100 and 150 km.
regional_text() {
  awk 'BEGIN {
    print "# lon lat depth_km vs"
    for (d = 50; d <= 150; d += 50)
      for (lat = 20; lat <= 50; lat++)
        for (lon = 120; lon <= 150; lon++)
          printf "%d %d %d %.4f\n", lon, lat, d, 4.1 + 0.002 * d + 0.01 * (lon - 135) * 0.1
  }'
}

# A global density model in kg/m^3 as text rows, every 10 degrees from pole
# to pole, at 100, 200 and 300 km: compressed, as models are downloaded.
density_text() {
  awk 'BEGIN {
    print "# lon lat depth_km rho (kg/m^3)"
    for (d = 100; d <= 300; d += 100)
      for (lat = -90; lat <= 90; lat += 10)
        for (lon = 0; lon < 360; lon += 10)
          printf "%d %d %d %.2f\n", lon, lat, d, 3300 + 0.5 * d + 0.3 * lat
  }'
}

# Models as the community's collection publishes them, written with Debian's
# python3-netCDF4 (2-degree nodes, eight depths, an analytic field):
# collection.nc  NETCDF4_CLASSIC, deflate + shuffle, depth positive down,
#                dvs in percent beside vsv and vsh in km.s-1, text attributes;
# fraction.nc    dlnvs as a fraction (units "1"), longitudes 0..358;
# elevation.nc   VS in m/s over elevation in metres, positive up, latitudes
#                from north to south.
community_model() {  # name
  python3 - "$1" <<'PYTHON'
import math, sys
import numpy as np
from netCDF4 import Dataset

name = sys.argv[1]
depths = np.array([50, 100, 200, 400, 660, 1000, 2000, 2800], dtype="f4")
lat = np.arange(-90, 91, 2, dtype="f4")
lon = np.arange(-180, 181, 2, dtype="f4") if name == "collection.nc" else np.arange(0, 360, 2, dtype="f4")
if name == "elevation.nc":
    lat = lat[::-1]
la, lo = np.meshgrid(np.radians(lat), np.radians(lon), indexing="ij")
field = np.stack([np.cos(3 * la) * np.sin(2 * lo + d / 700.0) for d in depths])
prem_vs = np.interp(depths, [50, 220, 400, 670, 1000, 2000, 2800], [4.4, 4.4, 4.8, 5.6, 6.2, 6.7, 7.2])
dvs = 2.5 * field  # percent
with Dataset(name, "w", format="NETCDF4_CLASSIC") as nc:
    nc.Conventions = "CF-1.8"
    nc.title = "A synthetic model in the collection's layout"
    nc.geospatial_vertical_positive = "down" if name != "elevation.nc" else "up"
    vertical = "elevation" if name == "elevation.nc" else "depth"
    nc.createDimension(vertical, len(depths))
    nc.createDimension("latitude", len(lat))
    nc.createDimension("longitude", len(lon))
    v = nc.createVariable(vertical, "f4", (vertical,))
    if name == "elevation.nc":
        v.units, v.positive, v[:] = "m", "up", -1000.0 * depths
    else:
        v.units, v.positive, v.long_name, v[:] = "km", "down", "depth below earth surface", depths
    v = nc.createVariable("latitude", "f4", ("latitude",)); v.units = "degrees_north"; v[:] = lat
    v = nc.createVariable("longitude", "f4", ("longitude",)); v.units = "degrees_east"; v[:] = lon
    dims = (vertical, "latitude", "longitude")
    def variable(vname, units, long_name, values):
        var = nc.createVariable(vname, "f4", dims, zlib=True, shuffle=True, complevel=4,
                                fill_value=np.float32(99999.0))
        var.units, var.long_name = units, long_name
        var[:] = values.astype("f4")
    absolute = prem_vs[:, None, None] * (1 + dvs / 100.0)
    if name == "collection.nc":
        variable("dvs", "percent", "Vs perturbation", dvs)
        variable("vsv", "km.s-1", "SV velocity", absolute * 0.99)
        variable("vsh", "km.s-1", "SH velocity", absolute * 1.01)
    elif name == "fraction.nc":
        variable("dlnvs", "1", "dlnVs", dvs / 100.0)
    else:
        variable("VS", "m/s", "shear-wave velocity", 1000.0 * absolute)
PYTHON
}

make_fixture() {  # name: made in the working directory
  case $1 in
    model) csect-make-model -o model.txt ;;
    model50) csect-make-model --layers 50 -o model.txt ;;
    section)  # the slab section of the example model
      csect-make-model -o model.txt && csect model.txt 38 110 38 150 ;;
    section.nc)  # the slab section of the example model, as netCDF
      csect-make-model -o model.txt && csect --netcdf section.nc --step 0.5 model.txt 38 110 38 150 ;;
    model.nc)  # a cell-centred global netCDF model
      command -v ncgen >/dev/null || return 3
      cell_centred_cdl > model.cdl && ncgen -k nc4 -o model.nc model.cdl && rm model.cdl ;;
    region.txt) regional_text > region.txt ;;
    collection.nc|fraction.nc|elevation.nc)
      python3 -c 'import netCDF4, numpy' 2>/dev/null || return 3
      community_model "$1" ;;
    rho.txt.gz) density_text | gzip -c > rho.txt.gz ;;
    quakes.txt)  # events near the slab section, lon lat depth_km magnitude
      printf '%s\n' '# lon lat depth_km magnitude' '135.2 38.1 350 6.1' '141.0 37.9 60 7.0' \
        '128.5 38.3 520 5.4' '100.0 10.0 30 5.0' > quakes.txt ;;
    plates.txt)  # a polyline in GMT's multi-segment form
      printf '%s\n' '> a made-up boundary' '140 30' '142 36' '143 42' '> another' '125 35' '130 40' \
        > plates.txt ;;
    *) return 2 ;;
  esac
}

# --- running one block ------------------------------------------------------

# A block that is not run may still name make targets: each must exist
# (make -n only prints what it would do).
check_make_targets() {  # where body
  local line target
  while IFS= read -r line; do
    [[ $line =~ ^[[:space:]]*make[[:space:]]+([a-z][-a-z0-9]*) ]] || continue
    target=${BASH_REMATCH[1]}
    if ! make -n -C "$src" "$target" > /dev/null 2>&1; then
      problem "$1: \"make $target\": the Makefile has no such target"
    fi
  done <<< "$2"
}

# run_block WHERE LANG MARKER BODY: WHERE is file:line of the block, MARKER
# the text after "doc-test:".
run_block() {
  local where=$1 lang=$2 marker=$3 body=$4
  local -a words
  read -r -a words <<< "$marker"
  case ${words[0]:-} in
    skip)
      if [ ${#words[@]} -lt 2 ]; then
        problem "$where: a skipped block must say why (doc-test: skip REASON)"
      else
        not_run=$((not_run + 1))
        echo "not run  $where (${marker#skip })"
        check_make_targets "$where" "$body"
      fi
      return ;;
    run) ;;
    *) problem "$where: the marker must start with run or skip: \"$marker\""; return ;;
  esac
  local fixtures="" needs="" creates=""
  local word
  for word in "${words[@]:1}"; do
    case $word in
      fixtures=*) fixtures=${word#fixtures=} ;;
      needs=*) needs=${word#needs=} ;;
      creates=*) creates=${word#creates=} ;;
      *) problem "$where: unknown word in the marker: \"$word\""; return ;;
    esac
  done
  local need
  for need in ${needs//,/ }; do
    if [ "$need" = png ]; then  # a csect-plot built with librsvg: PNG and PDF
      [ -x "$bin/csect-plot" ] && "$bin/csect-plot" --help | grep -q 'Outputs of this build:.*PNG' && continue
    elif [ "$need" = netcdf ]; then  # a csect that reads netCDF: its companion beside it
      [ -x "$bin/csect" ] && [ -x "$(dirname "$(readlink -f "$bin/csect")")/csect-netcdf" ] && continue
    elif [[ $need == csect* ]]; then  # one of ours: built or not, never the system's
      [ -x "$bin/$need" ] && continue
    elif [[ $need == python3:* ]]; then
      python3 -c "import ${need#python3:}" 2>/dev/null && continue
    else
      command -v "$need" >/dev/null && continue
    fi
    skipped=$((skipped + 1))
    echo "skipped  $where (needs $need)"
    [ -n "$section_dir" ] && section_skipped="needs $need"
    return
  done

  if [ -n "$section_dir" ] && [ -n "$section_skipped" ]; then
    skipped=$((skipped + 1))
    echo "skipped  $where (an earlier block of its section was skipped: $section_skipped)"
    return
  fi
  if [ -n "$fixtures" ] && [ "$no_fixtures" = 1 ]; then
    problem "$where: this document's blocks make their own inputs: no fixtures ($fixtures)"
    return
  fi
  local dir file
  if [ -n "$section_dir" ]; then
    dir=$section_dir
    for file in ${creates//,/ }; do
      if [ -e "$dir/$file" ]; then
        failures=$((failures + 1))
        echo "FAILED   $where (it overwrites $file, which an earlier block of its section left)"
        return
      fi
      if [[ " $doc_creates " == *" $file "* ]]; then
        problem "$where: $file is created by an earlier block of this document too"
      fi
      doc_creates+=" $file"
    done
  else
    blocks_made=$((blocks_made + 1))
    dir=$work/block$blocks_made
    mkdir "$dir"
  fi
  local fixture status
  for fixture in ${fixtures//,/ }; do
    (cd "$dir" && make_fixture "$fixture") > "$dir.fixture.log" 2>&1 < /dev/null
    status=$?
    if [ $status -eq 3 ]; then
      skipped=$((skipped + 1))
      echo "skipped  $where (fixture $fixture needs a tool that is missing)"
      [ -n "$section_dir" ] && section_skipped="fixture $fixture"
      return
    elif [ $status -eq 2 ]; then
      problem "$where: unknown fixture \"$fixture\""
      return
    elif [ $status -ne 0 ]; then
      problem "$where: fixture $fixture could not be made:"
      cat "$dir.fixture.log"
      return
    fi
  done

  blocks_made=$((blocks_made + 1))
  local script=$work/script$blocks_made out=$work/out$blocks_made
  local runner
  case $lang in
    sh|bash) printf '%s\n' "$body" > "$script"; runner=(bash -e -o pipefail "$script") ;;
    python) printf '%s\n' "$body" > "$script"; runner=(python3 "$script") ;;
    *) problem "$where: cannot run a block in \"$lang\""; return ;;
  esac
  (cd "$dir" && timeout 300 "${runner[@]}") > "$out" 2>&1 < /dev/null
  status=$?
  local missing=""
  for file in ${creates//,/ }; do
    [ -s "$dir/$file" ] || missing="$missing $file"
  done
  if [ $status -ne 0 ] || [ -n "$missing" ]; then
    failures=$((failures + 1))
    echo "FAILED   $where (exit status $status${missing:+; not written:$missing})"
    echo "--- the block:"
    printf '%s\n' "$body"
    echo "--- its output:"
    cat "$out"
    echo "---"
    [ -n "$section_dir" ] && section_skipped="an earlier block failed"
    return
  fi
  ran=$((ran + 1))
  echo "ran      $where"
}

# --- README.md: fenced blocks ----------------------------------------------

# Prints each block as: where, language, marker (or "-"), then the body, then
# a line holding only NUL-free marker "\x1e"; markup faults as "!" lines.
markdown_blocks() {
  awk -v file="$2" '
    function report(text) { print "!\t" file ":" NR ": " text }
    BEGIN { in_block = 0; marker = ""; marker_line = 0 }
    in_block {
      if ($0 ~ /^```[ \t]*$/) { in_block = 0; printf "\036\n"; next }
      print; next
    }
    /^## / {
      if (marker != "") { report("a doc-test marker not followed at once by a block"); marker = "" }
      title = $0; sub(/^## +/, "", title); print "#\t" file ":" NR "\t" title; next
    }
    /^<!-- doc-test:.*-->[ \t]*$/ {
      if (marker != "") report("a doc-test marker with no block after it")
      marker = $0; sub(/^<!-- doc-test:[ \t]*/, "", marker); sub(/[ \t]*-->[ \t]*$/, "", marker)
      if (marker == "") marker = "(empty)"
      marker_line = NR; next
    }
    /^[ \t]*<!--.*doc-test/ { report("a doc-test marker that is not of the form <!-- doc-test: ... -->") }
    /^```/ {
      lang = $0; sub(/^```[ \t]*/, "", lang); sub(/[ \t].*/, "", lang)
      runnable = (lang == "sh" || lang == "bash" || lang == "python")
      if (runnable && marker == "") report("a " lang " block without a doc-test marker")
      if (!runnable && marker != "") report("a doc-test marker before a block in \"" lang "\", which is not run")
      if (runnable && marker != "") {
        print "@\t" file ":" NR "\t" lang "\t" marker
        in_block = 1
      } else {
        # a block that is not run: skip to its end
        while ((getline line) > 0) if (line ~ /^```[ \t]*$/) break
      }
      marker = ""; next
    }
    /^[ \t]*$/ { next }
    { if (marker != "") { report("a doc-test marker not followed at once by a block"); marker = "" } }
    END {
      if (in_block) report("a block that is never closed")
      if (marker != "") report("a doc-test marker with no block after it")
    }
  ' "$1"
}

# --- man pages: .nf blocks in EXAMPLES ---------------------------------------

man_blocks() {
  awk -v file="$2" '
    function report(text) { print "!\t" file ":" NR ": " text }
    # The roff escapes that a command in a man page uses, turned back into
    # the characters a shell sees; any other escape is reported.
    function unescape(s,    out, c, n) {
      out = ""
      while ((n = index(s, "\\")) > 0) {
        out = out substr(s, 1, n - 1)
        s = substr(s, n + 1)
        if (substr(s, 1, 1) == "-") { out = out "-"; s = substr(s, 2) }
        else if (substr(s, 1, 1) == "e") { out = out "\\"; s = substr(s, 2) }
        else if (substr(s, 1, 1) == "&" || substr(s, 1, 1) == "%") { s = substr(s, 2) }
        else if (substr(s, 1, 3) == "(dq") { out = out "\""; s = substr(s, 4) }
        else if (substr(s, 1, 3) == "(aq") { out = out "\047"; s = substr(s, 4) }
        else if (substr(s, 1, 3) == "(ga") { out = out "`"; s = substr(s, 4) }
        else if (substr(s, 1, 3) == "(ti") { out = out "~"; s = substr(s, 4) }
        else if (substr(s, 1, 3) == "(ha") { out = out "^"; s = substr(s, 4) }
        else if (s ~ /^f[BIRP]/) { s = substr(s, 3) }
        else { report("a roff escape the doc test does not know: \\" substr(s, 1, 3)); s = substr(s, 2) }
      }
      return out s
    }
    BEGIN { in_examples = 0; in_block = 0; marker = "" }
    /^\.SH/ {
      if (in_block) report("an .nf block that is never closed")
      if (marker != "") report("a doc-test marker with no block after it")
      in_examples = ($0 ~ /^\.SH[ \t]+"?EXAMPLES"?[ \t]*$/); in_block = 0; marker = ""; next
    }
    in_block {
      if ($0 ~ /^\.fi([ \t]|$)/) { in_block = 0; printf "\036\n"; next }
      if ($0 ~ /^[.\047]/) { report("a roff request inside an example block: " $0); next }
      print unescape($0); next
    }
    /^\.\\" *doc-test:/ {
      if (!in_examples) { report("a doc-test marker outside EXAMPLES"); next }
      if (marker != "") report("a doc-test marker with no block after it")
      marker = $0; sub(/^\.\\" *doc-test:[ \t]*/, "", marker); sub(/[ \t]*$/, "", marker)
      if (marker == "") marker = "(empty)"
      next
    }
    /^\.\\".*doc-test/ { report("a doc-test marker that is not of the form .\\\" doc-test: ...") }
    in_examples && /^\.nf([ \t]|$)/ {
      if (marker == "") { report("an example block without a doc-test marker"); 
        while ((getline line) > 0) if (line ~ /^\.fi/) break
        next }
      print "@\t" file ":" NR "\tsh\t" marker
      in_block = 1; marker = ""; next
    }
    END {
      if (in_block) report("an .nf block that is never closed")
      if (marker != "") report("a doc-test marker with no block after it")
    }
  ' "$1"
}

# Reads the extractor's output on standard input and runs each block.
run_blocks() {
  local line where lang marker body count=0
  while IFS= read -r line; do
    case $line in
      '!'$'\t'*) problem "${line#!$'\t'}" ;;
      '#'$'\t'*)  # a new section of a markdown document: a fresh directory
        blocks_made=$((blocks_made + 1))
        section_dir=$work/section$blocks_made
        mkdir "$section_dir"
        section_skipped="" ;;
      '@'$'\t'*)
        IFS=$'\t' read -r _ where lang marker <<< "$line"
        body=""
        while IFS= read -r line && [ "$line" != $'\036' ]; do
          body+=$line$'\n'
        done
        count=$((count + 1))
        run_block "$where" "$lang" "$marker" "${body%$'\n'}" ;;
      *) problem "unexpected extractor output: $line" ;;
    esac
  done
  echo "$count" > "$work/count"
}

section_dir=""
section_skipped=""
doc_creates=""
no_fixtures=0
for doc in "${docs[@]}"; do
  path=$src/$doc
  [ -f "$path" ] || { problem "$doc: no such document"; continue; }
  section_dir=""
  section_skipped=""
  doc_creates=""
  no_fixtures=0
  if [[ $doc == man/* ]]; then
    run_blocks < <(man_blocks "$path" "$doc")
    # A page with an EXAMPLES section must have examples that the test sees.
    if grep -q '^\.SH EXAMPLES' "$path" && [ "$(cat "$work/count")" -eq 0 ]; then
      problem "$doc: EXAMPLES holds no block this test found"
    fi
  else
    # Every relative link and image names a file of the checkout.
    while IFS= read -r target; do
      target=${target%%#*}
      [ -z "$target" ] && continue
      [ -e "$(dirname "$path")/$target" ] || problem "$doc: the link \"$target\" names no file"
    done < <(grep -o '\]([^)]*)' "$path" | sed 's/^](//; s/)$//' | grep -v -E '^[a-z]+:')
    [ "$doc" = README.md ] && no_fixtures=1
    # The text before the first section is a section of its own.
    blocks_made=$((blocks_made + 1))
    section_dir=$work/section$blocks_made
    mkdir "$section_dir"
    run_blocks < <(markdown_blocks "$path" "$doc")
    if [ "$doc" = README.md ] && [ "$(cat "$work/count")" -eq 0 ]; then
      problem "$doc: no marked block found"
    fi
  fi
done

# --- behaviour the documents state in words ----------------------------------

# claim WHAT STATUS TEXT COMMAND: COMMAND, run in a fresh directory holding
# the example model, exits with STATUS and prints TEXT (a fixed string; empty
# for none) on standard output or standard error.
claims=0
claim() {
  local what=$1 want_status=$2 want_text=$3
  shift 3
  blocks_made=$((blocks_made + 1))
  local dir=$work/claim$blocks_made
  mkdir "$dir"
  (cd "$dir" && make_fixture model) > /dev/null 2>&1 < /dev/null
  (cd "$dir" && timeout 60 bash -c "$1") > "$dir.out" 2>&1 < /dev/null
  local status=$?
  if [ $status -ne "$want_status" ] || { [ -n "$want_text" ] && ! grep -qF -- "$want_text" "$dir.out"; }; then
    failures=$((failures + 1))
    echo "FAILED   claim: $what"
    echo "--- $1: exit status $status (expected $want_status${want_text:+, and \"$want_text\"}):"
    cat "$dir.out"
    echo "---"
    return
  fi
  if [ -n "${2:-}" ] && ! (cd "$dir" && bash -c "$2") > "$dir.check" 2>&1; then
    failures=$((failures + 1))
    echo "FAILED   claim: $what (afterwards: $2)"
    cat "$dir.check"
    return
  fi
  claims=$((claims + 1))
  echo "holds    $what"
}
if [ -x "$bin/csect" ] && [ -x "$bin/csect-make-model" ]; then
  claim "--output-dir must exist: csect does not create it and writes nothing" 1 \
    "cannot create a temporary file in out: No such file or directory" \
    "csect --output-dir out model.txt 38 110 38 150" \
    "[ ! -e out ] && [ -z \"\$(ls -A | grep -v '^model.txt\$')\" ]"
  claim "--output-dir writes both files there" 0 "" \
    "mkdir out && csect --output-dir out model.txt 38 110 38 150" \
    "[ -s out/csect.rtv ] && [ -s out/AA.xy ] && [ ! -e csect.rtv ]"
  claim "a quoted empty path is refused" 1 "the model file path is empty" \
    "printf '\"\"\\n38 110 38 150\\n' | csect"
  claim "a blank first line is skipped: the next value is the path" 0 "" \
    "printf '\\nmodel.txt\\n38 110 38 150\\n' | csect" "[ -s csect.rtv ]"
  claim "a blank first line before the endpoints makes the first number the path" 1 \
    "30: cannot open the model file" "printf '\\n30 100 40 120\\n' | csect"
  claim "two endpoints at 90 N are two same points" 1 "Two same points. Program exits!" \
    "csect model.txt 90 0 90 10"
  claim "two endpoints at 90 S make a 3-point section" 0 "" \
    "csect model.txt -90 0 -90 10" "[ \$(wc -l < AA.xy) -eq 3 ]"
  claim "a typed longitude is used as typed: 200 is not -160" 0 "" \
    "csect model.txt 30 200 30 -160" "sed -n 2p AA.xy | grep -qx -- '-159.99237 30'"
  claim "an arc of n whole degrees has n + 3 points, at most 182" 0 "" \
    "csect model.txt 0 0 0 180" "[ \$(wc -l < AA.xy) -eq 182 ]"
  if [ -x "$(dirname "$(readlink -f "$bin/csect")")/csect-netcdf" ]; then
    claim "--step without --netcdf is a usage error naming --netcdf" 2 "needs --netcdf FILE" \
      "csect --step 0.5 model.txt 38 110 38 150"
  fi
fi
if [ -x "$bin/csect-plot" ] && [ -x "$bin/csect" ]; then
  claim "csect-plot -o through a link to a regular file: the link stays, its target is replaced" 0 "" \
    "csect model.txt 38 110 38 150 && echo old > target.svg && ln -s target.svg out.svg && csect-plot -o out.svg" \
    "[ -L out.svg ] && grep -q '<svg' target.svg"
  claim "csect-plot -o through a dangling link is refused" 1 \
    "out.svg: cannot open for writing: No such file or directory" \
    "csect model.txt 38 110 38 150 && ln -s target.svg out.svg && csect-plot -o out.svg" \
    "[ ! -e target.svg ]"
fi

total=$((failures + problems))
echo "doc examples: $ran ran, $claims claims held, $failures failed, $skipped skipped for a missing tool," \
  "$not_run marked not to run, $problems markup problems"
[ $total -eq 0 ]
