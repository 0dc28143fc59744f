"""Contour lines, filled contour images and the grid and allocation guards they share."""
import math
import re

import contourpy
import numpy as np
import pytest

import _korvax_core as kc

NAN = float("nan")
INF = float("inf")
LIMIT_TAIL = "; reduce the resolution or the bin count"


def smooth_field(w, h, seed=0):
    """A smooth random field: a few Gaussian bumps of both signs, row-major (h rows)."""
    rng = np.random.default_rng(seed)
    yy, xx = np.mgrid[0:h, 0:w].astype(float)
    z = np.zeros((h, w))
    for _ in range(6):
        cx, cy = rng.uniform(0, w - 1), rng.uniform(0, h - 1)
        s = rng.uniform(0.1, 0.3) * min(w, h)
        z += rng.uniform(-1, 1) * np.exp(-((xx - cx) ** 2 + (yy - cy) ** 2) / (2 * s * s))
    return z


# ---- grid and allocation guards ---------------------------------------------------------

@pytest.mark.parametrize("fn, extra", [
    (kc.contour_lines, ([0.5],)),
    (kc.contourf_image, ([0.0, 1.0], bytes(4), 1)),
])
def test_check_grid(fn, extra):
    name = fn.__name__
    fn([0.0] * 6, 3, 2, *extra)          # exactly w*h values
    fn([0.0] * 7, 3, 2, *extra)          # extra values are ignored
    with pytest.raises(ValueError) as info:
        fn([0.0] * 5, 3, 2, *extra)
    assert str(info.value) == (f"{name}: grid is 3x2 = 6 values but only 5 were given; "
                               "rows must all be the same length")
    with pytest.raises(ValueError) as info:
        fn([0.0] * 5, 2**40, 2**40, *extra)
    assert str(info.value) == f"{name}: grid shape {2**40}x{2**40} overflows"


@pytest.mark.parametrize("upsample, size", [
    (10**6, "1000001 x 1000001 px (4000.0 GB"),
    (2**64 - 1, f"{2**64 - 1 + 1} x {2**64 - 1 + 1} px ("),
])
def test_contourf_image_allocation_guard(upsample, size):
    with pytest.raises(MemoryError) as info:
        kc.contourf_image([0.0, 1.0, 2.0, 3.0], 2, 2, [0.0, 3.0], bytes(4), upsample)
    msg = str(info.value)
    assert msg.startswith("contourf_image would allocate " + size)
    assert msg.endswith(" GB, limit 4 GB)" + LIMIT_TAIL)


def test_contour_lines_too_many_to_hold_fail_early_with_their_size():
    # Two thousand levels through noise trace tens of millions of points: more than the
    # result could ever hold. The tracing stops once the points found pass the limit.
    z = np.random.default_rng(0).normal(size=300 * 300)
    with pytest.raises(MemoryError) as info:
        kc.contour_lines(z, 300, 300, np.linspace(-3, 3, 2000))
    msg = str(info.value)
    assert re.fullmatch(r"contour_lines would allocate \d+ line points \(\d+\.\d GB, limit 4 GB\)" +
                        re.escape(LIMIT_TAIL), msg), msg
    assert int(msg.split()[3]) > 4e9 / 128  # points past the limit at 128 bytes each


# ---- contour_lines: cases -----------------------------------------------------------------

