"""Colormap and palette registry, RGBA lookup tables and value-to-colour mapping."""
import importlib.util
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import pytest

import _korvax_core as kc

NAN = float("nan")
CATEGORIES = ["perceptually_uniform", "sequential", "diverging", "cyclic", "miscellaneous"]


# ---- listings -----------------------------------------------------------------------

def test_list_colormaps_all_in_byte_order():
    names = kc.list_colormaps()
    assert len(names) == 127 == len(set(names))
    assert names[:5] == ["Blues", "BrBG", "BuGn", "BuPu", "CMRmap"]
    assert names[-3:] == ["vanimo", "viridis", "winter"]
    assert names == sorted(names, key=str.encode)
    assert kc.list_colormaps(None) == names


def test_categories_partition_the_registry():
    per = {c: kc.list_colormaps(c) for c in CATEGORIES}
    assert [len(per[c]) for c in CATEGORIES] == [5, 69, 27, 6, 20]
    assert sorted(sum(per.values(), []), key=str.encode) == kc.list_colormaps()
    assert per["perceptually_uniform"] == ["cividis", "inferno", "magma", "plasma", "viridis"]
    assert per["cyclic"] == ["cet_colorwheel", "cet_isolum", "cmo_phase", "hsv", "twilight",
                             "twilight_shifted"]
    for c in CATEGORIES:
        assert per[c] == sorted(per[c], key=str.encode)


@pytest.mark.parametrize("category", ["Cyclic", "unknown", "", "cyclic "])
def test_unknown_category_is_empty(category):
    assert kc.list_colormaps(category) == []


# ---- tables -------------------------------------------------------------------------

@pytest.mark.parametrize("name, first, mid, last", [
    ("viridis", (68, 1, 84), (33, 145, 140), (253, 231, 37)),
    ("cividis", (0, 34, 78), (125, 124, 120), (254, 232, 56)),
    ("inferno", (0, 0, 4), (188, 55, 84), (252, 255, 164)),
    ("magma", (0, 0, 4), (183, 55, 121), (252, 253, 191)),
    ("plasma", (13, 8, 135), (204, 71, 120), (240, 249, 33)),
    ("turbo", (48, 18, 59), (164, 252, 60), (122, 4, 3)),
    ("coolwarm", (59, 76, 192), (221, 220, 220), (180, 4, 38)),
    ("hot", (11, 0, 0), (255, 92, 0), (255, 255, 255)),
    ("Blues", (247, 251, 255), (106, 174, 214), (8, 48, 107)),
    ("twilight", (226, 217, 226), (48, 20, 55), (226, 217, 226)),
    ("jet", (0, 0, 128), None, (128, 0, 0)),
    ("twilight_shifted", (48, 20, 55), None, None),
])
def test_telling_rows(name, first, mid, last):
    t = kc.colormap_table(name)
    for i, want in ((0, first), (128, mid), (255, last)):
        if want is not None:
            assert t[i] == want


@pytest.mark.parametrize("name, rule", [
    ("gray", lambda i: (i, i, i)),
    ("grey", lambda i: (i, i, i)),
    ("binary", lambda i: (255 - i,) * 3),
    ("gist_yarg", lambda i: (255 - i,) * 3),
    ("cool", lambda i: (i, 255 - i, 255)),
    ("spring", lambda i: (255, i, 255 - i)),
    ("autumn", lambda i: (255, i, 0)),
])
def test_linear_maps_are_exact(name, rule):
    assert kc.colormap_table(name) == [rule(i) for i in range(256)]


@pytest.mark.parametrize("group", [("Grays", "Greys", "grays"), ("gist_gray", "gist_grey"),
                                   ("gist_yarg", "gist_yerg"), ("gray", "grey")])
def test_aliases_share_a_table(group):
    tables = [kc.colormap_table(n) for n in group]
    assert all(t == tables[0] for t in tables)


def test_every_table_is_256_bytes_and_reverses():
    for name in kc.list_colormaps():
        t = kc.colormap_table(name)
        assert len(t) == 256
        assert all(len(c) == 3 and all(type(v) is int and 0 <= v <= 255 for v in c) for c in t)
        assert kc.colormap_table(name + "_r") == t[::-1]


@pytest.mark.parametrize("name", ["Viridis", "_r", "viridis_r_r", "", "r", "viridis_", "nope_r"])
def test_unknown_names_give_none(name):
    assert kc.colormap_table(name) is None


def test_reversed_name_and_argument_errors():
    t = kc.colormap_table("viridis_r")
    assert t[0] == (253, 231, 37) and t[-1] == (68, 1, 84)
    with pytest.raises(TypeError, match="argument 'name': "):
        kc.colormap_table(b"viridis")
    with pytest.raises(TypeError, match="argument 'category': "):
        kc.list_colormaps(3)


