"""Mutated TrueType and CFF font files met as host fonts: each input overwrites a font file
that a private font configuration lists under one family, which is then selected as the
body face, so every read of the bytes (resolution, shaping, metrics, outlines, PDF subsetting and SVG
embedding) sees them."""
import os
import sys
import tempfile
from pathlib import Path

import atheris

HERE = Path(__file__).resolve().parent
WORK = Path(tempfile.mkdtemp(prefix="kvx-fuzz-fonts-"))
FONT = WORK / "fonts" / "fuzz.ttf"
FAMILY = "Kvx Fuzz Face"


def set_up_fonts():
    """A font directory with one valid face renamed to FAMILY, and a configuration naming it,
    in place before the module first asks for fonts."""
    from fontTools.ttLib import TTFont

    FONT.parent.mkdir(parents=True)
    seed = TTFont(str(HERE.parent.parent / "fonts" / "LiberationSans-Regular.ttf"))
    for record in seed["name"].names:
        if record.nameID in (1, 4, 16):
            record.string = FAMILY
    seed.save(str(FONT))
    conf = WORK / "fonts.conf"
    conf.write_text(f"""<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>{FONT.parent}</dir><cachedir>{WORK / 'cache'}</cachedir></fontconfig>
""")
    os.environ.pop("FONTCONFIG_PATH", None)
    os.environ["FONTCONFIG_FILE"] = str(conf)


set_up_fonts()

with atheris.instrument_imports():
    import fuzzlib
    import _korvax_core as kc

from fuzzlib import run_guarded

SAMPLE = "Hamburgefonstiv 0123 \u03b1\u03b2 \u00e9\u00df fi \u200d"


def test_one_input(data):
    FONT.write_bytes(data)
    kc.set_sans_serif([FAMILY])  # drops the resolved faces: the next call reads the file again
    s = kc.Scene(60, 30)
    run_guarded(kc.resolved_font_name)
    run_guarded(s.measure_text, SAMPLE, 12)
    run_guarded(s.missing_glyphs, SAMPLE)
    run_guarded(s.font_vmetrics, 12)
    run_guarded(s.text_decorations, 12)
    run_guarded(s.add_text, 2, 20, SAMPLE, 12)
    run_guarded(s.to_png, dpi=72.0)
    # The vector exports read the bytes again: subsetting, CFF charsets, whole-font embedding.
    run_guarded(s.to_pdf)
    run_guarded(s.to_svg)


if __name__ == "__main__":
    atheris.Setup(sys.argv, test_one_input)
    atheris.Fuzz()
