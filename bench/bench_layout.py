"""Data ranges and 3D projection against the equivalent numpy expressions, same run.

Prints each ratio as numpy time / korvax time (above 1 means korvax is faster)."""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(__file__))
from common import best_of  # noqa: E402

import _korvax_core as kc  # noqa: E402


def best(fn, repeat=7):
    return best_of(fn, repeat=repeat, warmup=0)


def report(name, ours, peer, peer_name):
    print(f"{name}: korvax {ours * 1e3:8.2f} ms   {peer_name} {peer * 1e3:8.2f} ms   "
          f"ratio {peer / ours:5.2f}x")


def bench_data_range():
    rng = np.random.default_rng(1)
    values = rng.normal(size=10_000_000)
    values[::97] = math.nan
    values[::1013] = math.inf
    values[::4099] = -math.inf

    def numpy_range():
        finite = values[np.isfinite(values)]
        return (float(np.nanmin(finite)), float(np.nanmax(finite)))

    assert kc.data_range(values) == numpy_range()
    report("data_range, 1e7 float64", best(lambda: kc.data_range(values)), best(numpy_range),
           "numpy isfinite+nanmin+nanmax")


def bench_project3d():
    rng = np.random.default_rng(2)
    xs, ys, zs = rng.normal(size=(3, 1_000_000))
    elev, azim = 30.0, -60.0
    lim = (-4.0, 8.0, -4.0, 8.0, -4.0, 8.0)
    dev = (320.0, 240.0, 0.0, 0.0, 200.0)
    min_x, max_x, min_y, max_y = kc.cube_screen_bbox(elev, azim)

    deg = 0.017453292519943295
    e, a = elev * deg, azim * deg
    n = np.array([math.cos(e) * math.cos(a), math.cos(e) * math.sin(a), math.sin(e)])
    n /= np.linalg.norm(n)
    r = np.array([-n[1], n[0], 0.0])
    r /= np.linalg.norm(r)
    u = np.cross(n, r)

    def numpy_project():
        X = (xs - lim[0]) / lim[1] - 0.5
        Y = (ys - lim[2]) / lim[3] - 0.5
        Z = (zs - lim[4]) / lim[5] - 0.5
        sx = Z * r[2] + (Y * r[1] + X * r[0])
        sy = Z * u[2] + (Y * u[1] + X * u[0])
        depth = Z * n[2] + (Y * n[1] + X * n[0])
        return (sx - dev[2]) * dev[4] + dev[0], dev[1] - (sy - dev[3]) * dev[4], depth

    def numpy_project_lists():
        return tuple(v.tolist() for v in numpy_project())

    def ours():
        return kc.project3d(xs, ys, zs, elev, azim, *lim, *dev)

    got = ours()
    want = numpy_project()
    for g, w in zip(got, want):
        np.testing.assert_allclose(g, w, rtol=1e-12, atol=1e-9)
    t = best(ours)
    report("project3d, 1e6 points", t, best(numpy_project), "numpy arrays")
    report("project3d, 1e6 points", t, best(numpy_project_lists), "numpy arrays + tolist")
    # The result is three lists of Python floats: boxing 3e6 floats from arrays that are
    # already computed is the floor for any implementation returning lists.
    ready = numpy_project()
    report("project3d, 1e6 points", t, best(lambda: tuple(v.tolist() for v in ready)),
           "tolist of ready arrays (boxing only)")


if __name__ == "__main__":
    bench_data_range()
    bench_project3d()
