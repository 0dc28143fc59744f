"""Generates the compiled-in colormap and palette registry of korvax-color.

Writes two files into korvax-color/data/:
  colormaps.bin  one blob: the 122 distinct 256-entry RGB tables (768 bytes each, in the
                 order of their first name), then the colours of every palette (3 bytes each)
  registry.inc   the name index: one initializer line per colormap name (name, category,
                 table number) and per palette (name, byte offset into the blob, colour count)

The tables come from the published colormaps as the PyPI packages matplotlib (classic maps,
ColorBrewer schemes, berlin/managua/vanimo), colorcet (cet_ maps, Glasbey palettes) and
cmocean (cmo_ maps) distribute them. Entry i samples a colormap at i/255; each channel
(0..1) times 255 is rounded to the nearest integer, halves upwards.

Run once by hand after installing those packages (pip install '.[tools]'):
    python tools/gen_colormaps.py            # write the files
    python tools/gen_colormaps.py --check    # compare the committed files, write nothing
The build itself never needs these packages. The tests import `source_tables` from here to
compare the committed registry with the sources when the packages are installed.
"""
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DATA = ROOT / "korvax-color" / "data"

PERCEPTUAL = "cividis inferno magma plasma viridis"
SEQUENTIAL = (
    "Blues BuGn BuPu GnBu Grays Greens Greys OrRd Oranges PuBu PuBuGn PuRd Purples RdPu Reds "
    "Wistia YlGn YlGnBu YlOrBr YlOrRd afmhot autumn binary bone cool copper gist_gray gist_grey "
    "gist_heat gist_yarg gist_yerg gray grays grey hot pink spring summer winter "
    "cet_bgy cet_bgyw cet_blues cet_bmw cet_bmy cet_dimgray cet_fire cet_gouldian cet_gray "
    "cet_kb cet_kbc cet_kbgyw cet_kg cet_kgy cet_kr "
    "cmo_algae cmo_amp cmo_deep cmo_dense cmo_gray cmo_haline cmo_ice cmo_matter cmo_oxy "
    "cmo_rain cmo_solar cmo_speed cmo_tempo cmo_thermal cmo_turbid"
)
DIVERGING = (
    "BrBG PRGn PiYG PuOr RdBu RdGy RdYlBu RdYlGn Spectral berlin bwr coolwarm managua seismic "
    "vanimo cet_bjy cet_bkr cet_bky cet_bwy cet_coolwarm cet_cwr cet_gwv "
    "cmo_balance cmo_curl cmo_delta cmo_diff cmo_tarn"
)
CYCLIC = "hsv twilight twilight_shifted cet_colorwheel cet_isolum cmo_phase"
MISC = (
    "CMRmap brg cubehelix flag gist_earth gist_ncar gist_rainbow gist_stern gnuplot gnuplot2 "
    "jet nipy_spectral ocean prism rainbow terrain turbo cet_rainbow cet_rainbow4 cmo_topo"
)
# Category names as the C++ enum spells them.
CATEGORIES = [
    ("PerceptuallyUniform", PERCEPTUAL),
    ("Sequential", SEQUENTIAL),
    ("Diverging", DIVERGING),
    ("Cyclic", CYCLIC),
    ("Miscellaneous", MISC),
]
# Names that share one table; the first of each group is the one looked up in the source.
ALIASES = [("Greys", "Grays", "grays"), ("gist_gray", "gist_grey"), ("gist_yarg", "gist_yerg"),
           ("gray", "grey")]

# Qualitative palettes from the classic set, and the six Glasbey sets.
CLASSIC_PALETTES = "Accent Dark2 Paired Pastel1 Pastel2 Set1 Set2 Set3 tab10 tab20 tab20b tab20c"
GLASBEY = "glasbey glasbey_cool glasbey_dark glasbey_hv glasbey_light glasbey_warm"
# Palettes published as plain hex lists (colour-blind safe set and the six statistical sets).
HEX_PALETTES = {
    "okabe_ito": "000000 e69f00 56b4e9 009e73 f0e442 0072b2 d55e00 cc79a7",
    "sns_bright": "023eff ff7c00 1ac938 e8000b 8b2be2 9f4800 f14cc1 a3a3a3 ffc400 00d7ff",
    "sns_colorblind": "0173b2 de8f05 029e73 d55e00 cc78bc ca9161 fbafe4 949494 ece133 56b4e9",
    "sns_dark": "001c7f b1400d 12711c 8c0800 591e71 592f0d a23582 3c3c3c b8850a 006374",
    "sns_deep": "4c72b0 dd8452 55a868 c44e52 8172b3 937860 da8bc3 8c8c8c ccb974 64b5cd",
    "sns_muted": "4878d0 ee854a 6acc64 d65f5f 956cb4 8c613c dc7ec0 797979 d5bb67 82c6e2",
    "sns_pastel": "a1c9f4 ffb482 8de5a1 ff9f9b d0bbff debb9b fab0e4 cfcfcf fffea3 b9f2f0",
}


