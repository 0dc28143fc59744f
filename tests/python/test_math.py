"""Math labels through the Scene methods: argument handling, what add_math appends, ink that
lands where the layout's glyphs say, and hostile input run in child processes."""
import base64
import html
import io
import re
import subprocess
import sys
import textwrap

import numpy as np
import pytest
from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont
from PIL import Image

import _korvax_core as kc


@pytest.fixture(params=["sans", "stix"])
def fontset(request):
    before = kc.get_mathtext_fontset()
    kc.set_mathtext_fontset(request.param)
    yield request.param
    kc.set_mathtext_fontset(before)


def svg_texts(svg):
    """(x, y, size, text) of each text element, x and y of its first glyph."""
    return [(float(x.split()[0]), float(y.split()[0]), float(size), html.unescape(body))
            for x, y, size, body in re.findall(
                r'<text x="([-\d. ]+)" y="([-\d. ]+)" [^>]*font-size="([\d.e+-]+)"[^>]*>(.*?)</text>',
                svg, re.S)]


def ink_box(png):
    px = np.asarray(Image.open(io.BytesIO(png)).convert("L"))
    rows, cols = np.nonzero(px < 160)
    return [int(cols.min()), int(rows.min()), int(cols.max()) + 1, int(rows.max()) + 1]


def test_label_without_math_is_shaped_text():
    s = kc.Scene(200, 50)
    s.add_math(12.0, 30.0, "Cost: \\$5", 10.0)
    assert [(x, y, t) for x, y, _, t in svg_texts(s.to_svg())] == [(12.0, 30.0, "Cost: $5")]
    assert s.math_unknown_commands("Cost: \\$5 \\foo", 10.0) == []


def test_empty_label_measures_the_body_face():
    s = kc.Scene(10, 10)
    ascent, descent, _ = s.font_vmetrics(10.0)
    assert s.measure_math("", 10.0) == pytest.approx((0.0, ascent, descent), abs=1e-6)


def test_math_glyphs_and_substitutes():
    s = kc.Scene(200, 50)
    s.add_math(10.0, 30.0, "$a-b*c$", 10.0)
    assert "".join(t for *_, t in svg_texts(s.to_svg())) == "a\u2212b\u2217c"


def test_unknown_commands_are_reported_in_order():
    s = kc.Scene(10, 10)
    assert s.math_unknown_commands(r"$\sfrac{1}{2}$ and $\sfrac \{ \alpha$", 10.0) == [
        "sfrac", "sfrac", "{"]
    a = kc.Scene(200, 50)
    a.add_math(10.0, 30.0, r"$\sfrac{1}{2}$", 10.0)
    assert "".join(t for *_, t in svg_texts(a.to_svg())) == "sfrac12"


@pytest.mark.parametrize("label, red, blue", [
    (r"$\textcolor{F00}{x}$", True, False),
    (r"$\textcolor{#FF0000FF}{x}$", True, False),
    (r"$\textcolor{F0}{x}$", False, False),      # not a colour: the call's colour
    (r"$\textcolor{00F}{a \textcolor{F00}{b}}$", True, True),
])
def test_text_colour(label, red, blue):
    s = kc.Scene(60, 30)
    s.add_math(5.0, 22.0, label, 18.0)
    px = np.asarray(Image.open(io.BytesIO(s.to_png(dpi=144.0))).convert("RGB")).astype(int)
    r, g, b = px[..., 0], px[..., 1], px[..., 2]
    assert ((r > 200) & (g < 60) & (b < 60)).any() == red
    assert ((b > 200) & (r < 60) & (g < 60)).any() == blue
    assert ((r < 60) & (g < 60) & (b < 60)).any() == (not red and not blue)


