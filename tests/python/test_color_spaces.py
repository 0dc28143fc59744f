"""Colour-space conversions and CVD simulation: worked values, clamps, clipping, argument
errors, and cross-checks against an independent CAM16 implementation and the CVD matrices."""
import itertools
import math

import numpy as np
import pytest

import _korvax_core as kc

NAN = float("nan")
INF = float("inf")

FORWARD = [kc.srgb_to_linear, kc.srgb_to_xyz, kc.srgb_to_lab, kc.srgb_to_oklab,
           kc.srgb_to_oklch, kc.srgb_to_cam16ucs]


@pytest.fixture(scope="module")
def colours():
    """A few thousand byte colours: random ones plus the corners of the cube."""
    rng = np.random.default_rng(7)
    corners = [(r, g, b) for r in (0, 255) for g in (0, 255) for b in (0, 255)]
    rand = [tuple(int(v) for v in c) for c in rng.integers(0, 256, (3000, 3))]
    return corners + rand


# ---- worked values ------------------------------------------------------------------

@pytest.mark.parametrize("fn, rgb, want, tol", [
    (kc.srgb_to_lab, (255, 0, 0), (53.2408, 80.0925, 67.2032), 1e-4),
    (kc.srgb_to_oklab, (255, 0, 0), (0.627955, 0.224863, 0.125846), 1e-6),
    (kc.srgb_to_linear, (128, 128, 128), (0.2158605,) * 3, 1e-7),
    (kc.srgb_to_lab, (0, 0, 255), (None, None, -107.9), 0.05),
])
def test_worked_values(fn, rgb, want, tol):
    got = fn(rgb)
    for g, w in zip(got, want):
        if w is not None:
            assert g == pytest.approx(w, abs=tol)


def test_red_hue_white_point_and_gamma_examples():
    assert kc.srgb_to_oklch((255, 0, 0))[2] == pytest.approx(29.234, abs=1e-3)
    assert kc.srgb_to_xyz((255, 255, 255)) == (0.95047, 1.0, 1.08883)
    assert kc.srgb_to_lab((255, 255, 255))[0] == 100.0
    assert kc.linear_to_srgb((0.5, 0.5, 0.5)) == (188, 188, 188)


@pytest.mark.parametrize("fn", FORWARD)
def test_black_is_zero_everywhere(fn):
    assert fn((0, 0, 0)) == (0.0, 0.0, 0.0)


def test_grey_carries_a_residual_hue():
    L, chroma, hue = kc.srgb_to_oklch((128, 128, 128))
    assert 0 < chroma < 1e-7
    assert hue == pytest.approx(89.9, abs=0.1)


# ---- clamps and clipping ------------------------------------------------------------

def test_forward_ranges(colours):
    for c in colours:
        x, y, z = kc.srgb_to_xyz(c)
        assert 0 <= x <= 0.95047 and 0 <= y <= 1.0 and 0 <= z <= 1.08883
        L, a, b = kc.srgb_to_lab(c)
        assert 0 <= L <= 100 and -128 <= a <= 127 and -128 <= b <= 127
        assert 0 <= kc.srgb_to_oklab(c)[0] <= 1
        _, chroma, hue = kc.srgb_to_oklch(c)
        assert chroma >= 0 and 0 <= hue < 360
        jp, mp, h = kc.srgb_to_cam16ucs(c)
        assert 0 <= jp <= 100 and mp >= 0 and 0 <= h < 360


def _encode_quantise(linear):
    """Reference encode + byte quantisation of linear channels (numpy)."""
    lin = np.asarray(linear, dtype=float)
    with np.errstate(invalid="ignore"):
        enc = np.where(lin <= 0.0031308, 12.92 * lin, 1.055 * np.abs(lin) ** (1 / 2.4) - 0.055)
    q = np.floor(np.clip(enc, 0, 1) * 255 + 0.5)
    return tuple(int(v) for v in np.nan_to_num(q, nan=0))


XYZ_TO_SRGB = np.array([[3.2404542, -1.5371385, -0.4985314],
                        [-0.969266, 1.8760108, 0.041556],
                        [0.0556434, -0.2040259, 1.0572252]])


