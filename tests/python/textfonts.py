"""Small test fonts made with fontTools, private font configurations and isolated runs.

Font state (the host font database, the fallback chain) is built once per process, so every
check that depends on which fonts exist runs in a fresh interpreter whose FONTCONFIG_FILE
names a configuration listing only a test font directory."""
import json
import os
import subprocess
import sys
import textwrap
from pathlib import Path

from fontTools.cffLib import FDArrayIndex, FDSelect, FontDict
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.ttCollection import TTCollection

LETTER_ADVANCE = 600
NOTDEF_ADVANCE = 500
LATIN = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,-"
STIX_MATH = Path(__file__).resolve().parents[2] / "fonts" / "STIXTwoMath-Regular.otf"


def _box(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def make_font(path, family, style="Regular", *, ps_name=None, weight=400, italic=False,
              chars=LATIN,
              upem=1000, hhea=(800, -200, 0), os2=True, post=True, typo=(750, -250, 100),
              win=(900, 300), use_typo=False, underline=(-150, 60), strikeout=(300, 40),
              advance=LETTER_ADVANCE, typographic_family=None):
    """A TrueType font with one box glyph per character. Returns the TTFont (also saved when
    `path` is given)."""
    cps = sorted({ord(c) for c in chars})
    names = [".notdef"] + [f"u{cp:04X}" for cp in cps]
    fb = FontBuilder(upem, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({cp: f"u{cp:04X}" for cp in cps})
    glyphs = {".notdef": _box(50, 0, 450, 700)}
    metrics = {".notdef": (NOTDEF_ADVANCE, 50)}
    for cp in cps:
        n = f"u{cp:04X}"
        if cp == 0x20:
            glyphs[n] = TTGlyphPen(None).glyph()
            metrics[n] = (advance, 0)
        else:
            glyphs[n] = _box(50, 0, 550, 500)
            metrics[n] = (advance, 50)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=hhea[0], descent=hhea[1], lineGap=hhea[2])
    ps = ps_name or (family.replace(" ", "") + "-" + style.replace(" ", ""))
    names = {"familyName": family, "styleName": style, "psName": ps,
             "uniqueFontIdentifier": ps, "fullName": f"{family} {style}"}
    if typographic_family:
        names["typographicFamily"] = typographic_family
        names["typographicSubfamily"] = style
    fb.setupNameTable(names)
    fs = 0
    if italic:
        fs |= 0x01
    if weight >= 700:
        fs |= 0x20
    if not fs:
        fs |= 0x40
    if use_typo:
        fs |= 0x80
    fb.setupOS2(version=4, usWeightClass=weight, fsSelection=fs, sTypoAscender=typo[0],
                sTypoDescender=typo[1], sTypoLineGap=typo[2], usWinAscent=win[0],
                usWinDescent=win[1], yStrikeoutPosition=strikeout[0],
                yStrikeoutSize=strikeout[1])
    fb.setupPost(underlinePosition=underline[0], underlineThickness=underline[1])
    fb.font["head"].macStyle = (1 if weight >= 700 else 0) | (2 if italic else 0)
    if not os2:
        del fb.font["OS/2"]
    if not post:
        del fb.font["post"]
    if path is not None:
        fb.save(str(path))
    return fb.font


def make_cid_font(path, family, cid_of, chars=LATIN):
    """A CID-keyed CFF OpenType font (Top DICT with ROS Adobe-Identity-0, one FDArray entry)
    with STIX Two Math's outlines and advances for `chars`. Glyph g (1 and up, in code point
    order) has CID cid_of(g, glyph count); .notdef is glyph 0 and CID 0. Saved to `path`."""
    src = TTFont(str(STIX_MATH))
    src_cmap, src_glyphs = src.getBestCmap(), src.getGlyphSet()
    cps = sorted({ord(c) for c in chars})
    count = len(cps) + 1
    # fontTools names the glyphs of a CID-keyed font by CID and writes the charset from them.
    names = [".notdef"] + [f"cid{cid_of(g, count):05d}" for g in range(1, count)]
    fb = FontBuilder(src["head"].unitsPerEm, isTTF=False)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({cp: names[i + 1] for i, cp in enumerate(cps)})
    charstrings, metrics = {}, {}
    for name, src_name in zip(names, [".notdef"] + [src_cmap[cp] for cp in cps]):
        glyph = src_glyphs[src_name]
        pen = T2CharStringPen(glyph.width, src_glyphs)
        glyph.draw(pen)
        charstrings[name] = pen.getCharString()
        metrics[name] = (glyph.width, 0)
    ps = family.replace(" ", "") + "-Regular"
    fb.setupCFF(ps, {"FullName": f"{family} Regular"}, charstrings, {})
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=src["hhea"].ascent, descent=src["hhea"].descent)
    fb.setupNameTable({"familyName": family, "styleName": "Regular", "psName": ps})
    fb.setupOS2(sTypoAscender=src["OS/2"].sTypoAscender, sTypoDescender=src["OS/2"].sTypoDescender,
                usWinAscent=src["OS/2"].usWinAscent, usWinDescent=src["OS/2"].usWinDescent)
    fb.setupPost()
    # From name-keyed to CID-keyed: the Private DICT moves into the one font DICT every
    # glyph selects, and the Top DICT gets ROS and a CID count.
    top = fb.font["CFF "].cff.topDictIndex[0]
    fd = FontDict()
    fd.setCFF2(False)
    fd.Private = top.Private
    del top.Private
    top.rawDict.pop("Private", None)
    top.FDArray = FDArrayIndex()
    top.FDArray.append(fd)
    top.FDSelect = FDSelect()
    top.FDSelect.format = 3
    top.FDSelect.gidArray = [0] * count
    top.ROS = ("Adobe", "Identity", 0)
    top.CIDCount = max(cid_of(g, count) for g in range(1, count)) + 1
    top.CharStrings.fdArray, top.CharStrings.fdSelect = top.FDArray, top.FDSelect
    fb.save(str(path))


