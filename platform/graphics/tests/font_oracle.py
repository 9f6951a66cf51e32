"""Advances and cell heights read straight from font files, for comparing with the graphics layer.

Input lines on stdin: <file>\t<ppem>\t<text>. Output, one line each:
<running sums of the advances, comma-separated>\t<cell height>
advance = round(design advance x ppem / units per em) from the cmap and hmtx (Python rounds halves
to even), cell height = round(winAscent x ppem / upem) + round(winDescent x ppem / upem).
"""
import sys

from fontTools.ttLib import TTFont

fonts = {}
for line in sys.stdin.read().splitlines():
    path, ppem, text = line.split("\t", 2)
    ppem = int(ppem)
    if path not in fonts:
        fonts[path] = TTFont(path, lazy=True)
    font = fonts[path]
    upem = font["head"].unitsPerEm
    cmap = font.getBestCmap()
    metrics = font["hmtx"].metrics
    order = font.getGlyphOrder()
    os2 = font["OS/2"]
    total, sums = 0, []
    for ch in text:
        glyph = cmap.get(ord(ch), order[0])
        total += round(metrics[glyph][0] * ppem / upem)
        sums.append(str(total))
    cell = round(os2.usWinAscent * ppem / upem) + round(os2.usWinDescent * ppem / upem)
    print(",".join(sums) + "\t" + str(cell))