@pytest.mark.parametrize("lab", [(100, 200, 0), (50, -200, 150), (0, 100, -100), (120, 0, 0)])
def test_lab_out_of_gamut_clips_per_channel(lab):
    L, a, b = lab
    fy = (L + 16) / 116
    g = lambda t: t ** 3 if t > 6 / 29 else (t - 4 / 29) * 3 * (6 / 29) ** 2
    xyz = np.array([g(fy + a / 500) * 0.95047, g(fy), g(fy - b / 200) * 1.08883])
    assert kc.lab_to_srgb(lab) == _encode_quantise(XYZ_TO_SRGB @ xyz)


def test_oklab_out_of_gamut_clips_per_channel():
    assert kc.oklab_to_srgb((0.5, 0.5, -0.5)) == (229, 0, 255)
    assert kc.oklab_to_srgb((2.0, 0.0, 0.0)) == (255, 255, 255)
    assert kc.oklab_to_srgb((-1.0, 0.0, 0.0)) == (0, 0, 0)


@pytest.mark.parametrize("chroma", [-0.1, -INF, NAN, 0.0])
def test_oklch_non_positive_chroma_is_zero_chroma(chroma):
    for hue in (0.0, 45.0, 300.0):
        assert kc.oklch_to_srgb((0.7, chroma, hue)) == kc.oklch_to_srgb((0.7, 0.0, 0.0))


def test_oklch_round_trips_through_hue_wrap():
    for c in [(255, 0, 0), (0, 128, 255), (12, 200, 40)]:
        L, C, h = kc.srgb_to_oklch(c)
        assert kc.oklch_to_srgb((L, C, h)) == c
        assert kc.oklch_to_srgb((L, C, h + 720.0)) == c


@pytest.mark.parametrize("fn, value", [
    (kc.lab_to_srgb, (NAN, 0.0, 0.0)), (kc.oklab_to_srgb, (NAN, NAN, NAN)),
    (kc.xyz_to_srgb, (NAN, NAN, NAN)), (kc.linear_to_srgb, (NAN, -INF, -1.0)),
    (kc.cam16ucs_to_srgb, (NAN, 10.0, 10.0)), (kc.lab_to_srgb, (INF, 0.0, 0.0)),
])
def test_non_finite_input_quantises_to_zero(fn, value):
    assert fn(value) == (0, 0, 0)


def test_infinite_linear_channels_clip_like_any_large_value():
    assert kc.linear_to_srgb((INF, 2.0, 0.5)) == (255, 255, 188)


EXTREMES = [0.0, -0.0, 5e-324, 1e308, -1e308, INF, -INF, NAN]


@pytest.mark.parametrize("fn", [kc.linear_to_srgb, kc.xyz_to_srgb, kc.lab_to_srgb,
                                kc.oklab_to_srgb, kc.oklch_to_srgb, kc.cam16ucs_to_srgb])
def test_extreme_float_triples_give_byte_colours(fn):
    # Every mix of overflowing, subnormal and non-finite components is clipped, never an
    # error or a value outside the byte range.
    for t in itertools.product(EXTREMES, repeat=3):
        got = fn(t)
        assert type(got) is tuple and len(got) == 3, t
        assert all(type(v) is int and 0 <= v <= 255 for v in got), (t, got)


# ---- CAM16-UCS ----------------------------------------------------------------------

@pytest.mark.parametrize("m, h", [(0.0, 0.0), (20.0, 90.0), (50.0, -400.0)])
def test_cam16ucs_zero_lightness_is_black(m, h):
    assert kc.cam16ucs_to_srgb((0.0, m, h)) == (0, 0, 0)


def test_cam16ucs_distance_self_zero_and_symmetric(colours):
    for a, b in zip(colours[:200], colours[200:400]):
        assert kc.cam16ucs_distance(a, a) == 0.0
        assert kc.cam16ucs_distance(a, b) == kc.cam16ucs_distance(b, a)
    # From black (the origin) the distance is the white's own radius.
    jp, mp, _ = kc.srgb_to_cam16ucs((255, 255, 255))
    assert kc.cam16ucs_distance((0, 0, 0), (255, 255, 255)) == pytest.approx(math.hypot(jp, mp))


