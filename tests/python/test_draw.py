"""Data-mapped drawing calls seen through rendered pixels: arrays, lines, bands, markers, images."""
import io
import math

import numpy as np
import pytest
from PIL import Image

import _korvax_core as kc

BLACK = (0, 0, 0, 255)


def render(scene, dpi=72.0, transparent=False):
    return np.asarray(Image.open(io.BytesIO(scene.to_png(dpi=dpi, transparent=transparent))))


def line_png(xs, ys, **kw):
    s = kc.Scene(100, 100)
    s.add_line_xform(xs, ys, 1.0, 0.0, 1.0, 0.0, BLACK, **kw)
    return s.to_png(dpi=72.0)


# ---- float arrays -----------------------------------------------------------------

def test_float_arrays_read_the_same_through_every_path():
    base = np.linspace(5, 95, 41)
    ys = 50 + 40 * np.sin(base / 9)
    want = line_png(base, ys)
    strided = np.repeat(base, 2)[::2]  # a view with a stride: the element path
    assert not strided.flags["C_CONTIGUOUS"]
    assert line_png(strided, ys) == want
    assert line_png(np.ascontiguousarray(strided), ys) == want
    assert line_png(list(base), tuple(ys)) == want
    assert line_png(base.astype(">f8"), ys.astype(">f8")) == want  # other byte order
    assert line_png(base.astype(np.float32).astype(np.float64), ys) == line_png(base.astype(np.float32), ys)
    assert line_png(memoryview(base), ys) == want
    assert line_png(range(5, 96, 10), [50.0] * 10) == line_png(np.arange(5.0, 96, 10), np.full(10, 50.0))


@pytest.mark.parametrize(
    "xs, exc, message",
    [
        ("12345", TypeError, "argument 'xs': Can't extract `str` to `Vec`"),
        (np.zeros((2, 2)), TypeError, "argument 'xs': "),
        ([1.0, "a"], TypeError, "argument 'xs': must be real number, not str"),
        (5.0, TypeError, "argument 'xs': 'float' object cannot be converted to 'Sequence'"),
        (b"ab", None, None),  # bytes are a sequence of ints
    ],
)
def test_float_array_errors(xs, exc, message):
    s = kc.Scene(10, 10)
    if exc is None:
        s.add_line_xform(xs, [1.0, 2.0], 1, 0, 1, 0, BLACK)
        return
    with pytest.raises(exc) as info:
        s.add_line_xform(xs, [1.0, 2.0], 1, 0, 1, 0, BLACK)
    assert str(info.value).startswith(message)


def test_nan_and_infinities_are_accepted_everywhere():
    s = kc.Scene(50, 50)
    vals = np.array([math.nan, math.inf, -math.inf, 1.0, 2.0])
    s.add_line_xform(vals, vals, math.nan, math.inf, 1, 0, BLACK, stroke_width=math.nan,
                     simplify_threshold=math.nan)
    s.add_band_xform(vals, vals, vals, 1, 0, 1, 0, BLACK)
    s.add_markers_xform(vals, vals, 1, 0, 1, math.nan, "o", math.nan, BLACK)
    s.add_markers_xform(vals, vals, 1, 0, 1, 0, "s", -4.0, BLACK, edge_color=BLACK, edge_width=math.inf)
    s.add_image(bytes(4), 1, 1, math.nan, 0, math.inf, -math.inf)
    render(s)


# ---- lines and bands ----------------------------------------------------------------

def test_line_breaks_at_non_finite_points():
    xs = np.array([10.0, 40.0, math.nan, 60.0, 90.0])
    px = render_line(xs, np.full(5, 50.0))
    covered = px[50, :, 0] < 128
    assert covered[12:38].all() and covered[62:88].all()
    assert not covered[42:58].any()  # no segment bridges the missing point


def render_line(xs, ys, **kw):
    return np.asarray(Image.open(io.BytesIO(line_png(xs, ys, stroke_width=2.0, **kw))))