@pytest.mark.parametrize("values, w, h, levels, expected", [
    # case 2: right -> bottom
    ([0, 0, 0, 1], 2, 2, [0.5], [(0, False, [(1.0, 0.5), (0.5, 1.0)])]),
    # the diamond around a single peak
    ([0, 0, 0, 0, 1, 0, 0, 0, 0], 3, 3, [0.5],
     [(0, True, [(1.0, 0.5), (0.5, 1.0), (1.0, 1.5), (1.5, 1.0)])]),
    # saddle, case 10, centre 0.5 not below the level: top -> right, bottom -> left
    ([1, 0, 0, 1], 2, 2, [0.5],
     [(0, False, [(0.5, 0.0), (1.0, 0.5)]), (0, False, [(0.5, 1.0), (0.0, 0.5)])]),
    # saddle, case 10, centre below the level: left -> top, right -> bottom
    ([1, 0, 0, 1], 2, 2, [0.6],
     [(0, False, [(0.0, 0.4), (0.4, 0.0)]), (0, False, [(1.0, 0.6), (0.6, 1.0)])]),
    # saddle, case 5, centre at the level: left -> top, right -> bottom
    ([0, 1, 1, 0], 2, 2, [0.5],
     [(0, False, [(0.0, 0.5), (0.5, 0.0)]), (0, False, [(1.0, 0.5), (0.5, 1.0)])]),
    # saddle, case 5, centre below the level: top -> right, bottom -> left
    ([0, 1, 1, 0], 2, 2, [0.6],
     [(0, False, [(0.6, 0.0), (1.0, 0.4)]), (0, False, [(0.4, 1.0), (0.0, 0.6)])]),
    # every other case, one cell each: (case, segment)
    ([0, 0, 1, 0], 2, 2, [0.5], [(0, False, [(0.5, 1.0), (0.0, 0.5)])]),        # 1
    ([0, 0, 1, 1], 2, 2, [0.5], [(0, False, [(1.0, 0.5), (0.0, 0.5)])]),        # 3
    ([0, 1, 0, 0], 2, 2, [0.5], [(0, False, [(0.5, 0.0), (1.0, 0.5)])]),        # 4
    ([0, 1, 0, 1], 2, 2, [0.5], [(0, False, [(0.5, 0.0), (0.5, 1.0)])]),        # 6
    ([0, 1, 1, 1], 2, 2, [0.5], [(0, False, [(0.5, 0.0), (0.0, 0.5)])]),        # 7
    ([1, 0, 0, 0], 2, 2, [0.5], [(0, False, [(0.5, 0.0), (0.0, 0.5)])]),        # 8
    ([1, 0, 1, 0], 2, 2, [0.5], [(0, False, [(0.5, 0.0), (0.5, 1.0)])]),        # 9
    ([1, 1, 0, 0], 2, 2, [0.5], [(0, False, [(1.0, 0.5), (0.0, 0.5)])]),        # 12
    ([1, 1, 1, 0], 2, 2, [0.5], [(0, False, [(1.0, 0.5), (0.5, 1.0)])]),        # 13
    ([1, 1, 0, 1], 2, 2, [0.5], [(0, False, [(0.5, 1.0), (0.0, 0.5)])]),        # 14
    ([1, 1, 1, 1], 2, 2, [0.5], []),                                           # 15
    ([0, 0, 0, 0], 2, 2, [0.5], []),                                           # 0
    # level on a grid value counts as above it
    ([0, 1, 0, 1], 2, 2, [1.0], [(0, False, [(1.0, 0.0), (1.0, 1.0)])]),
    ([0, 1, 2, 3], 2, 2, [], []),
    ([0, 1], 1, 2, [0.5], []),
    ([0, 1], 2, 1, [0.5], []),
])
def test_contour_lines_cases(values, w, h, levels, expected):
    assert kc.contour_lines(values, w, h, levels) == expected


def test_nan_corner_removes_its_cell_and_opens_the_ring():
    z = [NAN, 0, 0, 0, 1, 0, 0, 0, 0]
    lines = kc.contour_lines(z, 3, 3, [0.5])
    assert lines == [(0, False, [(1.0, 0.5), (1.5, 1.0), (1.0, 1.5), (0.5, 1.0)])]
    # An infinite corner is removed the same way.
    z[0] = INF
    assert kc.contour_lines(z, 3, 3, [0.5]) == lines


