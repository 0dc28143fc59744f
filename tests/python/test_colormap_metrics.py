"""Colormaps from colour stops and the two colormap metrics."""
import math
import struct

import pytest

import _korvax_core as kc

NAN = float("nan")
BLACK, WHITE, RED, BLUE = (0, 0, 0), (255, 255, 255), (255, 0, 0), (0, 0, 255)
SPACES = ["oklab", "lab", "linear", "srgb"]


# ---- colormap_table_from_stops ------------------------------------------------------

@pytest.mark.parametrize("space", SPACES)
def test_one_stop_is_solid(space):
    assert kc.colormap_table_from_stops([(0.3, (12, 200, 99))], space) == [(12, 200, 99)] * 256


def test_black_to_white_in_srgb_is_the_identity_ramp():
    t = kc.colormap_table_from_stops([(0.0, BLACK), (1.0, WHITE)], "srgb")
    assert t == [(i, i, i) for i in range(256)]


@pytest.mark.parametrize("space", SPACES)
def test_stops_are_sorted_and_ends_are_solid(space):
    stops = [(0.75, BLUE), (0.25, RED)]
    t = kc.colormap_table_from_stops(stops, space)
    assert t == kc.colormap_table_from_stops(stops[::-1], space)
    assert all(c == RED for c in t[:64]) and all(c == BLUE for c in t[192:])  # 63.75, 191.25
    assert len(set(t[64:192])) > 50  # interpolated between


def test_shared_position_is_a_hard_step():
    t = kc.colormap_table_from_stops([(0.0, BLACK), (0.5, RED), (0.5, BLUE), (1.0, WHITE)], "srgb")
    # Entry 127 (t < 0.5) is nearly red, coming from black; entry 128 starts from blue.
    assert t[127] == (254, 0, 0)
    assert t[128] == (1, 1, 255)
    assert t[0] == BLACK and t[255] == WHITE


def test_space_selection_is_exact():
    stops = [(0.0, RED), (1.0, BLUE)]
    oklab = kc.colormap_table_from_stops(stops, "oklab")
    for other in ("OKLAB", "Lab", "", "hsv", "srgb "):
        assert kc.colormap_table_from_stops(stops, other) == oklab
    results = [kc.colormap_table_from_stops(stops, s) for s in SPACES]
    assert len({tuple(r) for r in results}) == 4


def test_linear_space_mixes_light():
    t = kc.colormap_table_from_stops([(0.0, BLACK), (1.0, WHITE)], "linear")
    # Half of the light at t = 127.5/255 lies between entries 127 and 128: about 188.
    assert t[127][0] in (187, 188) and t[128][0] in (188, 189)


def neg_nan():
    return struct.unpack("<d", struct.pack("<Q", 0xFFF8000000000000))[0]


def test_positions_sort_in_ieee_total_order():
    # -0.0 sorts before +0.0, so the -0.0 stop is first whatever the given order.
    t = kc.colormap_table_from_stops([(0.0, RED), (-0.0, BLUE), (1.0, WHITE)], "srgb")
    assert t[0] == BLUE
    # -NaN sorts first: below the 0.5 stop nothing qualifies but the (-NaN, 0.5) pair,
    # whose factor is 0, so the -NaN stop's colour shows.
    assert math.copysign(1.0, neg_nan()) < 0
    t = kc.colormap_table_from_stops([(0.5, BLACK), (neg_nan(), RED)], "srgb")
    assert t[0] == RED and t[127] == RED and t[128] == BLACK
    # +NaN sorts last: above the 0.5 stop no pair qualifies, so the last (NaN) stop shows.
    t = kc.colormap_table_from_stops([(NAN, RED), (0.5, BLACK)], "srgb")
    assert t[127] == BLACK and t[128] == RED and t[255] == RED


def test_equal_positions_keep_their_order():
    a = kc.colormap_table_from_stops([(0.5, RED), (0.5, BLUE)], "srgb")
    b = kc.colormap_table_from_stops([(0.5, BLUE), (0.5, RED)], "srgb")
    assert a[0] == RED and a[255] == BLUE and b[0] == BLUE and b[255] == RED


def test_empty_stops_is_an_internal_error():
    with pytest.raises(RuntimeError, match="^table_from_stops needs at least one stop$") as e:
        kc.colormap_table_from_stops([], "oklab")
    assert type(e.value) is not RuntimeError