# ---- palettes -----------------------------------------------------------------------

PALETTES = {
    "Accent": "7fc97f beaed4 fdc086 ffff99 386cb0 f0027f bf5b17 666666",
    "Dark2": "1b9e77 d95f02 7570b3 e7298a 66a61e e6ab02 a6761d 666666",
    "Paired": "a6cee3 1f78b4 b2df8a 33a02c fb9a99 e31a1c fdbf6f ff7f00 cab2d6 6a3d9a ffff99 b15928",
    "Pastel1": "fbb4ae b3cde3 ccebc5 decbe4 fed9a6 ffffcc e5d8bd fddaec f2f2f2",
    "Pastel2": "b3e2cd fdcdac cbd5e8 f4cae4 e6f5c9 fff2ae f1e2cc cccccc",
    "Set1": "e41a1c 377eb8 4daf4a 984ea3 ff7f00 ffff33 a65628 f781bf 999999",
    "Set2": "66c2a5 fc8d62 8da0cb e78ac3 a6d854 ffd92f e5c494 b3b3b3",
    "Set3": "8dd3c7 ffffb3 bebada fb8072 80b1d3 fdb462 b3de69 fccde5 d9d9d9 bc80bd ccebc5 ffed6f",
    "okabe_ito": "000000 e69f00 56b4e9 009e73 f0e442 0072b2 d55e00 cc79a7",
    "sns_bright": "023eff ff7c00 1ac938 e8000b 8b2be2 9f4800 f14cc1 a3a3a3 ffc400 00d7ff",
    "sns_colorblind": "0173b2 de8f05 029e73 d55e00 cc78bc ca9161 fbafe4 949494 ece133 56b4e9",
    "sns_dark": "001c7f b1400d 12711c 8c0800 591e71 592f0d a23582 3c3c3c b8850a 006374",
    "sns_deep": "4c72b0 dd8452 55a868 c44e52 8172b3 937860 da8bc3 8c8c8c ccb974 64b5cd",
    "sns_muted": "4878d0 ee854a 6acc64 d65f5f 956cb4 8c613c dc7ec0 797979 d5bb67 82c6e2",
    "sns_pastel": "a1c9f4 ffb482 8de5a1 ff9f9b d0bbff debb9b fab0e4 cfcfcf fffea3 b9f2f0",
    "tab10": "1f77b4 ff7f0e 2ca02c d62728 9467bd 8c564b e377c2 7f7f7f bcbd22 17becf",
    "tab20": "1f77b4 aec7e8 ff7f0e ffbb78 2ca02c 98df8a d62728 ff9896 9467bd c5b0d5 8c564b "
             "c49c94 e377c2 f7b6d2 7f7f7f c7c7c7 bcbd22 dbdb8d 17becf 9edae5",
    "tab20b": "393b79 5254a3 6b6ecf 9c9ede 637939 8ca252 b5cf6b cedb9c 8c6d31 bd9e39 e7ba52 "
              "e7cb94 843c39 ad494a d6616b e7969c 7b4173 a55194 ce6dbd de9ed6",
    "tab20c": "3182bd 6baed6 9ecae1 c6dbef e6550d fd8d3c fdae6b fdd0a2 31a354 74c476 a1d99b "
              "c7e9c0 756bb1 9e9ac8 bcbddc dadaeb 636363 969696 bdbdbd d9d9d9",
}
GLASBEY = {
    "cet_glasbey": ("d60000 8c3bff 018700 00acc6", "2f3da8"),
    "cet_glasbey_cool": ("0c69ff 08954d 00cae4 49ff90", "3f8795"),
    "cet_glasbey_dark": ("d60000 8c3bff 018700 00acc6", "dbafc8"),
    "cet_glasbey_hv": ("2fa1da fb4f2f e4ae38 6d904f", "a88936"),
    "cet_glasbey_light": ("d60000 018700 b500ff 05acc6", "ddd3a5"),
    "cet_glasbey_warm": ("d60000 ff62f7 ac9c00 740070", "cd596b"),
}


def hexes(text):
    return [tuple(int(h[i:i + 2], 16) for i in (0, 2, 4)) for h in text.split()]


def test_list_palettes_in_registry_order():
    assert kc.list_palettes() == ["Accent", "Dark2", "Paired", "Pastel1", "Pastel2", "Set1",
                                  "Set2", "Set3", *GLASBEY, "okabe_ito", "sns_bright",
                                  "sns_colorblind", "sns_dark", "sns_deep", "sns_muted",
                                  "sns_pastel", "tab10", "tab20", "tab20b", "tab20c"]


