"""Text drawn by the raster renderer: glyph outlines land where the font says they do."""
from pathlib import Path

import pytest
from fontTools.ttLib import TTFont

from textfonts import run_isolated, write_config

FONTS = Path(__file__).resolve().parents[2] / "fonts"

RENDER = """
import io
import numpy as np
from PIL import Image
s = kc.Scene(600, 200)
s.add_text(50.0, 150.0, TEXT, 100.0, font=FONT)
px = np.asarray(Image.open(io.BytesIO(s.to_png(dpi=72.0))))
ink = px[..., 0] < 128
rows, cols = np.nonzero(ink)
out["box"] = [int(cols.min()), int(rows.min()), int(cols.max()) + 1, int(rows.max()) + 1]
out["advance"] = s.measure_text(TEXT, 100.0, font=FONT)
out["family"] = kc.resolved_font_name()
"""


@pytest.fixture(scope="module")
def empty_conf(tmp_path_factory):
    # No host fonts at all: the body face is the embedded Liberation Sans.
    root = tmp_path_factory.mktemp("no-fonts")
    (root / "fonts").mkdir()
    return write_config(root, root / "fonts")


def glyph_box(font, char):
    glyphs = font.getGlyphSet()
    name = font.getBestCmap()[ord(char)]
    from fontTools.pens.boundsPen import BoundsPen
    pen = BoundsPen(glyphs)
    glyphs[name].draw(pen)
    return pen.bounds, glyphs[name].width


@pytest.mark.parametrize("text, font_name, file", [
    ("Hello", "body", "LiberationSans-Regular.ttf"),   # TrueType quadratics
    ("Hx", "math", "FiraMath-Regular.otf"),           # CFF cubics
])
def test_ink_matches_font_glyph_boxes(empty_conf, text, font_name, file):
    got = run_isolated(f"TEXT = {text!r}\nFONT = {font_name!r}\n" + RENDER, empty_conf)
    font = TTFont(FONTS / file)
    scale = 100.0 / font["head"].unitsPerEm
    (fx0, _, _, _), _ = glyph_box(font, text[0])
    (_, _, lx1, _), last_adv = glyph_box(font, text[-1])
    tops = [glyph_box(font, c)[0][3] for c in text]
    bottoms = [glyph_box(font, c)[0][1] for c in text]
    # Horizontal: first glyph's left edge from the origin; last glyph's right edge from the
    # shaped total advance. Vertical: the tallest and lowest glyph extents, y flipped.
    want = [50 + fx0 * scale, 150 - max(tops) * scale,
            50 + got["advance"] - last_adv * scale + lx1 * scale, 150 - min(bottoms) * scale]
    for edge, (g, w) in enumerate(zip(got["box"], want)):
        assert abs(g - w) <= 1.0, (edge, got["box"], want)
