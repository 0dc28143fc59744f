"""Font registry: preferred families, body-face resolution against a private font
configuration, the math font set, the fallback chain and concurrent use."""
from pathlib import Path

import pytest

from textfonts import fontdirs, run_isolated  # noqa: F401  (fixture)

ROOT = Path(__file__).resolve().parents[2]
DEFAULT = ["Arial", "Helvetica", "Liberation Sans"]
VIA_DB = ["LiberationSans", "LiberationSans-Bold", "LiberationSans-Italic", "LiberationSans-BoldItalic"]
DIRECT = ["LiberationSans-Regular", "LiberationSans-Bold", "LiberationSans-Italic",
          "LiberationSans-BoldItalic"]


def test_preferred_list_default_set_and_restore(fontdirs):
    out = run_isolated("""
        out['initial'] = kc.get_sans_serif()
        kc.set_sans_serif([' Kvx Upright ', 'b', 'b', ''])
        out['set'] = kc.get_sans_serif()
        kc.set_sans_serif(())
        out['restored'] = kc.get_sans_serif()
    """, fontdirs["empty"]["conf"])
    assert out["initial"] == DEFAULT
    assert out["set"] == [" Kvx Upright ", "b", "b", ""]  # stored unchanged
    assert out["restored"] == DEFAULT


@pytest.mark.parametrize("config, families, name, variants", [
    # Nothing preferred is installed: "Liberation Sans" is found among the embedded faces.
    ("empty", None, "Liberation Sans", VIA_DB),
    # Only a missing family: the direct embedded fallback.
    ("empty", ["No Such Family"], "Liberation Sans", DIRECT),
    ("main", ["Kvx Upright"], "Kvx Upright", ["KvxUpright-Regular"] * 4),
    # Family names are compared byte for byte.
    ("main", ["kvx upright"], "Liberation Sans", DIRECT),
    ("main", ["No Such Family", "Kvx Duo", "Kvx Upright"], "Kvx Duo",
     ["KvxDuo-Regular", "KvxDuo-Bold", "KvxDuo-Italic", "KvxDuo-Italic"]),
    # A face found under its second family name reports its first; a heavy-only family
    # answers every weight.
    ("main", ["Kvx Quad Black"], "Kvx Quad", ["KvxQuad-Black"] * 4),
    ("main", ["Kvx Quad"], "Kvx Quad", ["KvxQuad-Black"] * 4),
    # The second face of a collection.
    ("main", ["Kvx Coll Beta"], "Kvx Coll Beta", ["KvxCollBeta-Regular"] * 4),
    # A face whose bytes do not parse as a font moves resolution on.
    ("main", ["Kvx Woff"], "Liberation Sans", DIRECT),
    ("main", ["Kvx Woff", "Kvx Upright"], "Kvx Upright", ["KvxUpright-Regular"] * 4),
    ("arial", None, "Arial", ["ArialMT"] * 4),
    ("arial", ["arial"], "Liberation Sans", DIRECT),
])
def test_body_resolution(fontdirs, config, families, name, variants):
    out = run_isolated(f"""
        if {families!r} is not None:
            kc.set_sans_serif({families!r})
        out['name'] = kc.resolved_font_name()
        out['variants'] = kc.resolved_font_variants()
    """, fontdirs[config]["conf"])
    assert out["name"] == name
    assert out["variants"] == [list(p) for p in zip(
        ["body", "body-bold", "body-italic", "body-bolditalic"], variants)]


def test_directory_scan_without_configuration(fontdirs):
    home = fontdirs["home"]
    out = run_isolated("""
        kc.set_sans_serif(['Kvx Home'])
        out['name'] = kc.resolved_font_name()
        out['variants'] = [v for _, v in kc.resolved_font_variants()]
    """, home["conf"], env={"HOME": str(home["dir"])})
    assert out == {"name": "Kvx Home", "variants": ["KvxHome-Regular"] * 4}


@pytest.mark.parametrize("config, families, expected_file", [
    ("empty", None, ROOT / "fonts" / "LiberationSans-Regular.ttf"),
    ("empty", ["No Such Family"], ROOT / "fonts" / "LiberationSans-Regular.ttf"),
    ("main", ["Kvx Coll Beta"], "main/KvxColl.ttc"),  # the whole collection file
])
def test_body_font_bytes(fontdirs, config, families, expected_file):
    out = run_isolated(f"""
        if {families!r} is not None:
            kc.set_sans_serif({families!r})
        out['hex'] = kc.body_font_bytes().hex()
    """, fontdirs[config]["conf"])
    path = Path(expected_file)
    if not path.is_absolute():
        path = fontdirs["main"]["dir"].parent / path
    assert bytes.fromhex(out["hex"]) == path.read_bytes()


def test_set_sans_serif_refuses_bad_arguments_and_changes_nothing(fontdirs):
    out = run_isolated("""
        kc.set_sans_serif(['Kvx Upright'])
        kc.resolved_font_name()
        out['errors'] = []
        for bad in ('Arial', ['Arial', 3], 5, None):
            try:
                kc.set_sans_serif(bad)
                out['errors'].append(None)
            except TypeError as e:
                out['errors'].append(str(e))
        out['list'] = kc.get_sans_serif()
        out['name'] = kc.resolved_font_name()
    """, fontdirs["main"]["conf"])
    assert out["errors"][0] == "argument 'families': Can't extract `str` to `Vec`"
    assert all(e and e.startswith("argument 'families': ") for e in out["errors"])
    assert out["list"] == ["Kvx Upright"]
    assert out["name"] == "Kvx Upright"


