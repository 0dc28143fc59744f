"""Data summaries against their peers, measured in the same run.

histogram (10^7 values, 100 bins) vs numpy.histogram; hist2d (10^6 points, 100 x 100) vs
numpy.histogram2d; gaussian_kde (10^4 samples, 10^3 grid points) vs scipy.stats.gaussian_kde;
contour_lines (1000 x 1000 grid, 10 levels) vs contourpy. Prints each time and the ratio
peer / korvax (above 1 means korvax is faster)."""
import time

import numpy as np
import contourpy
from scipy import stats

import _korvax_core as kc


def best_of(fn, repeat):
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def report(name, ours, peer, peer_name):
    print(f"{name:<44} korvax {ours * 1e3:8.2f} ms   {peer_name} {peer * 1e3:8.2f} ms   "
          f"ratio {peer / ours:5.2f}x", flush=True)


def main():
    rng = np.random.default_rng(12345)

    values = rng.normal(size=10**7)
    report("histogram, 1e7 values, 100 bins",
           best_of(lambda: kc.histogram(values, 100), 5),
           best_of(lambda: np.histogram(values, 100), 5), "numpy")

    xs = rng.normal(size=10**6)
    ys = rng.normal(size=10**6)
    report("hist2d, 1e6 points, 100 x 100",
           best_of(lambda: kc.hist2d(xs, ys, 100, 100, -3.0, 3.0, -3.0, 3.0), 5),
           best_of(lambda: np.histogram2d(xs, ys, bins=(100, 100),
                                          range=[[-3.0, 3.0], [-3.0, 3.0]]), 5), "numpy")

    samples = rng.normal(size=10**4)
    grid = np.linspace(-4.0, 4.0, 10**3)
    h = 0.3
    bw = h / samples.std(ddof=1)  # the peer scales its factor by the sample deviation
    report("gaussian_kde, 1e4 samples, 1e3 grid points",
           best_of(lambda: kc.gaussian_kde(samples, grid, h), 5),
           best_of(lambda: stats.gaussian_kde(samples, bw_method=bw)(grid), 5), "scipy")

    n = 1000
    yy, xx = np.mgrid[0:n, 0:n] / n
    z = (np.sin(6.0 * xx) * np.cos(5.0 * yy) + 0.5 * np.exp(-((xx - 0.6) ** 2 + (yy - 0.4) ** 2) * 20))
    flat = np.ascontiguousarray(z.ravel())
    levels = list(np.linspace(-0.9, 0.9, 10))

    def peer_contours():
        gen = contourpy.contour_generator(z=z)
        return [gen.lines(level) for level in levels]

    report("contour_lines, 1000 x 1000 grid, 10 levels",
           best_of(lambda: kc.contour_lines(flat, n, n, levels), 3),
           best_of(peer_contours, 3), "contourpy")


if __name__ == "__main__":
    main()
