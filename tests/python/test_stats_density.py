"""Histograms, 2D histograms, hexagonal binning and kernel density."""
import math
import threading

import numpy as np
import pytest
from scipy import stats

import _korvax_core as kc

NAN = float("nan")
INF = float("inf")
LIMIT_TAIL = "; reduce the resolution or the bin count"


# ---- histogram --------------------------------------------------------------------------

@pytest.mark.parametrize("values, bins, kw, edges, counts", [
    ([1, 2, 2, 3], 2, {}, [1.0, 2.0, 3.0], [1.0, 3.0]),
    ([1, 2, 2, 3], 2, {"density": True}, [1.0, 2.0, 3.0], [0.25, 0.75]),
    ([1, 2, 3], 0, {}, [1.0, 3.0], [3.0]),                      # 0 bins behaves as 1
    ([], 1, {}, [0.0, 1.0], [0.0]),
    ([], 3, {}, [0.0, 1 / 3, 2 / 3, 1.0], [0.0, 0.0, 0.0]),
    ([NAN, NAN], 1, {}, [0.0, 1.0], [0.0]),
    ([NAN, INF, -INF], 1, {}, [0.0, 1.0], [0.0]),
    ([5, 5], 1, {}, [5.0, 6.0], [2.0]),
    ([11, -1, 0, 10, 5], 2, {"range": (0, 10)}, [0.0, 5.0, 10.0], [1.0, 2.0]),
    ([1, 2, 3], 2, {"range": (3, 1)}, [3.0, 2.0, 1.0], [0.0, 0.0]),  # reversed: nothing
    ([0.5], 1, {"range": (NAN, 1.0)}, [0.0, 1.0], [1.0]),        # non-finite bound: (0, 1)
    ([2.0, 2.0, 7.0], 1, {"range": (2.0, 2.0)}, [2.0, 3.0], [2.0]),
    ([], 2, {"density": True}, [0.0, 0.5, 1.0], [0.0, 0.0]),      # nothing counted: no division
])
def test_histogram_cases(values, bins, kw, edges, counts):
    got_edges, got_counts = kc.histogram(values, bins, **kw)
    assert got_edges == pytest.approx(edges, rel=1e-15)
    assert got_counts == counts


def test_histogram_edges_are_multiples_of_the_width():
    edges, _ = kc.histogram([0.1, 0.7], 3)
    w = (0.7 - 0.1) / 3
    assert edges == [i * w + 0.1 for i in range(4)]  # the last edge is 3*w + lo, not hi


@pytest.mark.parametrize("kw", [{}, {"range": (-1.0, 2.0)}, {"density": True},
                                {"range": (-0.5, 0.5), "density": True}])
def test_histogram_matches_numpy(kw):
    rng = np.random.default_rng(7)
    values = rng.normal(size=20000)
    ours_edges, ours_counts = kc.histogram(values, 37, **kw)
    ref_counts, ref_edges = np.histogram(values, 37, **kw)
    np.testing.assert_allclose(ours_edges, ref_edges, rtol=1e-12, atol=1e-12)
    if kw.get("density"):
        np.testing.assert_allclose(ours_counts, ref_counts, rtol=1e-12)
    else:
        assert ours_counts == ref_counts.tolist()


@pytest.mark.parametrize("size", [5000, 300001])  # one scan or several parallel chunks
def test_histogram_skips_non_finite_values(size):
    rng = np.random.default_rng(8)
    values = rng.uniform(-3, 3, size=size)
    dirty = values.copy()
    dirty[::7] = np.nan
    dirty[3::11] = np.inf
    dirty[5::13] = -np.inf
    dirty[-7:] = [np.inf, 5.0, -np.inf, np.nan, -4.0, np.inf, np.nan]  # the ends of the last chunk
    finite = dirty[np.isfinite(dirty)]
    ours_edges, ours_counts = kc.histogram(dirty, 20)
    ref_counts, ref_edges = np.histogram(finite, 20)
    np.testing.assert_allclose(ours_edges, ref_edges, rtol=1e-12)
    assert ours_counts == ref_counts.tolist()


def test_histogram_reads_any_float_sequence_alike():
    base = np.linspace(-2, 3, 101)
    expected = kc.histogram(base, 9)
    for form in (base.tolist(), tuple(base), base.astype(np.float32).astype(np.float64),
                 np.repeat(base, 2)[::2]):
        assert kc.histogram(form, 9) == expected


