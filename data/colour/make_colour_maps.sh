#!/bin/sh
# Copies the colour maps csect-plot has built in from Debian's packages into
# data/colour/, and writes the colour names a CPT file may use:
#   - Fabio Crameri's Scientific Colour Maps roma, vik, broc and batlow,
#     version 7.0.1, as GMT ships them (gmt-common, cpt/SCM), unchanged;
#   - the X11 colour names (x11-common's rgb.txt) as "name r g b" lines, in
#     lower case without blanks, the form GMT and makecpt write them in, and
#     the few lighter shades GMT adds to them.
#
# Run once, by hand, from the source tree (needs gmt-common and x11-common;
# neither is needed to build, test or run csect):
#   sh data/colour/make_colour_maps.sh
set -eu
out=data/colour
scm=$(dpkg -L gmt-common | grep '/SCM$' | head -n 1)
[ -n "$scm" ] || { echo "make_colour_maps.sh: gmt-common has no SCM folder" >&2; exit 1; }
mkdir -p "$out"
for map in roma vik broc batlow; do
  grep -q 'Scientific Colour Maps version 7.0.1' "$scm/$map.cpt" ||
    { echo "make_colour_maps.sh: $scm/$map.cpt is not version 7.0.1" >&2; exit 1; }
  cp "$scm/$map.cpt" "$out/$map.cpt"
done
{
  echo "# X11 colour names (x11-common /usr/share/X11/rgb.txt, X Consortium licence),"
  echo "# lower case without blanks, and GMT's lighter shades; made by"
  echo "# data/colour/make_colour_maps.sh. name red green blue, 0-255."
  awk '!/^!/ && NF >= 4 { name = ""; for (i = 4; i <= NF; ++i) name = name $i; print tolower(name), $1, $2, $3 }' \
    /usr/share/X11/rgb.txt | awk '!seen[$1]++'
  # GMT's own names beyond X11's (as `gmt makecpt` resolves them).
  printf '%s\n' "lightred 255 128 128" "lightbrown 235 190 85" "darkbrown 120 60 30" \
    "lightorange 255 192 128" "lightmagenta 255 128 255"
} > "$out/names.txt"
