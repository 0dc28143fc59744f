"""Text on a Scene: measuring, coverage against the fallback chain, vertical and decoration
metrics, and argument handling. Font-dependent checks run against private test fonts."""
import pytest

import _korvax_core as kc
from textfonts import METRIC_FAMILIES, NOTDEF_ADVANCE, LETTER_ADVANCE, fontdirs, run_isolated  # noqa: F401

ALPHA, CIRCLED_DOT, PRIVATE = "\u03b1", "\u2a00", "\ue000"


@pytest.fixture(scope="module")
def latin(fontdirs):
    """Measurements with the ASCII-only test family as body face; the fallback chain is
    Fira Math alone (the configuration has none of the fallback families)."""
    texts = ["", "abc", "a" + ALPHA + ALPHA, "a" + CIRCLED_DOT]
    missing = ["a" + ALPHA + "b", "a" + PRIVATE + "b" + PRIVATE + PRIVATE,
               "a \t\n\r\x00\x7f\x85\u00a0\u2003\u3000b", "a" + CIRCLED_DOT + " " + CIRCLED_DOT,
               PRIVATE + ALPHA + CIRCLED_DOT + PRIVATE]
    return run_isolated(f"""
        kc.set_sans_serif(['Kvx Latin'])
        s = kc.Scene(100, 100)
        out['measure'] = [s.measure_text(t, 10) for t in {texts!r}]
        out['missing'] = [s.missing_glyphs(t) for t in {missing!r}]
        out['missing_math'] = s.missing_glyphs('x' + {ALPHA!r} + {CIRCLED_DOT!r}, font='math')
        s.add_text(5, 5, '', 10)
        s.add_text(5, 5, 'a' + {ALPHA!r} + {PRIVATE!r}, 10, (255, 0, 0, 128), 'body-bold')
    """, fontdirs["main"]["conf"])


def test_measure_text_uses_the_selected_face_only(latin):
    letter, notdef = LETTER_ADVANCE / 100, NOTDEF_ADVANCE / 100  # at size 10, 1000 upem
    assert latin["measure"] == [
        0.0,                       # empty string
        3 * letter,
        letter + 2 * notdef,       # alpha is drawn by Fira Math but measured as .notdef
        letter + notdef,
    ]


def test_missing_glyphs(latin):
    assert latin["missing"] == [
        [],                                # the fallback chain covers alpha
        [PRIVATE],                         # uncovered everywhere: listed once
        [],                                # whitespace and controls are never missing
        [CIRCLED_DOT],
        [PRIVATE, CIRCLED_DOT],            # order of first appearance
    ]
    assert latin["missing_math"] == [CIRCLED_DOT]


@pytest.fixture(scope="module")
def metrics(fontdirs):
    return run_isolated(f"""
        s = kc.Scene(100, 100)
        for family in {list(METRIC_FAMILIES)!r}:
            kc.set_sans_serif([family])
            out[family] = [s.font_vmetrics(10), s.text_decorations(size=10.0, font='body')]
    """, fontdirs["main"]["conf"])


@pytest.mark.parametrize("family", list(METRIC_FAMILIES))
def test_vertical_and_decoration_metrics(metrics, family):
    vm, deco = metrics[family]
    assert vm == pytest.approx(METRIC_FAMILIES[family]["vm"], rel=1e-6)
    assert deco == pytest.approx(METRIC_FAMILIES[family]["deco"], rel=1e-6)


@pytest.mark.parametrize("method, args, exc, message", [
    ("add_text", (0, 0, "a", 10, [0, 0, 0, 255]), TypeError, "argument 'color': "),
    ("add_text", (0, 0, "a", 10, (0, 0, 0)), ValueError,
     "expected tuple of length 4, but got tuple of length 3"),
    ("add_text", (0, 0, "a", 10, (0, 0, 0, 256)), OverflowError,
     "out of range integral type conversion attempted"),
    ("add_text", (0, 0, "a", 10, (0, 0, 0, 255), 5), TypeError, "argument 'font': "),
    ("add_text", (0, 0, None, 10), TypeError, "argument 'text': "),
    ("add_text", ("x", 0, "a", 10), TypeError, "argument 'x': "),
    ("measure_text", ("a", "big"), TypeError, "argument 'size': "),
    ("font_vmetrics", (None,), TypeError, "argument 'size': "),
    ("text_decorations", (10, b"body"), TypeError, "argument 'font': "),
    ("missing_glyphs", (3,), TypeError, "argument 'text': "),
    ("measure_text", ("a",), TypeError, "missing 1 required positional argument: 'size'"),
])
def test_argument_errors(method, args, exc, message):
    # Conversion fails before any font is touched, so this runs in-process.
    with pytest.raises(exc) as info:
        getattr(kc.Scene(10, 10), method)(*args)
    assert message in str(info.value)


def test_signatures():
    assert kc.Scene.add_text.__text_signature__ == \
        '($self, x, y, text, size, color=..., font="body")'
    assert kc.Scene.measure_text.__text_signature__ == '($self, text, size, font="body")'
    assert kc.Scene.font_vmetrics.__text_signature__ == '($self, size, font="body")'
    assert kc.Scene.text_decorations.__text_signature__ == '($self, size, font="body")'
    assert kc.Scene.missing_glyphs.__text_signature__ == '($self, text, font="body")'
    assert kc.set_sans_serif.__text_signature__ == "(families)"
    assert kc.body_font_bytes.__text_signature__ == "()"


def test_font_functions_registered_in_index_order():
    order = ["set_sans_serif", "get_sans_serif", "set_mathtext_fontset", "get_mathtext_fontset",
             "resolved_font_name", "resolved_font_variants", "body_font_bytes"]
    names = [n for n in vars(kc) if n in order]
    assert names == order


def test_long_runs_of_invisible_characters_shape_in_linear_time(fontdirs):
    # Runs of default-ignorable characters around and far past the piece length they are
    # shaped in take no width and leave the visible text as it was; 10^5 of them shape in
    # well under the time limit (they took tens of seconds when shaped as one piece).
    invisible = ["\u200d", "\u200c", "\u2060", "\u00ad"]
    counts = [1, 127, 128, 129, 257, 100_000]
    out = run_isolated(f"""
        kc.set_sans_serif(['No Such Family'])  # the embedded body face, which maps them all
        s = kc.Scene(100, 100)
        out['plain'] = s.measure_text('abcd', 12)
        out['widths'] = [[s.measure_text('ab' + ch * n + 'cd', 12) for n in {counts!r}]
                         for ch in {invisible!r}]
        out['alone'] = [[s.measure_text(ch * n, 12) for n in {counts!r}] for ch in {invisible!r}]
    """, fontdirs["main"]["conf"], timeout=20)
    for ch, widths, alone in zip(invisible, out["widths"], out["alone"]):
        assert widths == [pytest.approx(out["plain"], abs=1e-4)] * len(counts), hex(ord(ch))
        assert alone == [0.0] * len(counts), hex(ord(ch))