@pytest.mark.parametrize("stops, exc, text", [
    ("abc", TypeError, "argument 'stops': "),
    ([[0.0, RED]], TypeError, "argument 'stops': "),
    ([(0.0, RED, 1)], ValueError, "expected tuple of length 2, but got tuple of length 3"),
    ([(0.0, (1, 2))], ValueError, "expected tuple of length 3, but got tuple of length 2"),
    ([(0.0, (1, 2, 256))], OverflowError, "out of range integral type conversion attempted"),
    ([("0", RED)], TypeError, "argument 'stops': "),
    ([(0.0, [1, 2, 3])], TypeError, "argument 'stops': "),
])
def test_stop_conversion_errors(stops, exc, text):
    with pytest.raises(exc, match=text):
        kc.colormap_table_from_stops(stops, "oklab")


def test_space_must_be_a_string():
    with pytest.raises(TypeError, match="argument 'space': "):
        kc.colormap_table_from_stops([(0.0, RED)], None)


# ---- perceptual_uniformity ----------------------------------------------------------

@pytest.mark.parametrize("table", [[], [RED], [RED, BLUE], [RED] * 256, [(9, 9, 9)] * 3])
def test_uniformity_degenerate_tables_are_zero(table):
    assert kc.perceptual_uniformity(table) == 0.0


def test_uniformity_is_the_coefficient_of_variation_of_steps():
    a, b, c = BLACK, (128, 128, 128), WHITE
    d1, d2 = kc.cam16ucs_distance(a, b), kc.cam16ucs_distance(b, c)
    assert kc.perceptual_uniformity([a, b, c]) == pytest.approx(abs(d1 - d2) / (d1 + d2))
    assert kc.perceptual_uniformity([a, b, a, b]) == pytest.approx(0.0, abs=1e-12)


def test_uniform_maps_score_better_than_jet():
    viridis = kc.perceptual_uniformity(kc.colormap_table("viridis"))
    jet = kc.perceptual_uniformity(kc.colormap_table("jet"))
    assert 0.0 < viridis < jet


# ---- cvd_safety_ratio ---------------------------------------------------------------

def test_cvd_ratio_edge_tables():
    assert math.isnan(kc.cvd_safety_ratio([], "protanopia"))
    assert math.isnan(kc.cvd_safety_ratio([RED], "protanopia"))
    assert kc.cvd_safety_ratio([RED, BLUE, RED], "deuteranopia") == 1.0
    # A 256-entry table whose sampled entries (0, 17, ..., 255) repeat a colour.
    t = [(i, 255 - i, 40) for i in range(256)]
    t[17] = t[0]
    assert kc.cvd_safety_ratio(t, "tritanopia") == 1.0


def test_cvd_ratio_samples_sixteen_entries():
    grey = [(i, i, i) for i in range(256)]
    poked = list(grey)
    poked[1], poked[2] = (255, 0, 0), (0, 255, 0)  # not sampled
    for kind in ("protanopia", "deuteranopia", "tritanopia"):
        assert kc.cvd_safety_ratio(poked, kind) == kc.cvd_safety_ratio(grey, kind)


def test_cvd_ratio_sees_red_green_confusion():
    red_green = [(255, 0, 0), (0, 160, 0)]
    assert kc.cvd_safety_ratio(red_green, "deuteranopia") < 0.5
    assert kc.cvd_safety_ratio([BLACK, WHITE], "deuteranopia") > 0.9


def test_cvd_ratio_in_unit_interval_for_every_registry_map():
    for name in kc.list_colormaps():
        for kind in ("protanopia", "deuteranopia", "tritanopia"):
            r = kc.cvd_safety_ratio(kc.colormap_table(name), kind)
            assert 0.0 <= r <= 1.0, (name, kind)


def test_cvd_ratio_unknown_kind():
    with pytest.raises(ValueError, match='^unknown CVD kind "Deuteranopia"$'):
        kc.cvd_safety_ratio([RED, BLUE], "Deuteranopia")
    with pytest.raises(ValueError, match='^unknown CVD kind "x"$'):
        kc.cvd_safety_ratio([], "x")
    with pytest.raises(TypeError, match="argument 'table': "):
        kc.cvd_safety_ratio("abc", "protanopia")