@pytest.mark.parametrize("name", sorted(PALETTES))
def test_small_palettes(name):
    assert kc.categorical_palette(name) == hexes(PALETTES[name])


@pytest.mark.parametrize("name", sorted(GLASBEY))
def test_glasbey_palettes(name):
    p = kc.categorical_palette(name)
    first, last = GLASBEY[name]
    assert len(p) == 256 and p[:4] == hexes(first) and p[-1] == hexes(last)[0]


@pytest.mark.parametrize("name", ["tab10_r", "Tab10", "viridis", ""])
def test_unknown_palettes_give_none(name):
    assert kc.categorical_palette(name) is None


def test_palette_is_a_fresh_copy():
    p = kc.categorical_palette("tab10")
    p.clear()
    assert len(kc.categorical_palette("tab10")) == 10


# ---- registry against its sources ---------------------------------------------------

@pytest.fixture(scope="module")
def generator():
    for mod in ("matplotlib", "colorcet", "cmocean"):
        pytest.importorskip(mod)
    path = Path(__file__).resolve().parents[2] / "tools" / "gen_colormaps.py"
    module_spec = importlib.util.spec_from_file_location("gen_colormaps", path)
    mod = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(mod)
    return mod


def test_every_table_equals_its_source(generator):
    source = generator.source_tables()
    assert sorted(source, key=str.encode) == kc.list_colormaps()
    for name, table in source.items():
        assert kc.colormap_table(name) == table, name


def test_every_palette_equals_its_source(generator):
    source = generator.source_palettes()
    assert list(source) == kc.list_palettes()
    for name, colours in source.items():
        assert kc.categorical_palette(name) == colours, name


# ---- RGBA lookup tables -------------------------------------------------------------

@pytest.mark.parametrize("alpha, byte", [(0.5, 128), (1.0, 255), (2.0, 255), (0.0, 0),
                                         (-1.0, 0), (NAN, 0), (float("inf"), 255),
                                         (0.499 / 255, 0), (0.5 / 255, 1)])
def test_lut_alpha(alpha, byte):
    table = kc.colormap_table("viridis")
    lut = kc.colormap_rgba_lut(table, alpha)
    assert type(lut) is bytes and len(lut) == 1024
    assert lut[3::4] == bytes([byte]) * 256
    assert [tuple(lut[4 * i:4 * i + 3]) for i in range(256)] == table


@pytest.mark.parametrize("n", [0, 1, 255, 257])
def test_lut_needs_exactly_256_entries(n):
    with pytest.raises(ValueError, match="^colormap_rgba_lut needs exactly 256 entries$"):
        kc.colormap_rgba_lut([(1, 2, 3)] * n, 1.0)


def test_lut_table_conversion_errors():
    with pytest.raises(TypeError, match="argument 'table': "):
        kc.colormap_rgba_lut("abc", 1.0)
    with pytest.raises(TypeError, match="argument 'table': "):
        kc.colormap_rgba_lut([[1, 2, 3]] * 256, 1.0)
    with pytest.raises(OverflowError):
        kc.colormap_rgba_lut([(1, 2, 300)] * 256, 1.0)
    assert kc.colormap_rgba_lut(tuple([(1, 2, 3)] * 256), 1.0)[:4] == bytes([1, 2, 3, 255])


# ---- map_colors ---------------------------------------------------------------------

