"""map_colors on 10^7 values against the equivalent numpy expression.

The numpy peer normalises, clips, rounds the position to a LUT index the same way and
indexes the LUT, giving an (n, 4) uint8 array. map_colors returns a list of (r, g, b, a)
tuples, so a second line counts numpy's conversion to that same result as well."""
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(__file__))
from common import best_of, report  # noqa: E402

import _korvax_core as kc  # noqa: E402

N = 10_000_000


def numpy_map(values, lut_arr, vmin, vmax):
    t = np.clip((values - vmin) / (vmax - vmin), 0.0, 1.0)
    idx = np.minimum(np.floor(t.astype(np.float32) * np.float32(255) + np.float32(0.5)), 255)
    return lut_arr[idx.astype(np.intp)]


def main():
    rng = np.random.default_rng(0)
    values = rng.normal(0.5, 0.3, N)
    lut = kc.colormap_rgba_lut(kc.colormap_table("viridis"), 1.0)
    lut_arr = np.frombuffer(lut, dtype=np.uint8).reshape(256, 4)

    same = np.array_equal(np.array(kc.map_colors(values[:100_000], lut, 0.0, 1.0, "linear"),
                                   dtype=np.uint8), numpy_map(values[:100_000], lut_arr, 0.0, 1.0))
    print(f"map_colors, {N:.0e} values, linear norm, viridis LUT (same colours: {same})")
    ours = best_of(lambda: kc.map_colors(values, lut, 0.0, 1.0, "linear"), repeat=3)
    peer = best_of(lambda: numpy_map(values, lut_arr, 0.0, 1.0), repeat=3)
    report("map_colors vs normalise/clip/index", ours, peer, "numpy")
    # One run only: numpy's conversion to a list of tuples takes seconds.
    t0 = time.perf_counter()
    list(map(tuple, numpy_map(values, lut_arr, 0.0, 1.0).tolist()))
    report("map_colors vs the same + list of tuples", ours, time.perf_counter() - t0, "numpy")


if __name__ == "__main__":
    main()
