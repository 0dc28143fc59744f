"""Shared pieces of the fuzz targets: hostile numbers and arrays drawn from the fuzzer's
bytes, and the rule for which exceptions are answers rather than faults."""
import math

import numpy as np

# Exceptions the module raises on purpose for bad input (its internal-error exception, a
# RuntimeError, answers the documented invariant failures such as a colormap table too short
# for a pixel or font bytes that do not parse); anything else is a finding, and so is a crash
# or a hang (the fuzzer reports those itself).
EXPECTED = (ValueError, TypeError, OverflowError, MemoryError, RuntimeError)

SPECIAL = [0.0, -0.0, 1.0, -1.0, 0.5, 1e-300, -1e-300, 1e300, -1e300, 3.4e38, 1e39,
           2.0**31, 2.0**32, 2.0**53, math.inf, -math.inf, math.nan]


def number(fdp, lo=-1e4, hi=1e4):
    """Mostly ordinary values in [lo, hi], sometimes one of the special values."""
    if fdp.ConsumeIntInRange(0, 7) == 0:
        return SPECIAL[fdp.ConsumeIntInRange(0, len(SPECIAL) - 1)]
    return fdp.ConsumeFloatInRange(lo, hi)


def count(fdp, hi=64):
    """A small count, sometimes a hostile one (0, or near an integer limit)."""
    if fdp.ConsumeIntInRange(0, 15) == 0:
        return [0, 2**31 - 1, 2**32 - 1, 2**32, 2**63 - 1][fdp.ConsumeIntInRange(0, 4)]
    return fdp.ConsumeIntInRange(0, hi)


def array(fdp, n_max=200, lo=-1e4, hi=1e4):
    """A float64 array (sometimes a list, sometimes a strided view) with special values."""
    n = fdp.ConsumeIntInRange(0, n_max)
    values = np.array([number(fdp, lo, hi) for _ in range(n)], dtype=np.float64)
    form = fdp.ConsumeIntInRange(0, 3)
    if form == 0:
        return values.tolist()
    if form == 1 and n > 1:
        return np.repeat(values, 2)[::2]
    return values


def color(fdp):
    return tuple(fdp.ConsumeIntInRange(0, 255) for _ in range(4))


def run_guarded(fn, *args, **kwargs):
    """Calls fn; expected exceptions are answers, everything else propagates."""
    try:
        return fn(*args, **kwargs)
    except EXPECTED:
        return None