@pytest.mark.parametrize("args, kw, exc, message", [
    (("abc", 3), {}, TypeError, "argument 'values': Can't extract `str` to `Vec`"),
    (([1.0], -1), {}, OverflowError, "out of range integral type conversion attempted"),
    (([1.0], 2.5), {}, TypeError, "argument 'bins'"),
    (([1.0], 2), {"range": [0, 1]}, TypeError, "argument 'range'"),
    (([1.0], 2), {"range": (0, 1, 2)}, ValueError,
     "expected tuple of length 2, but got tuple of length 3"),
    (([1.0], 2), {"density": 1}, TypeError, "argument 'density'"),
])
def test_histogram_argument_errors(args, kw, exc, message):
    with pytest.raises(exc, match=None) as info:
        kc.histogram(*args, **kw)
    assert str(info.value).startswith(message)


def test_histogram_huge_bins_raise_memory_error():
    with pytest.raises(MemoryError) as info:
        kc.histogram([1.0, 2.0], 10**12)
    msg = str(info.value)
    assert msg.startswith("histogram would allocate 1000000000000 bins (")
    assert msg.endswith(" GB, limit 4 GB)" + LIMIT_TAIL)
    with pytest.raises(MemoryError):
        kc.histogram([1.0], 2**64 - 1)


# ---- hist2d -----------------------------------------------------------------------------

@pytest.mark.parametrize("nx, ny", [(0, 3), (3, 0), (0, 0)])
def test_hist2d_needs_a_bin_on_each_axis(nx, ny):
    with pytest.raises(ValueError) as info:
        kc.hist2d([0.5], [0.5], nx, ny, 0, 1, 0, 1)
    assert str(info.value) == "hist2d needs at least one bin on each axis; got nx=0 or ny=0"


def test_hist2d_huge_grid_raises_memory_error():
    with pytest.raises(MemoryError) as info:
        kc.hist2d([0.5], [0.5], 100000, 100000, 0, 1, 0, 1)
    assert str(info.value) == ("hist2d would allocate 100000 x 100000 bins "
                               "(80.0 GB, limit 4 GB)" + LIMIT_TAIL)


@pytest.mark.parametrize("point, index", [
    ((1.0, 2.0), 4 * 3 - 1),   # (xhi, yhi): the last cell
    ((0.0, 0.0), 0),
    ((0.999, 0.0), 3),
    ((0.0, 1.999), 8),
])
def test_hist2d_cell_index(point, index):
    counts = kc.hist2d([point[0]], [point[1]], 4, 3, 0.0, 1.0, 0.0, 2.0)
    assert len(counts) == 12
    assert counts[index] == 1.0 and sum(counts) == 1.0


def test_hist2d_skips_outside_and_non_finite_points_and_uses_the_shorter_array():
    xs = [0.5, 1.5, -0.1, NAN, 0.5, INF, 0.25]
    ys = [0.5, 0.5, 0.5, 0.5, NAN, 0.5]
    assert kc.hist2d(xs, ys, 2, 2, 0, 1, 0, 1) == [0.0, 0.0, 0.0, 1.0]


def test_hist2d_degenerate_bounds_use_unit_divisor():
    assert kc.hist2d([2.0, 2.5], [2.0, 2.0], 3, 1, 2.0, 2.0, 0.0, 4.0) == [1.0, 0.0, 0.0]


def test_hist2d_matches_numpy():
    rng = np.random.default_rng(11)
    xs = rng.normal(size=30000)
    ys = rng.normal(scale=2.0, size=30000)
    ours = np.array(kc.hist2d(xs, ys, 17, 23, -2.0, 2.5, -3.0, 4.0)).reshape(23, 17)
    ref, _, _ = np.histogram2d(xs, ys, bins=(17, 23), range=[[-2.0, 2.5], [-3.0, 4.0]])
    assert (ours == ref.T).all()


# ---- hexbin -----------------------------------------------------------------------------

def test_hexbin_gridsize_one_has_five_cells_in_lattice_order():
    for gridsize in (0, 1):
        cells, sx, sy = kc.hexbin([], [], gridsize, 0.0, 1.0, 0.0, 1.0)
        p = 1e-9
        assert sx == pytest.approx(1 + 2 * p, rel=1e-15) and sy == 1.0
        centres = [v for x, y, _ in cells for v in (x, y)]
        xmin = -p
        assert centres == pytest.approx([xmin, 0, xmin + sx, 0, xmin, 1, xmin + sx, 1,
                                         xmin + 0.5 * sx, 0.5], rel=1e-15, abs=1e-18)
        assert [c for _, _, c in cells] == [0.0] * 5