def test_levels_are_grouped_in_level_order():
    z = smooth_field(40, 30, seed=1).ravel()
    levels = [0.3, -0.2, 0.0, 0.3]
    lines = kc.contour_lines(z, 40, 30, levels)
    tags = [k for k, _, _ in lines]
    assert tags == sorted(tags) and set(tags) == {0, 1, 2, 3}
    for k, level in enumerate(levels):
        alone = kc.contour_lines(z, 40, 30, [level])
        assert [(k, c, p) for _, c, p in alone] == [line for line in lines if line[0] == k]


def test_open_lines_come_first_and_end_on_the_border_or_a_hole():
    z = smooth_field(60, 50, seed=2)
    lines = kc.contour_lines(z.ravel(), 60, 50, [0.1])
    closed = [c for _, c, _ in lines]
    assert closed == sorted(closed)  # the open pass runs before the closed pass
    for _, c, pts in lines:
        if not c:
            for x, y in (pts[0], pts[-1]):
                assert x in (0.0, 59.0) or y in (0.0, 49.0)


def bilinear_edge_value(z, x, y):
    """The value at (x, y) on a grid edge, interpolated linearly along that edge."""
    if x == int(x):
        c, r0 = int(x), int(math.floor(y))
        r1 = min(r0 + 1, z.shape[0] - 1)
        return z[r0, c] + (y - r0) * (z[r1, c] - z[r0, c])
    assert y == int(y)
    r, c0 = int(y), int(math.floor(x))
    c1 = min(c0 + 1, z.shape[1] - 1)
    return z[r, c0] + (x - c0) * (z[r, c1] - z[r, c0])


def test_points_lie_on_the_level():
    z = smooth_field(80, 60, seed=3)
    levels = [-0.4, -0.1, 0.05, 0.3]
    lines = kc.contour_lines(z.ravel(), 80, 60, levels)
    assert lines
    for k, _, pts in lines:
        for x, y in pts:
            assert bilinear_edge_value(z, x, y) == pytest.approx(levels[k], abs=1e-12)


def test_closed_rings_on_a_smooth_field():
    yy, xx = np.mgrid[0:101, 0:121].astype(float)
    z = np.exp(-((xx - 60.3) ** 2 + (yy - 49.7) ** 2) / 400.0)
    lines = kc.contour_lines(z.ravel(), 121, 101, [0.2, 0.5, 0.9])
    assert [(k, c) for k, c, _ in lines] == [(0, True), (1, True), (2, True)]
    for k, _, pts in lines:
        level = [0.2, 0.5, 0.9][k]
        radius = math.sqrt(-400.0 * math.log(level))
        assert pts[0] != pts[-1]  # the first point is not repeated
        for x, y in pts:
            assert math.hypot(x - 60.3, y - 49.7) == pytest.approx(radius, rel=0.02)
        # consecutive points, including last -> first, lie in one cell
        for (x0, y0), (x1, y1) in zip(pts, pts[1:] + pts[:1]):
            assert abs(x1 - x0) <= 1.0 and abs(y1 - y0) <= 1.0


def polyline_length(pts, closed):
    p = np.asarray(pts)
    if closed:
        p = np.vstack([p, p[:1]])
    return float(np.hypot(*np.diff(p, axis=0).T).sum())


@pytest.mark.parametrize("seed", [4, 5])
def test_total_length_matches_contourpy(seed):
    w, h = 90, 70
    z = smooth_field(w, h, seed=seed)
    gen = contourpy.contour_generator(x=np.arange(w), y=np.arange(h), z=z,
                                      line_type=contourpy.LineType.Separate)
    levels = list(np.quantile(z, [0.1, 0.35, 0.6, 0.85]))
    lines = kc.contour_lines(z.ravel(), w, h, levels)
    for k, level in enumerate(levels):
        ours = sum(polyline_length(p, c) for kk, c, p in lines if kk == k)
        ref = sum(polyline_length(p, False) for p in gen.lines(level))
        assert ours > 0
        assert ours == pytest.approx(ref, rel=1e-6)