@pytest.fixture(scope="module")
def lut():
    """Entry i is (i, 255 - i, i // 2, 200): every entry distinct."""
    return bytes(v for i in range(256) for v in (i, 255 - i, i // 2, 200))


def entry(lut, i):
    return tuple(lut[4 * i:4 * i + 4])


@pytest.mark.parametrize("norm, vmin, vmax, value, index", [
    ("linear", 0, 1, 0.0, 0), ("linear", 0, 1, 1.0, 255), ("linear", 0, 1, 0.5, 128),
    ("linear", 0, 1, 2.0, 255), ("linear", 0, 1, -1.0, 0), ("linear", 0, 1, NAN, None),
    ("linear", 0, 1, float("inf"), None), ("linear", 0, 1, -float("inf"), None),
    ("log", 1, 100, 0.0, None), ("log", 1, 100, -5.0, None), ("log", 1, 100, 10.0, 128),
    ("log", 0, 100, 10.0, 0),  # log(vmin) is NaN: every placed value takes entry 0
    ("linear", 3, 3, 3.5, 128), ("linear", 5, 1, 5.5, 128), ("linear", NAN, 1, 0.5, 0),
    ("logit", 0.1, 0.9, 0.5, 128), ("logit", 0.1, 0.9, 1.0, None),
    ("symlog", -10, 10, 0.0, 128), ("symlog:2", -10, 10, -10.0, 0),
    ("Log", -1, 1, 0.0, 128),  # unknown names are linear
])
def test_map_colors_rule(lut, norm, vmin, vmax, value, index):
    got = kc.map_colors([value], lut, vmin, vmax, norm)
    assert got == [(0, 0, 0, 0) if index is None else entry(lut, index)]


def reference_indices(values, lo, span):
    """The mapping rule in numpy, for the linear scale."""
    t = np.clip((values - lo) / span, 0, 1).astype(np.float32) * np.float32(255)
    return np.minimum(np.floor(t + np.float32(0.5)), 255).astype(np.int64)


def test_map_colors_large_arrays_match_the_rule(lut):
    rng = np.random.default_rng(3)
    values = rng.normal(0.5, 0.4, 200_003)
    values[::997] = NAN
    got = kc.map_colors(values, lut, 0.0, 1.0, "linear")
    assert len(got) == len(values)
    idx = reference_indices(np.nan_to_num(values), 0.0, 1.0)
    arr = np.frombuffer(lut, dtype=np.uint8).reshape(256, 4)
    want = arr[idx]
    want[np.isnan(values)] = 0
    np.testing.assert_array_equal(np.array(got, dtype=np.uint8), want)
    # The element path (a strided view, the other byte order, float32) gives the same colours.
    assert kc.map_colors(values[::2], lut, 0.0, 1.0, "linear") == got[::2]
    swapped = values[:5000].astype(values.dtype.newbyteorder())
    assert kc.map_colors(swapped, lut, 0.0, 1.0, "linear") == got[:5000]
    as32 = values.astype(np.float32)
    assert kc.map_colors(as32, lut, 0.0, 1.0, "linear") == kc.map_colors(
        [float(v) for v in as32], lut, 0.0, 1.0, "linear")


def test_map_colors_empty_and_lut_forms(lut):
    assert kc.map_colors([], lut, 0, 1, "linear") == []
    assert kc.map_colors([], b"", 0, 1, "linear") == []
    assert kc.map_colors([0.25], bytearray(lut), 0, 1, "linear") == [entry(lut, 64)]
    assert kc.map_colors([0.25], list(lut), 0, 1, "linear") == [entry(lut, 64)]


def test_map_colors_short_lut_fails_without_result(lut):
    with pytest.raises(RuntimeError) as e:
        kc.map_colors([0.0, 0.3], lut[:4 * 76], 0, 1, "linear")
    assert type(e.value) is not RuntimeError  # the module's internal-error subclass
    # Values that need no LUT entry, or only the entries present, succeed.
    assert kc.map_colors([NAN, 0.0], b"\x01\x02\x03\x04", 0, 1, "linear") == [
        (0, 0, 0, 0), (1, 2, 3, 4)]
    assert kc.map_colors([-1.0], b"", 0, 1, "log") == [(0, 0, 0, 0)]


@pytest.mark.parametrize("kwargs, exc, name", [
    (dict(values="abc"), TypeError, "values"),
    (dict(lut=[256]), OverflowError, None),
    (dict(lut="abc"), TypeError, "lut"),
    (dict(vmin="0"), TypeError, "vmin"),
    (dict(norm=None), TypeError, "norm"),
])
def test_map_colors_argument_errors(lut, kwargs, exc, name):
    args = dict(values=[0.5], lut=lut, vmin=0.0, vmax=1.0, norm="linear") | kwargs
    with pytest.raises(exc, match=f"argument '{name}': " if name else None):
        kc.map_colors(**args)


def test_map_colors_result_owns_its_references(lut):
    """Equal colours share one tuple; each list slot holds a reference to it."""
    values = np.linspace(-1.0, 2.0, 300_000)
    result = kc.map_colors(values, lut, 0.0, 1.0, "linear")
    low = result[0]
    shared = sum(1 for c in result if c is low)
    assert shared > 100_000 and low == entry(lut, 0)
    before = sys.getrefcount(low)
    del result
    assert sys.getrefcount(low) == before - shared


def test_map_colors_from_several_threads(lut):
    values = np.random.default_rng(5).uniform(-0.5, 1.5, 400_000)
    want = kc.map_colors(values, lut, 0.0, 1.0, "linear")
    with ThreadPoolExecutor(4) as pool:
        results = list(pool.map(lambda _: kc.map_colors(values, lut, 0.0, 1.0, "linear"),
                                range(8)))
    assert all(r == want for r in results)