def test_hexbin_zero_width_extent_opens_to_a_tenth():
    cells, sx, sy = kc.hexbin([0.0], [5.0], 2, 0.0, 0.0, 5.0, 5.0)
    # x: (0, 0) -> (-0.1, 0.1), then padded; y: (5, 5) -> (4.5, 5.5), no padding
    p = 0.2 * 1e-9
    assert sx == pytest.approx((0.2 + 2 * p) / 2, rel=1e-15)
    assert sy == pytest.approx(1.0, rel=1e-15)  # ny = max(trunc(2 / sqrt 3), 1) = 1
    assert cells[0][:2] == pytest.approx((-0.1 - p, 4.5), rel=1e-15)
    assert len(cells) == 3 * 2 + 2 * 1


def test_hexbin_tie_goes_to_lattice_a():
    # gridsize 1 over [0, 1] x [0, 1]: a point at u = v = 0.25 is equally near the lattice A
    # centre (0, 0) and the lattice B centre (0.5, 0.5) in the hexagon metric.
    p = (1.0 - 0.0) * 1e-9
    xmin, xmax = 0.0 - p, 1.0 + p
    sx = (xmax - xmin) / 1
    x = xmin + 0.25 * sx
    while (x - xmin) / sx < 0.25:
        x = math.nextafter(x, 1.0)
    while (x - xmin) / sx > 0.25:
        x = math.nextafter(x, 0.0)
    assert (x - xmin) / sx == 0.25
    cells, _, _ = kc.hexbin([x], [0.25], 1, 0.0, 1.0, 0.0, 1.0)
    assert [c for _, _, c in cells] == [1.0, 0.0, 0.0, 0.0, 0.0]
    # Just past the tie towards the B centre the point moves to lattice B.
    cells, _, _ = kc.hexbin([x], [0.2500001], 1, 0.0, 1.0, 0.0, 1.0)
    assert [c for _, _, c in cells] == [0.0, 0.0, 0.0, 0.0, 1.0]


def test_hexbin_assigns_each_point_to_its_nearest_centre():
    rng = np.random.default_rng(5)
    xs = rng.uniform(-1.0, 3.0, size=300)
    ys = rng.uniform(10.0, 12.0, size=300)
    _, sx, sy = kc.hexbin([], [], 6, -1.0, 3.0, 10.0, 12.0)
    total = np.zeros(0)
    for x, y in zip(xs, ys):
        cells, _, _ = kc.hexbin([x], [y], 6, -1.0, 3.0, 10.0, 12.0)
        arr = np.array(cells)
        dist = ((arr[:, 0] - x) / sx) ** 2 + 3 * ((arr[:, 1] - y) / sy) ** 2
        assert arr[:, 2].sum() == 1.0
        got = int(np.argmax(arr[:, 2]))
        assert dist[got] <= dist.min() + 1e-9
        total = arr[:, 2] if total.size == 0 else total + arr[:, 2]
    cells, _, _ = kc.hexbin(xs, ys, 6, -1.0, 3.0, 10.0, 12.0)
    assert [c for _, _, c in cells] == total.tolist()


def test_hexbin_drops_non_finite_and_far_points():
    cells, _, _ = kc.hexbin([NAN, 1e300, -1e300, 0.5, INF], [0.5, 0.5, 0.5, NAN, 0.5], 3,
                            0, 1, 0, 1)
    assert sum(c for _, _, c in cells) == 0.0


def test_hexbin_huge_gridsize_raises_memory_error():
    with pytest.raises(MemoryError) as info:
        kc.hexbin([0.5], [0.5], 10**6, 0, 1, 0, 1)
    assert str(info.value).startswith("hexbin would allocate 1000000 x 577350 hexagon lattice (")
    assert str(info.value).endswith(LIMIT_TAIL)
    with pytest.raises(MemoryError):
        kc.hexbin([0.5], [0.5], 2**64 - 1, 0, 1, 0, 1)


# ---- gaussian_kde -----------------------------------------------------------------------

@pytest.mark.parametrize("bandwidth", [0.05, 0.3, 2.0])
def test_gaussian_kde_matches_scipy(bandwidth):
    rng = np.random.default_rng(3)
    samples = np.concatenate([rng.normal(size=700), rng.normal(4.0, 0.5, size=300)])
    grid = np.linspace(-4.0, 7.0, 301)
    ours = np.array(kc.gaussian_kde(samples, grid, bandwidth))
    # The peer scales its factor by the sample standard deviation (ddof = 1).
    ref = stats.gaussian_kde(samples, bw_method=bandwidth / samples.std(ddof=1))(grid)
    np.testing.assert_allclose(ours, ref, rtol=1e-9, atol=0)