def test_mismatched_lengths_truncate():
    assert line_png([10.0, 50.0, 90.0], [10.0, 50.0]) == line_png([10.0, 50.0], [10.0, 50.0])
    assert line_png([], [1.0]) == kc.Scene(100, 100).to_png(dpi=72.0)


def test_log_scale_drops_invalid_points():
    s = kc.Scene(100, 100)
    s.add_line_xform([-1.0, 0.0, 1.0, 100.0], [50.0] * 4, 40.0, 10.0, 1.0, 0.0, BLACK,
                     stroke_width=2.0, x_scale="log")
    px = render(s)
    covered = px[50, :, 0] < 128
    assert covered[12:88].all() and not covered[:8].any() and not covered[92:].any()


def test_simplified_dense_line_looks_the_same():
    xs = np.linspace(0, 100, 200_000)
    ys = 50 + 30 * np.sin(xs / 5)
    a = render_line(xs, ys).astype(int)
    b = render_line(xs, ys, simplify=False).astype(int)
    assert np.abs(a - b).max() <= 40
    assert np.abs(a - b).mean() < 0.5


def test_band_fills_between_edges():
    s = kc.Scene(100, 100)
    s.add_band_xform([10.0, 90.0], [20.0, 20.0], [60.0, 60.0], 1, 0, 1, 0, BLACK)
    px = render(s)
    assert (px[21:59, 11:89, 0] == 0).all()
    assert (px[:19, :, 0] == 255).all() and (px[61:, :, 0] == 255).all()
    swapped = kc.Scene(100, 100)
    swapped.add_band_xform([20.0, 60.0], [10.0, 10.0], [90.0, 90.0], 1, 0, 1, 0, BLACK, swap_axes=True)
    assert (render(swapped) == px).all()
    single = kc.Scene(10, 10)
    single.add_band_xform([1.0], [1.0], [5.0], 1, 0, 1, 0, BLACK)
    assert (render(single) == 255).all()


# ---- markers ------------------------------------------------------------------------

def marker_scene(n, per_call, marker="o", diameter=6.0, colored=False, edge=None):
    rng = np.random.default_rng(11)
    xs, ys = rng.uniform(5, 195, n), rng.uniform(5, 195, n)
    s = kc.Scene(200, 200)
    colors = [(int(c), 40, 200, 255) for c in rng.integers(0, 256, n)]
    chunks = [slice(i, i + 1) for i in range(n)] if per_call else [slice(0, n)]
    for sl in chunks:
        if colored:
            s.add_markers_xform_colored(xs[sl], ys[sl], 1, 0, 1, 0, marker, diameter, colors[sl],
                                        edge_color=edge)
        else:
            s.add_markers_xform(xs[sl], ys[sl], 1, 0, 1, 0, marker, diameter, (30, 60, 90, 255),
                                edge_color=edge)
    return s


@pytest.mark.parametrize("marker, colored, edge", [("o", False, None), ("s", True, None), ("^", False, BLACK),
                                                    ("D", True, BLACK)])
def test_stamped_markers_match_markers_drawn_one_by_one(marker, colored, edge):
    # 64 markers in one call are stamped from pre-rendered tiles; one marker per call is
    # rasterised exactly. They differ only by 1/16 px placement and tile anti-aliasing.
    stamped = render(marker_scene(64, False, marker, colored=colored, edge=edge), dpi=144).astype(int)
    exact = render(marker_scene(64, True, marker, colored=colored, edge=edge), dpi=144).astype(int)
    diff = np.abs(stamped - exact)
    assert diff.mean() < 1.0
    assert np.percentile(diff, 99.9) < 80


def test_sixty_three_markers_are_drawn_exactly():
    assert render(marker_scene(63, False)).tolist() == render(marker_scene(63, True)).tolist()


