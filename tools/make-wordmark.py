#!/usr/bin/env python3
"""Draws resources/velmora-wordmark.svg: the word "velmora" as filled outlines
of DM Sans SemiBold, fitted to the width of a 316.5 x 83.65 box and centred in
it vertically. Run once by hand (needs python3-fonttools); the build only
embeds the committed result."""

import pathlib

from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont

WORD = "velmora"
BOX_W, BOX_H = 316.5, 83.65

root = pathlib.Path(__file__).resolve().parent.parent
font = TTFont(root / "resources/fonts/DMSans-SemiBold.ttf")
glyphs = font.getGlyphSet()
cmap = font.getBestCmap()
metrics = font["hmtx"]

# Pen positions along the baseline, in font units.
names, origins, x = [], [], 0
for ch in WORD:
    name = cmap[ord(ch)]
    names.append(name)
    origins.append(x)
    x += metrics[name][0]

# Ink bounds of the whole word, in font units (y up).
bounds = BoundsPen(glyphs)
for name, ox in zip(names, origins):
    glyphs[name].draw(TransformPen(bounds, (1, 0, 0, 1, ox, 0)))
x0, y0, x1, y1 = bounds.bounds

scale = BOX_W / (x1 - x0)
top = (BOX_H - (y1 - y0) * scale) / 2

pen = SVGPathPen(glyphs, ntos=lambda v: ("%.2f" % v).rstrip("0").rstrip("."))
for name, ox in zip(names, origins):
    # font units -> box: x from the ink's left edge, y flipped below the ink's top.
    glyphs[name].draw(TransformPen(pen, (scale, 0, 0, -scale, (ox - x0) * scale, top + y1 * scale)))

svg = ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 316.5 83.65">'
       '<path fill="#ffffff" d="%s"/></svg>\n' % pen.getCommands())
(root / "resources/velmora-wordmark.svg").write_text(svg)