def test_argument_conversion():
    s = kc.Scene(10, 10)
    with pytest.raises(TypeError, match="argument 'color'"):
        s.add_math(0, 0, "$x$", 10, color=[0, 0, 0, 255])
    with pytest.raises(ValueError):
        s.add_math(0, 0, "$x$", 10, color=(0, 0, 0))
    with pytest.raises(OverflowError):
        s.add_math(0, 0, "$x$", 10, color=(256, 0, 0, 255))
    with pytest.raises(TypeError, match="argument 'size'"):
        s.measure_math("$x$", "10")
    with pytest.raises(TypeError, match="argument 'text'"):
        s.math_unknown_commands(None, 10)
    with pytest.raises(TypeError):
        s.measure_math("$x$")
    assert s.measure_math(text="$x$", size=10, font="body-bold")[0] > 0
    # Nothing was appended by the failed calls.
    assert "<text" not in s.to_svg()


def test_too_deep_is_a_value_error_and_appends_nothing():
    s = kc.Scene(10, 10)
    with pytest.raises(ValueError, match="math nested more than 100 levels deep"):
        s.add_math(0, 0, "$" + "{" * 10000 + "$", 10)
    assert "<text" not in s.to_svg()


def _faces(svg):
    faces = {}
    for name, data in re.findall(r"font-family:'(KorvaxFont\d+)';src:url\(data:font/\w+;base64,([^)]+)\)",
                                 svg):
        faces[name] = TTFont(io.BytesIO(base64.b64decode(data)))
    return faces


def _expected_ink(svg, scale):
    """Union of the glyph ink boxes (from the embedded fonts) and the filled rectangles."""
    faces = _faces(svg)
    x0 = y0 = float("inf")
    x1 = y1 = float("-inf")
    for x, y, family, size, body in re.findall(
            r'<text x="([-\d.]+)" y="([-\d.]+)" font-family="\'(KorvaxFont\d+)\'[^"]*" '
            r'font-size="([\d.e+-]+)"[^>]*>(.*?)</text>', svg, re.S):
        font = faces[family]
        body = html.unescape(body)
        assert len(body) == 1, body
        glyphs = font.getGlyphSet()
        pen = BoundsPen(glyphs)
        glyphs[font.getBestCmap()[ord(body)]].draw(pen)
        if pen.bounds is None:
            continue
        gx0, gy0, gx1, gy1 = pen.bounds
        k = float(size) / font["head"].unitsPerEm
        x0, x1 = min(x0, float(x) + gx0 * k), max(x1, float(x) + gx1 * k)
        y0, y1 = min(y0, float(y) - gy1 * k), max(y1, float(y) - gy0 * k)
    for d in re.findall(r'<path d="([^"]+)"', svg):
        assert re.fullmatch(r"[MLZ\d.\s-]+", d), d  # rectangles only in these formulas
        nums = [float(v) for v in re.findall(r"-?[\d.]+", d)]
        xs, ys = nums[0::2], nums[1::2]
        x0, x1, y0, y1 = min(x0, *xs), max(x1, *xs), min(y0, *ys), max(y1, *ys)
    return [x0 * scale, y0 * scale, x1 * scale, y1 * scale]


@pytest.mark.parametrize("label", [
    r"$x^2_i + y$",
    r"$\frac{a}{b} = \alpha\beta$",
    r"$e^{-x^2}$",
    r"$\sum_{i=1}^n i$",
    r"$\mathbb{R}\,\mathcal{L}$",
])
def test_ink_lies_where_the_glyph_boxes_say(fontset, label):
    s = kc.Scene(160, 60)
    s.add_math(20.0, 36.0, label, 20.0)
    got = ink_box(s.to_png(dpi=144.0))
    want = _expected_ink(s.to_svg(), 2.0)
    for edge, (g, w) in enumerate(zip(got, want)):
        assert abs(g - w) <= 1.0, (edge, got, want)


