#!/usr/bin/env bash
# usage: check_package.sh PACKAGE.deb SCRATCH
#
# Unpacks the Debian package into SCRATCH (emptied first) with dpkg-deb -x and
# runs, from there, each program's --version and the bundled example:
# csect-make-model, csect on the installed example control input, csect-plot
# on the result. Checks what the package holds, the modes of its entries
# (directories 0755, files 0644 or 0755 for programs, whatever the umask it
# was built under), its copyright file, changelog and compressed man pages,
# and that it declares its dependencies; then runs lintian, where installed,
# and fails on any error or warning.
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
[ -e "$bin/csect-compare" ] && programs+=(csect-compare)
for program in "${programs[@]}"; do
  [ -x "$bin/$program" ] || fail "no usr/bin/$program"
  [ -f "$root/usr/share/man/man1/$program.1.gz" ] || fail "no compressed man page for $program"
  gzip -t "$root/usr/share/man/man1/$program.1.gz" || fail "the man page of $program is not gzip data"
  printed=$("$bin/$program" --version) || fail "$program --version failed"
  [ "$printed" = "$program $version" ] || fail "$program --version printed '$printed', expected '$program $version'"
done
files=("$data/control.txt" "$root/usr/share/doc/csect/LICENSE")
# The coastlines, once the source tree has them (a build directory configured
# before they arrived needs configuring again).
source_data=$(dirname "$0")/../data
[ -f "$source_data/ne_110m_coastline.txt" ] && files+=("$data/ne_110m_coastline.txt" "$data/README.md")
[ -f "$source_data/ne_50m_coastline.txt" ] && files+=("$data/ne_50m_coastline.txt")
files+=("$root/usr/share/doc/csect/copyright" "$root/usr/share/doc/csect/changelog.gz"
        "$root/usr/share/lintian/overrides/csect")
for file in "${files[@]}"; do
  [ -f "$file" ] || fail "no ${file#"$root"/}"
done

# Modes and owners as dpkg-deb lists them: "drwxr-xr-x root/root 0 DATE TIME ./usr/".
while read -r mode owner _ _ _ path; do
  case $mode in
    d*) want=drwxr-xr-x ;;
    *) if [[ $path == ./usr/bin/* || $path == ./usr/libexec/* ]]; then want=-rwxr-xr-x; else want=-rw-r--r--; fi ;;
  esac
  [ "$mode" = "$want" ] || fail "$path has mode $mode, expected $want"
  [ "$owner" = root/root ] || fail "$path is owned by $owner, expected root/root"
done < <(dpkg-deb -c "$deb")

# The copyright file in the machine-readable format, naming the data's
# source; the changelog's latest entry is this version.
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$root/usr/share/doc/csect/copyright" || fail "copyright is not in the machine-readable format"
for file in ne_110m_coastline.txt ne_50m_coastline.txt prem.txt ak135.txt; do
  if [ -e "$data/$file" ]; then
    grep -q "^Files: .*data/$file" "$root/usr/share/doc/csect/copyright" ||
      fail "copyright does not name the source and licence of $file"
  fi
done
latest=$(zcat "$root/usr/share/doc/csect/changelog.gz" | head -n 1)
[[ $latest == "csect ($version) "* ]] || fail "the changelog's latest entry is '$latest', not version $version"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ $maintainer =~ ^[^\<\>]+\ \<[^@\<\>\ ]+@[^@\<\>\ ]+\>$ ]] || fail "Maintainer '$maintainer' is not of the form Name <email>"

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
# The relative links and pictures of every installed markdown page (the
# README, the pages it links to, the explorer's) name installed files.
doc=$root/usr/share/doc/csect
while IFS= read -r page; do
  for link in $(grep -o '\]([^)#]*' "$page" | sed 's/^](//' | grep -v -E '^[a-z]+:' | sort -u); do
    [ -e "$(dirname "$page")/$link" ] ||
      fail "the installed ${page#"$doc"/} links to $link, which the package does not install"
  done
done < <(find "$doc" -name '*.md')
lintian_result="lintian not installed, not run"
if command -v lintian >/dev/null; then
  # As root lintian says it should not be; that line is no finding.
  lintian --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges is not recommended' >&2) ||
    fail "lintian reports errors or warnings (above)"
  lintian_result="lintian: no errors or warnings"
fi
echo "check_package: $(basename "$deb") (Depends: $depends): ${programs[*]} run from the unpacked package; $lintian_result"