def test_contour_lines_reads_strided_and_list_input_alike():
    z = smooth_field(30, 20, seed=6)
    flat = z.ravel()
    expected = kc.contour_lines(flat, 30, 20, [0.0])
    assert kc.contour_lines(flat.tolist(), 30, 20, (0.0,)) == expected
    assert kc.contour_lines(np.repeat(flat, 2)[::2], 30, 20, np.array([0.0])) == expected


@pytest.mark.parametrize("args, name", [
    (("abc", 2, 2, [0.5]), "values"),
    (([0.0] * 4, 2.0, 2, [0.5]), "w"),
    (([0.0] * 4, 2, None, [0.5]), "h"),
    (([0.0] * 4, 2, 2, 0.5), "levels"),
])
def test_contour_lines_argument_errors(args, name):
    with pytest.raises(TypeError) as info:
        kc.contour_lines(*args)
    assert str(info.value).startswith(f"argument '{name}': ")
    with pytest.raises(OverflowError):
        kc.contour_lines([0.0] * 4, -2, 2, [0.5])


# ---- contourf_image -----------------------------------------------------------------------

LUT3 = bytes([10, 11, 12, 255, 20, 21, 22, 255, 30, 31, 32, 255])


def pixels(result):
    data, width, height = result
    return np.frombuffer(data, dtype=np.uint8).reshape(height, width, 4)


@pytest.mark.parametrize("upsample, size", [(0, 2), (1, 2), (4, 5), (3, 4)])
def test_contourf_image_size(upsample, size):
    data, width, height = kc.contourf_image([0.0, 1.0, 2.0, 3.0], 2, 2, [0.0, 1.0, 2.0, 3.0],
                                            LUT3, upsample)
    assert (width, height) == (size, size) and len(data) == size * size * 4


def test_contourf_image_rows_run_bottom_up():
    # Data row 0 holds 0s (band 0), data row 1 holds 2.5s (band 2).
    img = pixels(kc.contourf_image([0.0, 0.0, 2.5, 2.5], 2, 2, [0.0, 1.0, 2.0, 3.0], LUT3, 4))
    assert img[-1].tolist() == [[10, 11, 12, 255]] * 5       # bottom image row: data row 0
    assert img[0].tolist() == [[30, 31, 32, 255]] * 5        # top image row: data row 1
    # Row i = 2 interpolates halfway: 1.25 -> band 1.
    assert img[2, 0].tolist() == [20, 21, 22, 255]


def test_contourf_image_interpolates_bilinearly_in_columns():
    img = pixels(kc.contourf_image([0.0, 3.0, 0.0, 3.0], 2, 2, [0.0, 1.0, 2.0, 3.0], LUT3, 3))
    assert img[1, :, 0].tolist() == [10, 20, 30, 30]  # 0, 1, 2, 3 -> bands 0, 1, 2, 2


@pytest.mark.parametrize("value, expected", [
    (3.0, [30, 31, 32, 255]),              # exactly the top edge: last band
    (3.0 + 2e-9, [30, 31, 32, 255]),       # within the tolerance (3e-9) above it
    (3.0 + 1e-8, [0, 0, 0, 0]),            # beyond it: transparent
    (-2e-9, [10, 11, 12, 255]),            # within the tolerance below the first edge
    (-1e-8, [0, 0, 0, 0]),
    (1.0, [20, 21, 22, 255]),              # an inner edge starts its band
    (NAN, [0, 0, 0, 0]),
    (INF, [0, 0, 0, 0]),
])
def test_contourf_image_band_lookup(value, expected):
    img = pixels(kc.contourf_image([value] * 4, 2, 2, [0.0, 1.0, 2.0, 3.0], LUT3, 1))
    assert img.reshape(-1, 4).tolist() == [expected] * 4