def test_cam16ucs_inverse_recovers_byte_colours(colours):
    for c in colours[:1500]:
        assert kc.cam16ucs_to_srgb(kc.srgb_to_cam16ucs(c)) == c
    # Hue given outside (-180, 180] is reduced first.
    J, M, h = kc.srgb_to_cam16ucs((30, 160, 90))
    assert kc.cam16ucs_to_srgb((J, M, h + 360.0)) == (30, 160, 90)
    assert kc.cam16ucs_to_srgb((J, M, h - 720.0)) == (30, 160, 90)


def _decode(rgb):
    c = np.asarray(rgb, dtype=float) / 255.0
    return np.where(c <= 0.04045, c * 0.07739938080495357,
                    (c * 0.9478672985781991 + 0.05213270142180095) ** 2.4)


SRGB_TO_XYZ = np.array([[0.4124564, 0.3575761, 0.1804375],
                        [0.2126729, 0.7151522, 0.072175],
                        [0.0193339, 0.119192, 0.9503041]])


def test_cam16ucs_agrees_with_independent_implementation(colours):
    colour = pytest.importorskip("colour")
    rgb = np.array(colours)
    xyz = np.clip(_decode(rgb) @ SRGB_TO_XYZ.T, 0, [0.95047, 1.0, 1.08883]) * 100
    cam = colour.XYZ_to_CAM16(xyz, np.array([95.047, 100.0, 108.883]), 40.0, 20.0,
                               colour.VIEWING_CONDITIONS_CAM16["Average"])
    want = colour.JMh_CAM16_to_CAM16UCS(np.stack([cam.J, cam.M, cam.h], axis=-1))
    got = np.array([kc.srgb_to_cam16ucs(c) for c in colours])
    hr = np.radians(got[:, 2])
    got_jab = np.stack([got[:, 0], got[:, 1] * np.cos(hr), got[:, 1] * np.sin(hr)], axis=-1)
    # Relative to each colour's magnitude (black is exactly zero in both).
    scale = np.maximum(np.abs(want).max(axis=1), 1e-12)
    assert (np.abs(got_jab - want).max(axis=1) / scale).max() < 1e-6
    # Hue and colourfulness on their own where the hue is well defined.
    chromatic = np.hypot(want[:, 1], want[:, 2]) > 1.0
    want_h = np.degrees(np.arctan2(want[:, 2], want[:, 1])) % 360
    dh = (got[chromatic, 2] - want_h[chromatic] + 180) % 360 - 180
    assert np.abs(dh).max() < 1e-6 * 360


# ---- CVD ----------------------------------------------------------------------------

CVD = {
    "protanopia": [[0.152286, 1.052583, -0.204868], [0.114503, 0.786281, 0.099216],
                   [-0.003882, -0.048116, 1.051998]],
    "deuteranopia": [[0.367322, 0.860646, -0.227968], [0.280085, 0.672501, 0.047413],
                     [-0.01182, 0.04294, 0.968881]],
    "tritanopia": [[1.255528, -0.076749, -0.178779], [-0.078411, 0.930809, 0.147602],
                   [0.004733, 0.691367, 0.3039]],
}


@pytest.mark.parametrize("kind", sorted(CVD))
def test_cvd_matches_published_matrices(kind, colours):
    m = np.array(CVD[kind])
    lin = np.clip(_decode(np.array(colours)), 0, 1)
    sim = (m[:, 0] * lin[:, :1] + m[:, 1] * lin[:, 1:2]) + m[:, 2] * lin[:, 2:3]
    with np.errstate(invalid="ignore"):
        enc = np.where(sim <= 0.0031308, 12.92 * sim, 1.055 * np.abs(sim) ** (1 / 2.4) - 0.055)
    want = np.floor(np.clip(enc, 0, 1) * 255 + 0.5).astype(int)
    got = np.array([kc.simulate_cvd(c, kind) for c in colours])
    np.testing.assert_array_equal(got, want)


@pytest.mark.parametrize("kind", sorted(CVD))
def test_cvd_keeps_white_and_black(kind):
    assert all(v >= 250 for v in kc.simulate_cvd((255, 255, 255), kind))
    assert kc.simulate_cvd((0, 0, 0), kind) == (0, 0, 0)