def categories():
    """name -> category for every registry colormap name."""
    out = {}
    for cat, names in CATEGORIES:
        for n in names.split():
            out[n] = cat
    return out


def to_byte(c):
    """A channel value 0..1 as a byte: times 255, rounded to nearest, halves up."""
    import math
    return max(0, min(255, int(math.floor(float(c) * 255.0 + 0.5))))


def _sample(cmap):
    return [tuple(to_byte(ch) for ch in cmap(i / 255.0)[:3]) for i in range(256)]


def _source_cmap(name):
    if name.startswith("cet_"):
        import colorcet
        return colorcet.cm[name[4:]]
    if name.startswith("cmo_"):
        import cmocean
        return cmocean.cm.cmap_d[name[4:]]
    import matplotlib
    return matplotlib.colormaps[name]


def alias_map():
    """alias -> the name whose table it shares."""
    return {n: group[0] for group in ALIASES for n in group[1:]}


def source_tables():
    """name -> 256 (r, g, b) tuples, sampled from the source packages for every name; an
    alias takes the table of its group's first name (not every alias is registered there)."""
    aliases = alias_map()
    out = {name: _sample(_source_cmap(name)) for name in categories() if name not in aliases}
    for name, canonical in aliases.items():
        out[name] = out[canonical]
    return out


def _hex(h):
    h = h.lstrip("#")
    return (int(h[0:2], 16), int(h[2:4], 16), int(h[4:6], 16))


def source_palettes():
    """name -> list of (r, g, b) tuples for every palette."""
    import colorcet
    import matplotlib
    out = {}
    for name in CLASSIC_PALETTES.split():
        out[name] = [tuple(to_byte(ch) for ch in c[:3]) for c in matplotlib.colormaps[name].colors]
    for name in GLASBEY.split():
        out["cet_" + name] = [_hex(h) for h in colorcet.palette[name]]
    for name, hexes in HEX_PALETTES.items():
        out[name] = [_hex(h) for h in hexes.split()]
    return dict(sorted(out.items(), key=lambda kv: kv[0].encode()))


def build():
    cats = categories()
    names = sorted(cats, key=lambda n: n.encode())
    alias_of = alias_map()
    tables = source_tables()
    blob = bytearray()
    table_no = {}
    index_lines = []
    for n in names:
        key = alias_of.get(n, n)
        if key not in table_no:
            table_no[key] = len(table_no)
            for rgb in tables[key]:
                blob.extend(rgb)
        index_lines.append(f'KX_COLORMAP("{n}", {cats[n]}, {table_no[key]})')
    n_tables = len(table_no)
    palette_lines = []
    for n, colours in source_palettes().items():
        palette_lines.append(f'KX_PALETTE("{n}", {len(blob)}, {len(colours)})')
        for rgb in colours:
            blob.extend(rgb)
    inc = "\n".join([
        "// Colormap and palette index, generated by tools/gen_colormaps.py; do not edit.",
        f"// {len(names)} colormap names, {n_tables} tables of 768 bytes, "
        f"{len(palette_lines)} palettes; {len(blob)} bytes in colormaps.bin.",
        f"#define KX_COLORMAP_TABLES {n_tables}",
        f"#define KX_COLORMAP_BLOB_SIZE {len(blob)}",
        "#ifdef KX_COLORMAP",
        *index_lines,
        "#endif",
        "#ifdef KX_PALETTE",
        *palette_lines,
        "#endif",
        "",
    ])
    return bytes(blob), inc


def main(argv):
    blob, inc = build()
    files = {DATA / "colormaps.bin": blob, DATA / "registry.inc": inc.encode()}
    if "--check" in argv:
        stale = [str(p) for p, data in files.items() if not p.exists() or p.read_bytes() != data]
        print("stale: " + ", ".join(stale) if stale else "up to date")
        return 1 if stale else 0
    DATA.mkdir(parents=True, exist_ok=True)
    for p, data in files.items():
        p.write_bytes(data)
        print(f"wrote {p.relative_to(ROOT)} ({len(data)} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
