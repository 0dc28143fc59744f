"""nice_ticks: step choice, tick values, fixed-point labels and the allocation limit."""
import math

import pytest
from hypothesis import example, assume, given, settings, strategies as st

import _korvax_core as kc


def ticks(*pairs):
    return [(float(v), label) for v, label in pairs]


TABLE = [
    # (vmin, vmax, max_ticks), expected ticks
    ((0, 1, 7), ticks((0, "0.0"), (0.2, "0.2"), (0.4, "0.4"), (0.6, "0.6"), (0.8, "0.8"), (1, "1.0"))),
    ((0, 100, 7), ticks((0, "0"), (20, "20"), (40, "40"), (60, "60"), (80, "80"), (100, "100"))),
    ((0, 10, 5), ticks((0, "0.0"), (2.5, "2.5"), (5, "5.0"), (7.5, "7.5"), (10, "10.0"))),
    ((-1, 1, 7), ticks((-1, "-1.0"), (-0.5, "-0.5"), (0, "0.0"), (0.5, "0.5"), (1, "1.0"))),
    ((-3.7, 12.2, 7), ticks((0, "0"), (5, "5"), (10, "10"))),
    ((0.001, 0.002, 7), ticks((0.001, "0.0010"), (0.0012, "0.0012"), (0.0014, "0.0014"),
                              (0.0016, "0.0016"), (0.0018, "0.0018"), (0.002, "0.0020"))),
    ((0, 1e-5, 7), ticks((0, "0.000000"), (2e-6, "0.000002"), (4e-6, "0.000004"),
                         (6e-6, "0.000006"), (8e-6, "0.000008"), (1e-5, "0.000010"))),
    ((1, 0, 7), ticks((0, "0.0"), (0.2, "0.2"), (0.4, "0.4"), (0.6, "0.6"), (0.8, "0.8"), (1, "1.0"))),
    ((0.1, 0.9, 2), ticks((0.1, "0"), (0.9, "1"))),
    ((0.5, 0.5, 7), ticks((0.5, "0"))),
    ((0, 1e20, 7), ticks((0, "0"), (2e19, "20000000000000000000"), (4e19, "40000000000000000000"),
                         (6e19, "60000000000000000000"), (8e19, "80000000000000000000"),
                         (1e20, "100000000000000000000"))),
]


@pytest.mark.parametrize("args, expected", TABLE)
def test_worked_results(args, expected):
    got = kc.nice_ticks(*args)
    assert got == expected
    # Zero ticks are stored as +0.0 (0.2 * -0.0 would otherwise give -0.0).
    assert all(math.copysign(1, v) == 1 for v, _ in got if v == 0)


def test_sixth_tick_is_rounded_to_twelve_digits():
    assert 0.2 * 3 != 0.6
    assert kc.nice_ticks(0, 1)[3][0] == 0.6


def test_default_and_keyword_arguments():
    assert kc.nice_ticks(0, 100) == kc.nice_ticks(vmin=0, vmax=100, max_ticks=7)


@pytest.mark.parametrize("n", [0, 1])
def test_fewer_than_two_ticks_means_two(n):
    assert kc.nice_ticks(0, 1, n) == kc.nice_ticks(0, 1, 2) == ticks((0, "0"), (1, "1"))
    assert kc.nice_ticks(0.1, 0.9, n) == ticks((0.1, "0"), (0.9, "1"))


@pytest.mark.parametrize(
    "vmin, vmax, expected",
    [
        # Labels round the exact binary value with ties to even.
        (0.5, 0.5, "0"), (1.5, 1.5, "2"), (2.5, 2.5, "2"), (-2.5, -2.5, "-2"),
        # A negative value rounding to zero loses its sign; so does -0.0.
        (-0.4, -0.4, "0"), (-0.0, -0.0, "0"),
        (math.inf, 1.0, "1"), (0.0, math.inf, "0"), (-math.inf, 0.0, "-inf"),
        (math.nan, 1.0, "1"), (1.0, math.nan, "NaN"),
        (1e300, 1e300, format(1e300, ".0f")),
    ],
)
def test_degenerate_bounds_give_one_tick(vmin, vmax, expected):
    (tick,) = kc.nice_ticks(vmin, vmax)
    assert tick[1] == expected


def test_degenerate_tick_keeps_the_lower_bound_value():
    assert kc.nice_ticks(math.inf, 1.0)[0][0] == 1.0
    assert math.isnan(kc.nice_ticks(1.0, math.nan)[0][0])
    assert math.copysign(1, kc.nice_ticks(-0.0, -0.0)[0][0]) == -1