@pytest.mark.parametrize("name, message", [
    ("STIX", "unknown mathtext fontset \"STIX\"; expected 'sans' or 'stix'"),
    ("", "unknown mathtext fontset \"\"; expected 'sans' or 'stix'"),
    ('a"b\\c\n\x01', "unknown mathtext fontset \"a\\\"b\\\\c\\n\\u{1}\"; expected 'sans' or 'stix'"),
])
def test_mathtext_fontset_rejects_other_names(fontdirs, name, message):
    out = run_isolated(f"""
        out['before'] = kc.get_mathtext_fontset()
        try:
            kc.set_mathtext_fontset({name!r})
        except ValueError as e:
            out['message'] = str(e)
        out['after'] = kc.get_mathtext_fontset()
        kc.set_mathtext_fontset('stix')
        out['stix'] = kc.get_mathtext_fontset()
        kc.set_mathtext_fontset('sans')
        out['sans'] = kc.get_mathtext_fontset()
    """, fontdirs["empty"]["conf"])
    assert out == {"before": "sans", "message": message, "after": "sans", "stix": "stix",
                   "sans": "sans"}


def test_font_selectors(fontdirs):
    from fontTools.ttLib import TTFont

    def x_advance(file):
        f = TTFont(str(ROOT / "fonts" / file))
        return f["hmtx"][f.getBestCmap()[ord("x")]][0] * 1000 / f["head"].unitsPerEm

    selectors = ["body", "", "unknown", "Body", "BOLD", "bold", "body-bold", "italic", "oblique",
                 "body-italic", "body-bolditalic", "bold oblique"]
    out = run_isolated(f"""
        kc.set_sans_serif(['Kvx Duo'])
        s = kc.Scene(10, 10)
        out['body'] = {{k: s.measure_text('a', 1000, font=k) for k in {selectors!r}}}
        out['math_sans'] = s.measure_text('x', 1000, font='math')
        kc.set_mathtext_fontset('stix')
        out['math_stix'] = s.measure_text('x', 1000, font='math')
    """, fontdirs["main"]["conf"])
    regular, bold, italic = 600, 700, 650  # the Kvx Duo faces; no bold italic face
    assert out["body"] == {"body": regular, "": regular, "unknown": regular, "Body": regular,
                           "BOLD": regular, "bold": bold, "body-bold": bold, "italic": italic,
                           "oblique": italic, "body-italic": italic, "body-bolditalic": italic,
                           "bold oblique": italic}
    assert out["math_sans"] == pytest.approx(x_advance("FiraMath-Regular.otf"))
    assert out["math_stix"] == pytest.approx(x_advance("STIXTwoMath-Regular.otf"))


@pytest.mark.parametrize("switch_first, circled_dot_missing", [
    (True, []),         # chain built under "stix": STIX Two Math heads it and covers U+2A00
    (False, ["\u2a00"]),  # chain built under "sans" keeps Fira Math, which lacks it
])
def test_fallback_chain_head_fixed_at_first_use(fontdirs, switch_first, circled_dot_missing):
    out = run_isolated(f"""
        s = kc.Scene(10, 10)
        if {switch_first}:
            kc.set_mathtext_fontset('stix')
        else:
            s.missing_glyphs('a')
            kc.set_mathtext_fontset('stix')
        out['missing'] = s.missing_glyphs('a\\u2a00')
    """, fontdirs["empty"]["conf"])
    assert out["missing"] == circled_dot_missing


def test_concurrent_text_calls_and_family_switches(fontdirs):
    out = run_isolated("""
        import threading
        lists = [['Kvx Upright'], ['Kvx Duo'], [], ['No Such Family'], ['Kvx Coll Beta']]
        errors = []
        def work(seed):
            try:
                s = kc.Scene(100, 100)
                for i in range(150):
                    k = (seed + i) % 7
                    if k == 0:
                        kc.set_sans_serif(lists[(seed * 3 + i) % len(lists)])
                    elif k == 1:
                        s.add_text(1, 2, 'Hello \\u03b1\\u2a00', 12, font='body-bold')
                    elif k == 2:
                        s.measure_text('Hello', 12, font='body-italic')
                    elif k == 3:
                        s.font_vmetrics(10)
                        s.text_decorations(10, font='body-bolditalic')
                    elif k == 4:
                        s.missing_glyphs('a\\u2a00')
                    elif k == 5:
                        kc.resolved_font_variants()
                        kc.body_font_bytes()
                    else:
                        kc.set_mathtext_fontset('stix' if i % 2 else 'sans')
                        kc.get_sans_serif()
            except Exception as e:  # reported to the parent
                errors.append(repr(e))
        threads = [threading.Thread(target=work, args=(n,)) for n in range(6)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        kc.set_sans_serif(['Kvx Upright'])
        out['errors'] = errors
        out['name'] = kc.resolved_font_name()
    """, fontdirs["main"]["conf"], timeout=300)
    assert out == {"errors": [], "name": "Kvx Upright"}


@pytest.mark.parametrize("name", ["get_sans_serif", "get_mathtext_fontset", "resolved_font_name",
                                  "resolved_font_variants", "body_font_bytes"])
@pytest.mark.parametrize("args, kwargs, message", [
    ((1,), {}, "() takes 0 positional arguments but 1 was given"),
    ((), {"x": 1}, "() got an unexpected keyword argument 'x'"),
])
def test_functions_without_arguments_refuse_any(name, args, kwargs, message):
    # Argument parsing fails before any font is touched, so this runs in-process.
    import _korvax_core as kc
    with pytest.raises(TypeError) as info:
        getattr(kc, name)(*args, **kwargs)
    assert str(info.value) == name + message
