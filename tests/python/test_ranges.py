"""data_range, positive_range, paired_range and offset_range: finite extremes in one pass."""
import math

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

import _korvax_core as kc

nan, inf = math.nan, math.inf


def sign(x):
    return math.copysign(1.0, x)


@pytest.mark.parametrize(
    "fn, args, expected",
    [
        (kc.data_range, ([],), None),
        (kc.data_range, (np.empty(0),), None),
        (kc.data_range, (np.array([nan, 2.0, 1.0, inf, 4.0]),), (1.0, 4.0)),
        (kc.data_range, ([nan, inf, -inf],), None),
        (kc.data_range, ([nan, 3, -inf, 1],), (1.0, 3.0)),
        (kc.data_range, ([2.5],), (2.5, 2.5)),
        (kc.positive_range, ([-1, 0, 0.0, 2, 5e-324],), (5e-324, 2.0)),
        (kc.positive_range, ([0, -3],), None),
        (kc.positive_range, ([inf, nan, 1e308],), (1e308, 1e308)),
        (kc.paired_range, ([100, 1, 2], [nan, 5, 6]), ((1.0, 2.0), (5.0, 6.0))),
        (kc.paired_range, ([1, 2, 3, 99], [5, 6, 7]), ((1.0, 3.0), (5.0, 7.0))),
        (kc.paired_range, ([1, inf], [nan, 2]), None),
        (kc.paired_range, ([], [1.0]), None),
        (kc.offset_range, ([1, 2], [0.5, 1]), (0.5, 3.0)),
        (kc.offset_range, ([1, 2], [0.5, 1], False), (1.5, 3.0)),
        (kc.offset_range, ([1, 2, 50], [0.5, 1]), (0.5, 3.0)),
        # Each end is tested by itself: inf - -inf is inf and inf + -inf is NaN, both skipped;
        # an overflowing sum is skipped while its finite difference counts.
        (kc.offset_range, ([inf], [-inf]), None),
        (kc.offset_range, ([1e308], [1e308]), (0.0, 0.0)),
        (kc.offset_range, ([1e308], [1e308], False), None),
        (kc.offset_range, ([nan, 4], [1, nan]), None),
    ],
)
def test_edge_cases(fn, args, expected):
    assert fn(*args) == expected


@pytest.mark.parametrize(
    "values, lo_sign, hi_sign",
    [([0.0, -0.0], 1, 1), ([-0.0, 0.0], -1, -1), ([5, -0.0, 0.0, -5], -1, 1)],
)
def test_first_of_equal_values_is_kept(values, lo_sign, hi_sign):
    lo, hi = kc.data_range(values)
    if lo == 0:
        assert sign(lo) == lo_sign
    if hi == 0:
        assert sign(hi) == hi_sign


def sequential_range(values, keep):
    lo, hi = inf, -inf
    for v in values:
        if keep(v):
            if v < lo:
                lo = v
            if v > hi:
                hi = v
    return None if lo > hi else (lo, hi)


def finite_value(v):
    return math.isfinite(v)


def positive_value(v):
    return math.isfinite(v) and v > 0


def signs(pair):
    return None if pair is None else tuple(sign(v) for v in pair)


@settings(max_examples=200, deadline=None)
@given(st.lists(st.sampled_from([0.0, -0.0, 1.5, -2.0, inf, -inf, nan]), max_size=3000),
       st.integers(min_value=0, max_value=3000))
def test_signed_zero_extremes_follow_the_first_zero_met(values, cut):
    # Zeros mixed with other values over several blocks: the extreme keeps the sign of the
    # first zero met in index order, wherever the scan splits the work.
    values = [v if i >= cut or v != 1.5 else 0.0 for i, v in enumerate(values)]
    arr = np.array(values, dtype=np.float64)
    for fn, keep in ((kc.data_range, finite_value), (kc.positive_range, positive_value)):
        want = sequential_range(values, keep)
        got = fn(arr)
        assert got == want and signs(got) == signs(want)


