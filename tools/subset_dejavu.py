"""Makes fonts/DejaVuSans-Subset.ttf, the embedded math symbol font, from the full DejaVu Sans.

The subset maps exactly the code points in RANGES. Positioning, substitution and glyph
definition tables and the hinting tables are kept; the character map ends up with one
Unicode BMP and one Windows Unicode BMP subtable of identical content.

    python tools/subset_dejavu.py /path/to/DejaVuSans.ttf [fonts/DejaVuSans-Subset.ttf]
"""
import sys
from pathlib import Path

from fontTools import subset
from fontTools.ttLib import TTFont

# Inclusive code point ranges the symbol font covers.
RANGES = [
    (0x00AC, 0x00AC), (0x00B0, 0x00B1), (0x00B7, 0x00B7), (0x00D7, 0x00D7), (0x00F7, 0x00F7),
    (0x2000, 0x2064), (0x206A, 0x206F), (0x2100, 0x2109), (0x210B, 0x2149), (0x214B, 0x214B),
    (0x214E, 0x214E), (0x2190, 0x2311), (0x2318, 0x2319), (0x231C, 0x2321), (0x2324, 0x2328),
    (0x232B, 0x232C), (0x2373, 0x2375), (0x237A, 0x237A), (0x237D, 0x237D), (0x2387, 0x2387),
    (0x2394, 0x2394), (0x239B, 0x23AE), (0x23CE, 0x23CF), (0x23E3, 0x23E3), (0x23E5, 0x23E5),
    (0x23E8, 0x23E8), (0x25A0, 0x25FF), (0x2660, 0x266F), (0x27C5, 0x27C6), (0x27E0, 0x27E0),
    (0x27E6, 0x27EB), (0x27F0, 0x27FF), (0x2906, 0x2907), (0x290A, 0x290B), (0x2940, 0x2941),
    (0x2A00, 0x2A02), (0x2A0C, 0x2A1C), (0x2A2F, 0x2A2F), (0x2A6A, 0x2A6B), (0x2A7D, 0x2AA0),
    (0x2AAE, 0x2ABA), (0x2AF9, 0x2AFA),
]
EXPECTED_COUNT = 838


def code_points():
    return [cp for lo, hi in RANGES for cp in range(lo, hi + 1)]


def make_subset(src, dst):
    wanted = code_points()
    if len(wanted) != EXPECTED_COUNT:
        raise SystemExit(f"range table lists {len(wanted)} code points, expected {EXPECTED_COUNT}")
    font = TTFont(src)
    have = font.getBestCmap()
    absent = [cp for cp in wanted if cp not in have]
    if absent:
        raise SystemExit("source font lacks " + ", ".join(f"U+{cp:04X}" for cp in absent[:10]))

    opts = subset.Options()
    opts.layout_features = ["*"]
    opts.layout_scripts = ["*"]
    opts.name_IDs = ["*"]
    opts.name_languages = ["*"]
    opts.name_legacy = True
    opts.notdef_glyph = True
    opts.notdef_outline = True
    opts.hinting = True
    opts.legacy_kern = True
    opts.glyph_names = True
    opts.drop_tables = [t for t in opts.drop_tables if t not in ("GSUB", "GPOS", "GDEF")]
    sub = subset.Subsetter(opts)
    sub.populate(unicodes=wanted)
    sub.subset(font)

    # Exactly two format 4 subtables with the same mapping: Unicode BMP and Windows BMP.
    cmap = font["cmap"]
    mapping = {cp: g for cp, g in font.getBestCmap().items() if cp in set(wanted)}
    template = next(t for t in cmap.tables if t.format == 4)
    tables = []
    for platform, encoding in ((0, 3), (3, 1)):
        t = type(template)(4)
        t.platformID, t.platEncID, t.language = platform, encoding, 0
        t.cmap = dict(mapping)
        tables.append(t)
    cmap.tables = tables

    missing = sorted(set(wanted) - set(mapping))
    extra = sorted(set(font.getBestCmap()) - set(wanted))
    if missing or extra:
        raise SystemExit(f"subset coverage is wrong: {len(missing)} missing, {len(extra)} extra")
    for tag in ("GSUB", "GPOS", "GDEF", "fpgm", "prep", "cvt "):
        if tag in TTFont(src) and tag not in font:
            raise SystemExit(f"subset lost the {tag} table")
    font.save(dst)
    check = TTFont(dst)
    print(f"{dst}: {Path(dst).stat().st_size} bytes, {len(check.getGlyphOrder())} glyphs, "
          f"{len(check.getBestCmap())} code points, tables {' '.join(sorted(check.keys()))}")


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__)
    root = Path(__file__).resolve().parent.parent
    make_subset(sys.argv[1], sys.argv[2] if len(sys.argv) == 3 else root / "fonts" / "DejaVuSans-Subset.ttf")