def reference_kde(samples, grid, h):
    s = np.asarray(samples, dtype=float)
    g = np.asarray(grid, dtype=float)[:, None]
    return (np.exp(-0.5 * ((g - s) / h) ** 2).sum(axis=1) / (len(s) * h * math.sqrt(2 * math.pi)))


@pytest.mark.parametrize("bandwidth", [0.0, -1.0, NAN])
def test_gaussian_kde_uses_scotts_rule_without_a_positive_bandwidth(bandwidth):
    rng = np.random.default_rng(4)
    samples = rng.normal(size=400)
    grid = np.linspace(-3, 3, 50)
    h = samples.std() * len(samples) ** -0.2  # population deviation
    np.testing.assert_allclose(kc.gaussian_kde(samples, grid, bandwidth),
                               reference_kde(samples, grid, h), rtol=1e-12)


def test_gaussian_kde_equal_samples_use_unit_bandwidth():
    got = kc.gaussian_kde([2.0, 2.0, 2.0], [2.0, 3.0, 0.0], 0.0)
    np.testing.assert_allclose(got, stats.norm.pdf([0.0, 1.0, -2.0]), rtol=1e-14)


@pytest.mark.parametrize("samples, grid, expected", [
    ([], [0.0, 1.0, 2.0], [0.0, 0.0, 0.0]),
    ([1.0], [], []),
    ([], [], []),
])
def test_gaussian_kde_empty_inputs(samples, grid, expected):
    assert kc.gaussian_kde(samples, grid, 1.0) == expected


def test_gaussian_kde_nan_sample_poisons_every_density():
    got = kc.gaussian_kde([0.0, NAN, 1.0], [0.0, 0.5, 100.0], 0.5)
    assert all(math.isnan(v) for v in got)


def test_gaussian_kde_far_tails_and_subnormal_terms():
    # Terms deep in the tail keep full precision down to the smallest normal results, and
    # underflow to exactly zero beyond the subnormal range.
    samples = [0.0]
    grid = [0.0, 30.0, 37.0, -37.5, 39.0, 1e6, INF, -INF]
    got = kc.gaussian_kde(samples, grid, 1.0)
    ref = [math.exp(-0.5 * g * g) / math.sqrt(2 * math.pi) if math.isfinite(g) else 0.0
           for g in grid]
    for a, b in zip(got, ref):
        assert a == pytest.approx(b, rel=1e-14, abs=0)


def test_gaussian_kde_huge_grid_raises_memory_error():
    with pytest.raises(MemoryError) as info:
        kc.gaussian_kde([0.0, 1.0], range(10**10), 1.0)
    assert str(info.value).startswith("gaussian_kde would allocate 10000000000 grid points (")
    assert str(info.value).endswith(LIMIT_TAIL)


@pytest.mark.parametrize("fn, args, name", [
    (kc.gaussian_kde, ("x", [1.0], 1.0), "samples"),
    (kc.gaussian_kde, ([1.0], 5, 1.0), "grid"),
    (kc.gaussian_kde, ([1.0], [1.0], "1"), "bandwidth"),
    (kc.hist2d, ([1.0], None, 1, 1, 0, 1, 0, 1), "ys"),
    (kc.hist2d, ([1.0], [1.0], 1, 1, 0, 1, "0", 1), "ylo"),
    (kc.hexbin, ([1.0], [1.0], 1.5, 0, 1, 0, 1), "gridsize"),
    (kc.hexbin, ([1.0], [1.0], 1, 0, None, 0, 1), "xhi"),
])
def test_argument_type_errors_name_the_argument(fn, args, name):
    with pytest.raises(TypeError) as info:
        fn(*args)
    assert str(info.value).startswith(f"argument '{name}': ")


# ---- concurrency ------------------------------------------------------------------------

def test_concurrent_calls_agree():
    rng = np.random.default_rng(9)
    values = rng.normal(size=200000)
    samples, grid = values[:2000], np.linspace(-3, 3, 200)
    expected = (kc.histogram(values, 50), kc.hist2d(values, values[::-1].copy(), 20, 20, -2, 2, -2, 2),
                kc.gaussian_kde(samples, grid, 0.2))
    results = []

    def work():
        results.append((kc.histogram(values, 50),
                        kc.hist2d(values, values[::-1].copy(), 20, 20, -2, 2, -2, 2),
                        kc.gaussian_kde(samples, grid, 0.2)))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [expected] * 4