HOSTILE_CHILD = textwrap.dedent("""
    import math, random, sys
    import _korvax_core as kc
    s = kc.Scene(100, 100)
    label, size, allowed = LABEL, SIZE, ALLOWED
    labels = [label] if isinstance(label, str) else label
    for text in labels:
        for call in (lambda: s.add_math(10, 50, text, size),
                     lambda: s.measure_math(text, size),
                     lambda: s.math_unknown_commands(text, size)):
            try:
                call()
            except Exception as e:
                if type(e).__name__ not in allowed:
                    raise
    s.to_png(dpi=72.0)
    s.to_svg()
    print("done")
""")

COMMANDS = (r"\frac \binom \sqrt \left \right \text \operatorname \mathrm \mathbf \mathbb "
            r"\mathcal \hat \vec \dot \ddot \widetilde \textcolor \colorbox \begin \end \\ \ "
            r"\! \, \quad \sum \int \alpha \sin \limits \nolimits \displaystyle \{ \} \foo "
            r"^ _ { } [ ] ( ) & $ x 1 + - = \Vert | .").split()


def _soup(seed, n=200, length=40):
    rng = __import__("random").Random(seed)
    return ["$" + " ".join(rng.choice(COMMANDS) for _ in range(rng.randint(1, length))) + "$"
            for _ in range(n)]


HOSTILE = [
    ("soup 1", _soup(1), 20.0, ()),
    ("soup 2", _soup(2), 7.5, ()),
    ("unbalanced braces", ["$}}{{x^{$", "${{{{$", "$}$", "$\\frac{a}{$", "$x^$", "$_$"], 10.0, ()),
    ("left without right", ["$\\left(" * 50 + "x$", "$\\left$", "$\\right)$"], 10.0, ()),
    ("environment without end", ["$\\begin{pmatrix}a&b\\\\c$", "$\\begin$", "$\\end{x}$"],
     10.0, ()),
    ("deep braces", "$" + "{" * 10000 + "x" + "}" * 10000 + "$", 10.0, ("ValueError",)),
    ("deep fractions", "$" + "\\frac{" * 10000 + "$", 10.0, ("ValueError",)),
    ("deep radicals", "$" + "\\sqrt[" * 10000 + "$", 10.0, ("ValueError",)),
    ("deep scripts", "$" + "x^{" * 10000 + "$", 10.0, ("ValueError",)),
    ("long flat", "$" + "x^2 + \\frac{a}{b} " * 3000 + "$", 10.0, ()),
    ("script chain", "$x" + "^2" * 3000 + "$", 10.0, ()),
    ("missing arguments", ["$\\" + c + "$" for c in
                           ("frac binom sqrt left right text operatorname mathrm mathbb hat "
                            "widehat vec ddot textcolor colorbox begin end sum int quad").split()]
     + ["$\\sqrt[$", "$\\sqrt[3]$", "$\\textcolor{F00}$", "$\\$", "$\\"],
     10.0, ()),
    ("huge size", _soup(3, n=20), 1e30, ()),
    ("largest float size", _soup(4, n=20), 3.4e38, ()),
    ("nan size", _soup(5, n=20), float("nan"), ()),
    ("infinite size", _soup(6, n=20), float("inf"), ()),
    ("negative size", _soup(7, n=20), -12.0, ()),
    ("lone surrogates", ["$\ud800$", "x\udfff", "$\\text{\udbff}$"], 10.0, ("UnicodeEncodeError",)),
    ("odd characters", ["$\u0000\u200b\U0001F600\\\u00e9 \\\U0001F600$", "$\\begin{\u00e9}x\\end{}$"],
     10.0, ()),
]


@pytest.mark.parametrize("name, label, size, allowed", HOSTILE, ids=[h[0] for h in HOSTILE])
def test_hostile_input_never_crashes_or_hangs(name, label, size, allowed):
    script = (f"LABEL = {label!r}\nSIZE = float({str(size)!r})\nALLOWED = {allowed!r}\n"
              + HOSTILE_CHILD)
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr[-2000:]
    assert run.stdout.strip() == "done"
