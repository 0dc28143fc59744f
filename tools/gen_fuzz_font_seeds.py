"""Writes the seed fonts of the font fuzzer (tests/fuzz/corpus/fonts): small faces of the
family the fuzzer selects, one per outline format the library reads, so that mutations of
them reach every reader of font bytes.

    python tools/gen_fuzz_font_seeds.py

- truetype.ttf: Liberation Sans (glyf outlines) cut to the fuzzer's sample text;
- cff.otf: Fira Math (name-keyed CFF) cut to the same text;
- cff-cid.otf: a CID-keyed CFF face (CIDs apart from glyph ids) built like the PDF tests'.
"""
import sys
from pathlib import Path

from fontTools import subset
from fontTools.ttLib import TTFont

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "tests" / "fuzz" / "corpus" / "fonts"
FAMILY = "Kvx Fuzz Face"  # the family tests/fuzz/fuzz_fonts.py selects
TEXT = "Hamburgefonstiv 0123 \u03b1\u03b2 \u00e9\u00df fi"


def renamed(font):
    for record in font["name"].names:
        if record.nameID in (1, 4, 16):
            record.string = FAMILY
        elif record.nameID == 6:
            record.string = FAMILY.replace(" ", "") + "-Regular"
    return font


def cut(src, dst):
    font = TTFont(str(src))
    options = subset.Options()
    options.name_IDs = ["*"]
    options.layout_features = ["*"]
    sub = subset.Subsetter(options)
    sub.populate(text=TEXT)
    sub.subset(font)
    renamed(font).save(str(dst))


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    cut(ROOT / "fonts" / "LiberationSans-Regular.ttf", OUT / "truetype.ttf")
    cut(ROOT / "fonts" / "FiraMath-Regular.otf", OUT / "cff.otf")
    sys.path.insert(0, str(ROOT / "tests" / "python"))
    import textfonts

    latin = "".join(sorted({c for c in TEXT if c.isascii() and not c.isspace()}))
    textfonts.make_cid_font(OUT / "cff-cid.otf", FAMILY, lambda g, count: 3 * g + 7, chars=latin)
    for path in sorted(OUT.glob("*")):
        print(f"{path.relative_to(ROOT)}: {path.stat().st_size} bytes")


if __name__ == "__main__":
    main()