def make_collection(path, fonts):
    coll = TTCollection()
    coll.fonts = list(fonts)
    coll.save(str(path))


def write_config(root, font_dir):
    """A fontconfig configuration listing only `font_dir`; returns its path."""
    root = Path(root)
    conf = root / f"fonts-{Path(font_dir).name}.conf"
    conf.write_text(textwrap.dedent(f"""\
        <?xml version="1.0"?>
        <!DOCTYPE fontconfig SYSTEM "fonts.dtd">
        <fontconfig>
          <dir>{font_dir}</dir>
          <cachedir>{root / 'fc-cache'}</cachedir>
        </fontconfig>
        """))
    return conf


def run_isolated(code, conf, env=None, timeout=120):
    """Runs `code` in a fresh interpreter with FONTCONFIG_FILE=conf before any font call. The
    code has `kc` (the module) and `out` (a dict) in scope; returns `out` as parsed JSON."""
    script = ("import json, _korvax_core as kc\nout = {}\n" + textwrap.dedent(code) +
              "\nprint(json.dumps(out))\n")
    full_env = dict(os.environ)
    full_env.pop("FONTCONFIG_PATH", None)
    full_env["FONTCONFIG_FILE"] = str(conf)
    full_env.update(env or {})
    proc = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          env=full_env, timeout=timeout)
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout.strip().splitlines()[-1])


def metrics_from_file(path):
    """(units per em, hhea ascender) straight from a font file, for cross-checks."""
    f = TTFont(str(path))
    return f["head"].unitsPerEm, f["hhea"].ascent


# Expected (ascent, descent, line gap) and (underline offset, thickness, strikeout offset,
# thickness) at size 10 for the metric test families (1000 units per em).
METRIC_FAMILIES = {
    "Kvx Plain Metrics": dict(kw={}, vm=(8.0, 2.0, 0.0), deco=(1.5, 0.6, -3.0, 0.4)),
    "Kvx No Post": dict(kw={"post": False}, vm=(8.0, 2.0, 0.0), deco=(1.0, 0.5, -3.0, 0.4)),
    "Kvx No OS2": dict(kw={"os2": False}, vm=(8.0, 2.0, 0.0), deco=(1.5, 0.6, -2.5, 0.5)),
    "Kvx Typo": dict(kw={"use_typo": True}, vm=(7.5, 2.5, 1.0), deco=(1.5, 0.6, -3.0, 0.4)),
    "Kvx Zero Hhea": dict(kw={"hhea": (0, 0, 50)}, vm=(7.5, 2.5, 1.0), deco=(1.5, 0.6, -3.0, 0.4)),
    "Kvx Zero All": dict(kw={"hhea": (0, 0, 50), "typo": (0, 0, 100)}, vm=(9.0, 3.0, 0.0),
                         deco=(1.5, 0.6, -3.0, 0.4)),
}


# Regular, bold and italic only: a bold italic request falls back to the italic face (style
# is matched before weight).
DUO_FACES = {
    "Regular": dict(advance=600),
    "Bold": dict(weight=700, advance=700),
    "Italic": dict(italic=True, advance=650),
}


def build_font_dirs(root):
    """Test font directories and their configurations: `main` (the chosen test faces),
    `arial` (a family named Arial), `empty`, and `home` (a HOME with .fonts for the
    directory scan). Returns a dict of name -> dict(dir=..., conf=...)."""
    root = Path(root)
    out = {}
    for name in ("main", "arial", "empty"):
        d = root / name
        d.mkdir(parents=True, exist_ok=True)
        out[name] = {"dir": d, "conf": write_config(root, d)}
    main = out["main"]["dir"]
    make_font(main / "KvxUpright-Regular.ttf", "Kvx Upright")
    # Each face has its own advance so measurements show which face a selector reached.
    for style, kw in DUO_FACES.items():
        make_font(main / f"KvxDuo-{style}.ttf", "Kvx Duo", style, **kw)
    make_font(main / "KvxLatin-Regular.ttf", "Kvx Latin")
    # A heavy face listed under its own legacy family and, first, its typographic family.
    make_font(main / "KvxQuad-Black.ttf", "Kvx Quad Black", "Regular", weight=900,
              ps_name="KvxQuad-Black", typographic_family="Kvx Quad")
    make_collection(main / "KvxColl.ttc", [make_font(None, "Kvx Coll Alpha"),
                                           make_font(None, "Kvx Coll Beta")])
    # A WOFF file: listed by the font configuration, but not a face the shaper can read.
    woff = make_font(None, "Kvx Woff")
    woff.flavor = "woff"
    woff.save(str(main / "KvxWoff-Regular.woff"))
    for family, params in METRIC_FAMILIES.items():
        make_font(main / (family.replace(" ", "") + ".ttf"), family, **params["kw"])
    make_font(out["arial"]["dir"] / "FakeArial.ttf", "Arial", ps_name="ArialMT")
    home = root / "home"
    (home / ".fonts").mkdir(parents=True, exist_ok=True)
    make_font(home / ".fonts" / "KvxHome-Regular.ttf", "Kvx Home")
    out["home"] = {"dir": home, "conf": root / "no-such-fonts.conf"}
    return out


try:
    import pytest

    @pytest.fixture(scope="session")
    def fontdirs(tmp_path_factory):
        return build_font_dirs(tmp_path_factory.mktemp("kvx-fonts"))
except ImportError:  # used outside pytest
    pass
