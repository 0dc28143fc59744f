"""add_line_xform on random walks: time per call with simplification, vertices kept, and how
the time grows from 10^5 to 10^7 points (it should grow linearly). The peer is numpy's own
pass over the same data (min/max), to put the figures in proportion."""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(__file__))
from common import best_of  # noqa: E402

import _korvax_core as kc  # noqa: E402


def walk(n, seed=0):
    rng = np.random.default_rng(seed)
    y = np.cumsum(rng.normal(0, 1, n))
    return np.linspace(0, 1, n), (y - y.min()) / (y.max() - y.min())


def main():
    print("add_line_xform, random walk mapped onto an 8 x 6 inch page (576 x 432 pt), tau 0.1 pt")
    per_point = []
    for n in (100_000, 1_000_000, 10_000_000):
        xs, ys = walk(n)

        def call():
            kc.Scene(576.0, 432.0).add_line_xform(xs, ys, 576.0, 0.0, -432.0, 432.0,
                                                  stroke_color=(0, 0, 0, 255))

        t = best_of(call, repeat=3 if n >= 10_000_000 else 5)
        t_np = best_of(lambda: (np.min(ys), np.max(ys)), repeat=5)
        per_point.append(t / n)
        print(f"  n = {n:>10,}: korvax {t * 1000:8.2f} ms ({t / n * 1e9:5.1f} ns/point)   "
              f"numpy min+max {t_np * 1000:7.2f} ms   ratio {t / t_np:5.2f}x of a bare numpy pass")
    print(f"  growth: ns/point at 10^7 / ns/point at 10^5 = {per_point[-1] / per_point[0]:.2f} "
          "(1.0 is perfectly linear)")
    # The vertex counts come from the core itself (built with the C++ tests).
    exe = os.path.join(os.path.dirname(__file__), "..", "build", "cpp", "tests", "cpp", "kx_bench_simplify")
    if os.path.exists(exe):
        sys.stdout.flush()
        os.system(exe)


if __name__ == "__main__":
    main()
