#!/usr/bin/env bash
# usage: check_package.sh PACKAGE.deb SCRATCH
#
# Unpacks the Debian package into SCRATCH (emptied first) with dpkg-deb -x and
# runs, from there, each program's --version and the bundled example:
# csect-make-model, csect on the installed example control input, csect-plot
# on the result. Checks what the package holds and that it declares its
# dependencies.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 PACKAGE.deb SCRATCH" >&2
  exit 2
fi
deb=$1
scratch=$2

fail() {
  echo "check_package: $deb: $*" >&2
  exit 1
}

rm -rf "$scratch"
mkdir -p "$scratch/root" "$scratch/run"
dpkg-deb -x "$deb" "$scratch/root"
root=$(cd "$scratch/root" && pwd)
bin=$root/usr/bin
data=$root/usr/share/csect

[ "$(dpkg-deb -f "$deb" Package)" = csect ] || fail "package name is not csect"
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
# dpkg-shlibdeps always finds the C library; no libc6 means it did not run.
[[ $depends == *libc6* ]] || fail "Depends ($depends) does not name libc6"

programs=(csect csect-plot csect-make-model)
[ -e "$bin/csect-import" ] && programs+=(csect-import)
for program in "${programs[@]}"; do
  [ -x "$bin/$program" ] || fail "no usr/bin/$program"
  [ -f "$root/usr/share/man/man1/$program.1" ] || fail "no man page for $program"
  printed=$("$bin/$program" --version) || fail "$program --version failed"
  [ "$printed" = "$program $version" ] || fail "$program --version printed '$printed', expected '$program $version'"
done
files=("$data/control.txt" "$root/usr/share/doc/csect/LICENSE")
# The coastlines, once the source tree has them (a build directory configured
# before they arrived needs configuring again).
source_data=$(dirname "$0")/../data
[ -f "$source_data/ne_110m_coastline.txt" ] && files+=("$data/ne_110m_coastline.txt" "$data/README.md")
for file in "${files[@]}"; do
  [ -f "$file" ] || fail "no ${file#"$root"/}"
done

# The example, as the README runs it, from the unpacked tree only.
(
  cd "$scratch/run"
  "$bin/csect-make-model" -o model.txt
  "$bin/csect" < "$data/control.txt"
  "$bin/csect-plot" -o csect.svg
) || fail "the example failed"
run=$scratch/run
[ "$(wc -l < "$run/csect.rtv")" -eq 440 ] || fail "the example's csect.rtv has $(wc -l < "$run/csect.rtv") lines, expected 440"
[ "$(wc -l < "$run/AA.xy")" -eq 22 ] || fail "the example's AA.xy has $(wc -l < "$run/AA.xy") lines, expected 22"
grep -q '<svg' "$run/csect.svg" || fail "the example's csect.svg holds no <svg> element"
if command -v xmllint >/dev/null; then
  xmllint --noout "$run/csect.svg" || fail "the example's csect.svg is not well-formed XML"
fi
echo "check_package: $(basename "$deb") (Depends: $depends): ${programs[*]} run from the unpacked package"