def test_no_exponent_for_large_or_tiny_values():
    for v, label in kc.nice_ticks(0, 1e20):
        assert "e" not in label and "." not in label
        assert int(label) == v
    assert [label for _, label in kc.nice_ticks(0, 1e-15)] == [
        "0.0000000000000000", "0.0000000000000002", "0.0000000000000004",
        "0.0000000000000006", "0.0000000000000008", "0.0000000000000010"]
    assert [label for _, label in kc.nice_ticks(-3e-17, 4e-17)] == [
        "-0.00000000000000002", "0.00000000000000000", "0.00000000000000002",
        "0.00000000000000004"]


def test_subnormal_span_falls_back_to_the_bounds():
    # The step underflows to zero; the bounds are returned instead of no ticks at all.
    assert kc.nice_ticks(0.0, 5e-324) == [(0.0, "0"), (5e-324, "0")]


def test_huge_tick_indices_terminate():
    # 1e16 + 1 == 1e16 in doubles: the ticks are counted, not stepped to.
    got = kc.nice_ticks(1e17, 1e17 + 64)
    assert len(got) == 7
    assert all(v == 1e17 for v, _ in got)


@pytest.mark.parametrize(
    "args",
    [(0, 1, 2**64 - 1), (0, 1, 10**12), (0, 1, 10**8), (-1e308, 1e308, 7)],
)
def test_tick_lists_too_large_to_hold_raise_memory_error(args):
    with pytest.raises(MemoryError, match="nice_ticks would produce"):
        kc.nice_ticks(*args)


@pytest.mark.parametrize(
    "kwargs, exc, message",
    [
        ({"max_ticks": -1}, OverflowError, "out of range integral type conversion attempted"),
        ({"max_ticks": 2**64}, OverflowError, "out of range integral type conversion attempted"),
        ({"max_ticks": 7.0}, TypeError, "argument 'max_ticks': 'float' object cannot be interpreted as an integer"),
        ({"vmin": "0"}, TypeError, "argument 'vmin': must be real number, not str"),
    ],
)
def test_conversion_errors(kwargs, exc, message):
    args = {"vmin": 0.0, "vmax": 1.0, **kwargs}
    with pytest.raises(exc) as info:
        kc.nice_ticks(**args)
    assert str(info.value) == message


# ---- properties -------------------------------------------------------------------

bounds = st.floats(min_value=-1e12, max_value=1e12, allow_nan=False, allow_infinity=False)


def label_of(value, digits):
    text = f"{value:.{digits}f}"
    if text.startswith("-0") and set(text[1:]) <= {"0", "."}:
        text = text[1:]
    return text


@settings(max_examples=300, deadline=None)
@given(bounds, bounds, st.integers(min_value=0, max_value=40))
@example(0.0, 999999999900.0, 10)
def test_ticks_are_increasing_multiples_inside_the_interval(a, b, n):
    lo, hi = min(a, b), max(a, b)
    # Regular intervals: the span is not lost in the 12-digit rounding of the values.
    assume(hi - lo > 1e-6 * max(abs(lo), abs(hi), 1e-9))
    got = kc.nice_ticks(a, b, n)
    assert got == kc.nice_ticks(b, a, n)
    # The step keeps span / step below n - 1 (or below n with the 10K fallback), so at most
    # n + 1 multiples fit, the outer ones possibly within the tolerance beyond a bound:
    # (0, 999999999900, 10) has step 1e11 and ticks 0 .. 1e12.
    assert 1 <= len(got) <= max(n, 2) + 1
    values = [v for v, _ in got]
    if len(values) >= 2:
        assert all(x < y for x, y in zip(values, values[1:]))
    # Two ticks equal to the bounds are the fallback when no multiple lies between them.
    if len(values) >= 3 or (len(values) == 2 and values != [lo, hi]):
        step = values[1] - values[0]
        mantissa = step / 10 ** math.floor(math.log10(step))
        assert any(math.isclose(mantissa, m, rel_tol=1e-6) for m in (1, 2, 2.5, 5, 10))
        slack = 1e-9 * step + 1e-11 * max(abs(lo), abs(hi))
        assert lo - slack <= values[0] and values[-1] <= hi + slack
        for v in values:
            k = v / step
            assert abs(k - round(k)) < 1e-6 * max(1.0, abs(k))


@settings(max_examples=300, deadline=None)
@given(bounds, bounds, st.integers(min_value=0, max_value=40))
def test_labels_are_fixed_point_and_round_trip(a, b, n):
    got = kc.nice_ticks(a, b, n)
    digits = len(got[0][1].partition(".")[2])
    for value, label in got:
        # The same correctly rounded, ties-to-even text the interpreter's own formatting gives.
        assert label == label_of(value, digits)
        assert "e" not in label
        assert label_of(float(label), digits) == label