def test_per_marker_colours_when_stamped():
    # 64 separate squares on a grid: the first 32 in one colour, the rest half transparent.
    xs = 10.0 + 20.0 * (np.arange(64) % 8)
    ys = 10.0 + 20.0 * (np.arange(64) // 8)
    s = kc.Scene(160, 160)
    colors = [(10, 20, 30, 255)] * 32 + [(200, 0, 0, 128)] * 32
    s.add_markers_xform_colored(xs, ys, 1, 0, 1, 0, "s", 10.0, colors)
    px = render(s, transparent=True).astype(int)
    assert (np.abs(px[10, 10] - (10, 20, 30, 255)) <= 1).all()
    assert (np.abs(px[150, 150] - (200, 0, 0, 128)) <= 1).all()


def test_plus_markers_with_colours_and_no_edge_draw_nothing():
    s = kc.Scene(50, 50)
    n = 100
    s.add_markers_xform_colored(np.full(n, 25.0), np.full(n, 25.0), 1, 0, 1, 0, "+", 20.0,
                                [BLACK] * n)
    assert (render(s) == 255).all()
    plain = kc.Scene(50, 50)
    plain.add_markers_xform(np.full(n, 25.0), np.full(n, 25.0), 1, 0, 1, 0, "+", 20.0, BLACK,
                            edge_width=0.1)
    px = render(plain)
    assert px[25, 16, 0] < 128 and px[16, 25, 0] < 128  # stroked in the fill colour, width 1


def test_large_markers_fall_back_to_exact_drawing():
    s = kc.Scene(400, 400)
    n = 1000
    s.add_markers_xform(np.full(n, 200.0), np.full(n, 200.0), 1, 0, 1, 0, "o", 200.0, BLACK)
    px = render(s)
    assert px[200, 200, 0] == 0 and px[200, 105, 0] == 0 and px[200, 95, 0] == 255


def test_markers_clip_to_page_and_group():
    s = kc.Scene(100, 100)
    xs = np.linspace(-5, 105, 100)
    s.begin_group(1, 0, 0, 1, 0, 0, clip=(0, 0, 50, 100))
    s.add_markers_xform(xs, np.full(100, 50.0), 1, 0, 1, 0, "s", 8.0, BLACK)
    s.end_group()
    px = render(s)
    assert (px[50, 0:49, 0] == 0).all()
    assert (px[:, 51:, 0] == 255).all()


@pytest.mark.parametrize("diameter", [-8.0, math.nan, 0.0])
def test_odd_diameters_do_not_fail(diameter):
    s = kc.Scene(50, 50)
    s.add_markers_xform(np.full(100, 25.0), np.full(100, 25.0), 1, 0, 1, 0, "o", diameter, BLACK)
    px = render(s)
    if diameter == -8.0:  # a mirrored circle of radius 4
        assert px[25, 25, 0] == 0 and px[25, 31, 0] == 255


def test_marker_colors_must_be_rgba_tuples():
    s = kc.Scene(10, 10)
    with pytest.raises(TypeError, match="argument 'colors'"):
        s.add_markers_xform_colored([1.0], [1.0], 1, 0, 1, 0, "o", 2.0, [[1, 2, 3, 4]])
    with pytest.raises(ValueError, match="expected tuple of length 4"):
        s.add_markers_xform_colored([1.0], [1.0], 1, 0, 1, 0, "o", 2.0, [(1, 2, 3)])


# ---- images -------------------------------------------------------------------------

def checker(w, h):
    px = np.zeros((h, w, 4), np.uint8)
    px[..., 3] = 255
    px[(np.add.outer(np.arange(h), np.arange(w)) % 2) == 1, :3] = 255
    return px


def test_magnified_image_keeps_hard_pixel_edges():
    s = kc.Scene(1000, 10)
    s.add_image(checker(10, 1).tobytes(), 10, 1, 0, 0, 1000, 10)
    row = render(s)[5, :, 0]
    assert set(np.unique(row)) == {0, 255}
    assert (row[:100] == 0).all() and (row[100:200] == 255).all()


def test_moderately_magnified_image_is_resampled_first():
    # Up to eight-fold magnification the image is resampled to its device size, so pixels
    # that straddle a source boundary blend; beyond that it is drawn from its own pixels.
    s = kc.Scene(55, 10)
    s.add_image(checker(10, 1).tobytes(), 10, 1, 0, 0, 55, 10)
    row = render(s)[5, :, 0]
    assert ((row > 0) & (row < 255)).any()
    far = kc.Scene(1000, 10)
    far.add_image(checker(10, 1).tobytes(), 10, 1, 0, 0, 1000, 10)
    assert set(np.unique(render(far)[5, :, 0])) == {0, 255}


def test_minified_image_is_area_averaged():
    s = kc.Scene(50, 50)
    s.add_image(checker(100, 100).tobytes(), 100, 100, 0, 0, 50, 50)
    px = render(s)
    assert (np.abs(px[..., 0].astype(int) - 128) <= 1).all()


@pytest.mark.parametrize("flip_x, flip_y, first", [(False, False, 0), (True, False, 1), (False, True, 2), (True, True, 3)])
def test_image_flips(flip_x, flip_y, first):
    pixels = np.zeros((2, 2, 4), np.uint8)
    pixels[..., 3] = 255
    for i in range(4):
        pixels[i // 2, i % 2, 0] = 60 * i
    s = kc.Scene(20, 20)
    s.add_image(pixels.tobytes(), 2, 2, 0, 0, 20, 20, flip_x=flip_x, flip_y=flip_y)
    assert render(s)[2, 2, 0] == 60 * first


def test_negative_extent_normalises_without_mirroring():
    pixels = np.zeros((1, 2, 4), np.uint8)
    pixels[..., 3] = 255
    pixels[0, 1, :3] = 255
    a = kc.Scene(40, 10)
    a.add_image(pixels.tobytes(), 2, 1, 40, 0, -40, 10)
    b = kc.Scene(40, 10)
    b.add_image(pixels.tobytes(), 2, 1, 0, 0, 40, 10)
    assert a.to_png() == b.to_png()


def test_images_with_wrong_byte_counts_are_not_drawn():
    s = kc.Scene(20, 20)
    s.add_image(bytes(15), 2, 2, 0, 0, 20, 20)
    s.add_image(bytes(17), 2, 2, 0, 0, 20, 20, flip_y=True)
    s.add_image(bytes(4), 0, 1, 0, 0, 20, 20)
    assert (render(s) == 255).all()
    short = kc.Scene(20, 20)
    short.add_image([0, 0, 0, 255] * 3 + [0, 0, 0], 2, 2, 0, 0, 20, 20, flip_x=True)
    assert (render(short) == 255).all()


def test_image_argument_errors():
    s = kc.Scene(10, 10)
    with pytest.raises(OverflowError):
        s.add_image(bytes(4), -1, 1, 0, 0, 1, 1)
    with pytest.raises(TypeError, match="argument 'width'"):
        s.add_image(bytes(4), 1.0, 1, 0, 0, 1, 1)
    with pytest.raises(OverflowError):
        s.add_image([0, 0, 0, 256], 1, 1, 0, 0, 1, 1)
    with pytest.raises(TypeError, match="argument 'rgba'"):
        s.add_image("abcd", 1, 1, 0, 0, 1, 1)


def test_million_point_calls_make_no_per_point_python_objects():
    import tracemalloc

    rng = np.random.default_rng(2)
    xs, ys = rng.uniform(0, 100, 1_000_000), rng.uniform(0, 100, 1_000_000)
    s = kc.Scene(100, 100)
    tracemalloc.start()
    try:
        s.add_line_xform(xs, ys, 1, 0, 1, 0, BLACK)
        s.add_markers_xform(xs, ys, 1, 0, 1, 0, "o", 2.0, BLACK)
        s.add_band_xform(xs, ys, ys, 1, 0, 1, 0, BLACK)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    # A Python float per point would be 24 MB; the arrays are read in one block copy.
    assert peak < 100_000


# ---- colormapped images ---------------------------------------------------------------

RAMP = bytes(v for i in range(256) for v in (i, 255 - i, 7, 255))


def colormapped(values, width, height, vmin=0.0, vmax=1.0, lut=RAMP, origin_upper=True, dpi=72.0,
                size=None, **kw):
    w, h = size or (width, height)
    s = kc.Scene(w, h)
    s.add_colormapped_image(values, width, height, vmin, vmax, lut, origin_upper, 0, 0, w, h, **kw)
    return render(s, dpi=dpi, transparent=True)


def test_colormapped_orientation():
    # Data rows [0, 1] over a 2 x 2 field; columns [0.2, 0.8].
    field = [0.0, 0.2, 1.0, 0.8]
    up = colormapped(field, 2, 2)
    assert up[0, 0, 0] == 0 and up[1, 0, 0] == 255
    down = colormapped(field, 2, 2, origin_upper=False)
    assert down[0, 0, 0] == 255 and down[1, 0, 0] == 0  # data row 0 is the bottom pixel row
    mirrored = colormapped(field, 2, 2, flip_x=True)
    assert mirrored[0, 1, 0] == 0 and mirrored[0, 0, 0] == round(0.2 * 255)


def test_colormapped_index_rule():
    px = colormapped([0.5, 2.0, -1.0, math.nan, math.inf, 0.0], 6, 1)
    assert px[0, 0, 0] == 128  # 127.5 rounds up
    assert px[0, 1, 0] == 255 and px[0, 2, 0] == 0
    assert (px[0, 3] == 0).all() and (px[0, 4] == 0).all()  # no colour: transparent
    assert tuple(px[0, 5]) == (0, 255, 7, 255)


def test_colormapped_positions_drive_resampling():
    # Shrinking 2 x 1 -> 1 x 1 averages positions, not colours: [0, 1] gives the middle
    # entry, [0, NaN] gives entry 0 at half coverage.
    mid = colormapped([0.0, 1.0], 2, 1, size=(1, 1))
    assert abs(int(mid[0, 0, 0]) - 128) <= 1 and mid[0, 0, 3] == 255
    half = colormapped([0.0, math.nan], 2, 1, size=(1, 1)).astype(int)
    # (straight alpha after a premultiplied page: colour channels within one step)
    assert half[0, 0, 3] == 128 and (np.abs(half[0, 0, :3] - (0, 255, 7)) <= 1).all()
    # With a log norm and vmin <= 0 the scaled minimum is not a number: every finite pixel
    # takes entry 0 and keeps no position, so a resampled copy is transparent.
    own = colormapped([1.0, 10.0], 2, 1, vmin=0.0, vmax=10.0, norm="log")
    assert tuple(own[0, 0]) == (0, 255, 7, 255) and tuple(own[0, 1]) == (0, 255, 7, 255)
    shrunk = colormapped([1.0, 10.0], 2, 1, vmin=0.0, vmax=10.0, norm="log", size=(1, 1))
    assert tuple(shrunk[0, 0]) == (0, 0, 0, 0)


def test_colormapped_equal_bounds_use_span_one():
    px = colormapped([3.5], 1, 1, vmin=3.0, vmax=3.0)
    assert px[0, 0, 0] == 128


@pytest.mark.parametrize("values, lut", [([0.0] * 3, RAMP), ([1.0] * 4, RAMP[:1020]), ([0.5] * 4, bytes(12))])
def test_colormapped_short_inputs_fail_without_a_node(values, lut):
    s = kc.Scene(2, 2)
    with pytest.raises(RuntimeError) as info:
        s.add_colormapped_image(values, 2, 2, 0.0, 1.0, lut, True, 0, 0, 2, 2)
    assert type(info.value).__name__ == "InternalError"
    assert (render(s) == 255).all()  # nothing was added


def test_colormapped_short_lut_is_fine_when_unused_entries_are_missing():
    s = kc.Scene(2, 1)
    s.add_colormapped_image([0.0, math.nan], 2, 1, 0.0, 1.0, bytes([9, 8, 7, 255]), True, 0, 0, 2, 1)
    px = render(s, transparent=True)
    assert tuple(px[0, 0]) == (9, 8, 7, 255) and px[0, 1, 3] == 0