@pytest.mark.parametrize("kind, quoted", [
    ("Protanopia", '"Protanopia"'), ("", '""'), ('a"b\\c', '"a\\"b\\\\c"'),
    ("x\ny\t\x01", '"x\\ny\\t\\u{1}"'), ("\x85é", '"\\u{85}é"'),
])
def test_unknown_cvd_kind(kind, quoted):
    with pytest.raises(ValueError) as e:
        kc.simulate_cvd((1, 2, 3), kind)
    assert str(e.value) == "unknown CVD kind " + quoted


# ---- argument conversion ------------------------------------------------------------

@pytest.mark.parametrize("fn, value, exc, text", [
    (kc.srgb_to_lab, [1, 2, 3], TypeError, "argument 'rgb': "),
    (kc.srgb_to_lab, (1, 2), ValueError, "expected tuple of length 3, but got tuple of length 2"),
    (kc.srgb_to_lab, (1, 2, 256), OverflowError, "out of range integral type conversion"),
    (kc.srgb_to_lab, (1, 2, -1), OverflowError, "out of range integral type conversion"),
    (kc.srgb_to_lab, (1.0, 2, 3), TypeError, "argument 'rgb': "),
    (kc.lab_to_srgb, (1.0, "a", 3.0), TypeError, "argument 'lab': "),
    (kc.xyz_to_srgb, (1.0, 2.0), ValueError, "expected tuple of length 3"),
    (kc.oklch_to_srgb, None, TypeError, "argument 'lch': "),
    (kc.cam16ucs_to_srgb, [0.0, 0.0, 0.0], TypeError, "argument 'ucs': "),
])
def test_argument_errors(fn, value, exc, text):
    with pytest.raises(exc, match=text.replace("(", r"\(")):
        fn(value)


def test_argument_errors_name_the_argument():
    with pytest.raises(TypeError, match="argument 'b': "):
        kc.cam16ucs_distance((0, 0, 0), [0, 0, 0])
    with pytest.raises(TypeError, match="argument 'kind': "):
        kc.simulate_cvd((0, 0, 0), 1)
    assert kc.srgb_to_lab(rgb=(255, 255, 255))[0] == 100.0


# ---- signatures ---------------------------------------------------------------------

SIGNATURES = """
map_colors(values, lut, vmin, vmax, norm)
colormap_table(name)
colormap_table_from_stops(stops, space)
categorical_palette(name)
list_colormaps(category=None)
list_palettes()
colormap_rgba_lut(table, alpha)
srgb_to_oklab(rgb)
oklab_to_srgb(lab)
srgb_to_oklch(rgb)
oklch_to_srgb(lch)
srgb_to_lab(rgb)
lab_to_srgb(lab)
srgb_to_xyz(rgb)
xyz_to_srgb(xyz)
srgb_to_linear(rgb)
linear_to_srgb(rgb)
srgb_to_cam16ucs(rgb)
cam16ucs_to_srgb(ucs)
cam16ucs_distance(a, b)
simulate_cvd(rgb, kind)
cvd_safety_ratio(table, kind)
perceptual_uniformity(table)
""".split("\n")[1:-1]


@pytest.mark.parametrize("line", SIGNATURES)
def test_signatures_and_registration_order(line):
    import inspect
    name = line.split("(")[0]
    assert name + str(inspect.signature(getattr(kc, name))) == line
    names = [n for n in vars(kc) if n in {s.split("(")[0] for s in SIGNATURES}]
    assert names == [s.split("(")[0] for s in SIGNATURES]


@pytest.mark.parametrize("name, text", [
    ("srgb_to_lab", "sRGB -> CIELAB (D65), `L*` in `[0, 100]`."),
    ("srgb_to_xyz", "sRGB -> CIE 1931 XYZ (D65 white point, `Y` in `[0, 1]`)."),
    ("oklab_to_srgb", "Oklab -> sRGB bytes (out-of-gamut input is clipped per channel)."),
    ("colormap_table", "A built-in colormap's exact 256-entry RGB table (`_r` suffix reverses it)."),
    ("list_palettes", "Names of built-in categorical/qualitative palettes."),
    ("srgb_to_cam16ucs", "Jmh form: lightness, colorfulness, hue-degrees"),
])
def test_docstrings(name, text):
    assert text in getattr(kc, name).__doc__
