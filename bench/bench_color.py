"""map_colors on 10^7 values against the equivalent numpy expression.

The numpy peer normalises, clips, rounds the position to a LUT index the same way and
indexes the LUT, giving an (n, 4) uint8 array. map_colors returns a list of (r, g, b, a)
tuples, so a second ratio counts numpy's conversion to that same result as well."""
import time

import numpy as np

import _korvax_core as kc

N = 10_000_000
REPEAT = 3


def best(fn):
    times = []
    for _ in range(REPEAT):
        t0 = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - t0)
        del result
    return min(times)


def numpy_map(values, lut_arr, vmin, vmax):
    t = np.clip((values - vmin) / (vmax - vmin), 0.0, 1.0)
    idx = np.minimum(np.floor(t.astype(np.float32) * np.float32(255) + np.float32(0.5)), 255)
    return lut_arr[idx.astype(np.intp)]


def main():
    rng = np.random.default_rng(0)
    values = rng.normal(0.5, 0.3, N)
    lut = kc.colormap_rgba_lut(kc.colormap_table("viridis"), 1.0)
    lut_arr = np.frombuffer(lut, dtype=np.uint8).reshape(256, 4)

    ours = kc.map_colors(values, lut, 0.0, 1.0, "linear")
    peer = numpy_map(values, lut_arr, 0.0, 1.0)
    same = np.array_equal(np.array(ours[:100_000], dtype=np.uint8), peer[:100_000])
    del ours, peer

    t_ours = best(lambda: kc.map_colors(values, lut, 0.0, 1.0, "linear"))
    t_numpy = best(lambda: numpy_map(values, lut_arr, 0.0, 1.0))
    # One run only: the conversion to a list of tuples takes seconds.
    t0 = time.perf_counter()
    as_list = list(map(tuple, numpy_map(values, lut_arr, 0.0, 1.0).tolist()))
    t_numpy_list = time.perf_counter() - t0
    del as_list

    print(f"map_colors, {N:.0e} values, linear norm (same colours: {same})")
    print(f"  korvax map_colors            {t_ours * 1e3:8.1f} ms")
    print(f"  numpy normalise/clip/index   {t_numpy * 1e3:8.1f} ms   ratio {t_numpy / t_ours:5.2f}x")
    print(f"  numpy + list of tuples       {t_numpy_list * 1e3:8.1f} ms   ratio "
          f"{t_numpy_list / t_ours:5.2f}x")


if __name__ == "__main__":
    main()