def test_contourf_image_nan_corner_clears_only_its_pixels():
    img = pixels(kc.contourf_image([0.5, 0.5, NAN, 0.5, 0.5, 0.5], 3, 2, [0.0, 1.0, 2.0, 3.0],
                                   LUT3, 2))
    alpha = img[:, :, 3]
    # Pixels whose four interpolation corners include the NaN (data row 0, column 2) are
    # transparent; the top image row reads data row 1 only.
    assert alpha.tolist() == [[255] * 5, [255, 255, 0, 0, 0], [255, 255, 0, 0, 0]]


@pytest.mark.parametrize("values, w, h, edges", [
    ([0.0, 1.0, 2.0, 3.0], 2, 2, [1.0]),
    ([0.0, 1.0, 2.0, 3.0], 2, 2, []),
    ([0.0, 1.0], 1, 2, [0.0, 1.0]),
    ([0.0, 1.0], 2, 1, [0.0, 1.0]),
])
def test_contourf_image_degenerate_is_empty(values, w, h, edges):
    assert kc.contourf_image(values, w, h, edges, LUT3, 4) == (b"", 0, 0)


def test_contourf_image_missing_band_colour_fails():
    # Only bands that occur need a colour.
    kc.contourf_image([0.5] * 4, 2, 2, [0.0, 1.0, 2.0, 3.0], LUT3[:4], 1)
    with pytest.raises(ValueError) as info:
        kc.contourf_image([0.5, 0.5, 2.5, 2.5], 2, 2, [0.0, 1.0, 2.0, 3.0], LUT3[:6], 2)
    assert str(info.value) == "contourf_image: band_lut has 6 bytes but band 1 needs bytes 4 to 7"


def test_contourf_image_band_lut_forms():
    expected = kc.contourf_image([0.0, 1.0, 2.0, 3.0], 2, 2, [0.0, 1.5, 3.0], LUT3[:8], 2)
    for lut in (bytearray(LUT3[:8]), list(LUT3[:8]), memoryview(LUT3[:8])):
        assert kc.contourf_image([0.0, 1.0, 2.0, 3.0], 2, 2, [0.0, 1.5, 3.0], lut, 2) == expected
    with pytest.raises(TypeError) as info:
        kc.contourf_image([0.0] * 4, 2, 2, [0.0, 1.0], "abcd", 1)
    assert str(info.value).startswith("argument 'band_lut': ")
    with pytest.raises(OverflowError):
        kc.contourf_image([0.0] * 4, 2, 2, [0.0, 1.0], [0, 0, 0, 256], 1)


# ---- the interpreter lock -------------------------------------------------------------------

def longest_stall_during(call):
    """Runs call() on a thread; returns (its duration, longest pause of this thread meanwhile)."""
    import threading
    import time
    span = {}

    def work():
        span["start"] = time.perf_counter()
        call()
        span["end"] = time.perf_counter()

    t = threading.Thread(target=work)
    stamps = []
    t.start()
    while t.is_alive():
        stamps.append(time.perf_counter())
    t.join()
    inside = [s for s in stamps if span["start"] <= s <= span["end"]]
    edges = [span["start"]] + inside + [span["end"]]
    return span["end"] - span["start"], max(b - a for a, b in zip(edges, edges[1:]))


@pytest.mark.parametrize("name", ["gaussian_kde", "contour_lines", "contourf_image"])
def test_numeric_work_runs_without_the_interpreter_lock(name):
    rng = np.random.default_rng(12)
    z = smooth_field(300, 300, seed=7).ravel()
    calls = {
        "gaussian_kde": lambda: kc.gaussian_kde(rng.normal(size=20000), np.linspace(-3, 3, 6000),
                                                0.1),
        "contour_lines": lambda: kc.contour_lines(z, 300, 300, np.linspace(-0.5, 0.5, 400)),
        "contourf_image": lambda: kc.contourf_image(z, 300, 300, np.linspace(-2, 2, 9),
                                                    bytes(32), 6),
    }
    duration, stall = longest_stall_during(calls[name])
    # Holding the lock would stall this thread for the whole call; released, the longest
    # pause is the conversion or result building at either end (margin for a busy machine).
    assert stall < 0.8 * duration, (duration, stall)