@pytest.mark.parametrize("at", [0, 5, 1022, 1027, 4999])
def test_zero_extreme_in_a_later_block(at):
    values = np.full(6000, 7.0)
    first = -0.0 if at % 2 else 0.0
    values[at::977] = -first
    values[at] = first
    values[at + 1 : at + 4] = -first  # the other zero, in the neighbouring lanes
    lo, hi = kc.data_range(values)
    assert (lo, hi) == (0.0, 7.0) and sign(lo) == sign(values[at])
    lo, hi = kc.data_range(-values)
    assert (lo, hi) == (-7.0, 0.0) and sign(hi) == sign(-values[at])


def test_offset_range_takes_the_difference_before_the_sum():
    # -0 - 0 = -0 comes first, -0 + 0 = +0 second; the first zero met is kept.
    lo, hi = kc.offset_range([-0.0], [0.0])
    assert (sign(lo), sign(hi)) == (-1, -1)
    lo, hi = kc.offset_range([-0.0], [0.0], two_sided=False)
    assert (sign(lo), sign(hi)) == (1, 1)


@pytest.fixture
def data():
    return np.array([3.0, nan, -2.0, inf, 7.5, -inf, 0.25, 1e-30, -1e30])


@pytest.mark.parametrize(
    "convert",
    [
        lambda a: a,                             # float64 buffer, read in place
        lambda a: a.tolist(),
        lambda a: tuple(a),
        lambda a: a.astype(np.float32),          # element path
        lambda a: np.repeat(a, 2)[::2],          # strided view: element path
        lambda a: a.astype(">f8"),               # foreign byte order: element path
        lambda a: memoryview(a),
    ],
)
def test_every_float_sequence_gives_the_same_result(data, convert):
    want = kc.data_range(data.tolist())
    arg = convert(data)
    if isinstance(arg, np.ndarray) and arg.dtype == np.float32:
        want = kc.data_range(arg.astype(np.float64))
    assert kc.data_range(arg) == want
    assert kc.positive_range(arg) is not None
    assert kc.paired_range(arg, arg)[0] == want
    assert kc.offset_range(arg, convert(np.zeros_like(data)))[0] == want[0]


def test_buffer_is_released_after_the_scan():
    a = np.arange(5.0)
    kc.data_range(a)
    a.resize(10, refcheck=False)  # fails while a buffer export is still held
    assert a.shape == (10,)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: kc.data_range("1 2"), "argument 'values': Can't extract `str` to `Vec`"),
        (lambda: kc.positive_range(3), "argument 'values': 'int' object cannot be converted to 'Sequence'"),
        (lambda: kc.paired_range([1.0], ["a"]), "argument 'ys': must be real number, not str"),
        (lambda: kc.offset_range([1.0], [1.0], 1), "argument 'two_sided': 'int' object cannot be converted to 'bool'"),
        (lambda: kc.data_range(), "data_range() missing 1 required positional argument: 'values'"),
    ],
)
def test_conversion_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


# ---- agreement with numpy over the qualifying values --------------------------------

floats = st.floats(allow_nan=True, allow_infinity=True, width=64)
arrays = st.lists(floats, max_size=60).map(lambda v: np.array(v, dtype=np.float64))


def expected(values):
    if values.size == 0:
        return None
    return (float(np.nanmin(values)), float(np.nanmax(values)))


@settings(max_examples=300, deadline=None)
@given(arrays)
def test_data_and_positive_range_match_numpy(v):
    finite = v[np.isfinite(v)]
    assert kc.data_range(v) == expected(finite)
    assert kc.positive_range(v) == expected(finite[finite > 0])


@settings(max_examples=300, deadline=None)
@given(arrays, arrays)
def test_paired_range_matches_numpy(xs, ys):
    n = min(len(xs), len(ys))
    keep = np.isfinite(xs[:n]) & np.isfinite(ys[:n])
    want = None if not keep.any() else (expected(xs[:n][keep]), expected(ys[:n][keep]))
    assert kc.paired_range(xs, ys) == want


@settings(max_examples=300, deadline=None)
@given(arrays, arrays, st.booleans())
def test_offset_range_matches_numpy(values, offsets, two_sided):
    n = min(len(values), len(offsets))
    with np.errstate(all="ignore"):
        ends = [values[:n] + offsets[:n]]
        if two_sided:
            ends.append(values[:n] - offsets[:n])
    ends = np.concatenate(ends)
    assert kc.offset_range(values, offsets, two_sided) == expected(ends[np.isfinite(ends)])
