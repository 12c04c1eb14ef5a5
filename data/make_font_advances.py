#!/usr/bin/python3
"""Prints the advance widths csect-plot measures its text with (the table in
src/plot/text_width.cpp): DejaVu Sans's advances of the printable ASCII
characters, 32 to 126, in font units (2048 to the em), ten to a line, and the
font's ascent and descent.

    /usr/bin/python3 data/make_font_advances.py [/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf]

Needs fontTools (Debian python3-fonttools) and the font (fonts-dejavu-core);
neither is needed to build, test or run csect.
"""
import sys

from fontTools.ttLib import TTFont

path = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
font = TTFont(path)
cmap = font.getBestCmap()
hmtx = font["hmtx"]
print("// %s, %s, %d units to the em" % (font["name"].getDebugName(4), font["name"].getDebugName(5),
                                                font["head"].unitsPerEm))
print("// ascent %d, descent %d" % (font["hhea"].ascent, -font["hhea"].descent))
widths = [hmtx[cmap[c]][0] for c in range(32, 127)]
for i in range(0, len(widths), 10):
    print("    " + ", ".join(str(w) for w in widths[i:i + 10]) + ",")
print("// degree sign %d" % hmtx[cmap[0xB0]][0])
