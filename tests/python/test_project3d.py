"""cube_screen_bbox and project3d: the orthographic camera and the device mapping."""
import inspect
import math

import numpy as np
import pytest

import _korvax_core as kc

UNIT = dict(xmin=0.0, xspan=1.0, ymin=0.0, yspan=1.0, zmin=0.0, zspan=1.0)
IDENTITY = dict(ccx=0.0, ccy=0.0, scx=0.0, scy=0.0, scale=1.0)


def project(xs, ys, zs, elev, azim, **kw):
    args = {**UNIT, **IDENTITY, **kw}
    return kc.project3d(xs, ys, zs, elev, azim, **args)


def camera(elev, azim):
    """The camera basis, written out independently for the cross-check."""
    e, a = np.radians(elev), np.radians(azim)
    n = np.array([np.cos(e) * np.cos(a), np.cos(e) * np.sin(a), np.sin(e)])
    n = n / np.linalg.norm(n)
    r = np.array([-n[1], n[0], 0.0])
    if r @ r < 1e-12:
        r = np.array([1.0, 0.0, 0.0])
    r = r / np.linalg.norm(r)
    return n, r, np.cross(n, r)


def test_front_view_basis_and_point():
    # (xmin + xspan, ymin + yspan/2, zmin + zspan) normalises to (0.5, 0, 0.5).
    dx, dy, depth = kc.project3d([3.0], [2.0], [9.0], 0.0, 0.0, 1.0, 2.0, 1.0, 2.0, 5.0, 4.0,
                                 0.0, 0.0, 0.0, 0.0, 1.0)
    assert (dx, dy, depth) == ([0.0], [-0.5], [0.5])  # screen (0, 0.5); device y points down


def test_device_mapping_uses_centres_and_scale():
    dx, dy, _ = project([1.0], [0.5], [1.0], 0, 0, ccx=100, ccy=50, scx=0.1, scy=0.2, scale=10)
    assert dx[0] == pytest.approx(99.0, abs=1e-12)
    assert dy[0] == pytest.approx(47.0, abs=1e-12)


def test_looking_straight_down_falls_back_to_the_x_axis():
    dx, dy, depth = project([1.0, 0.0], [0.5, 1.0], [0.5, 0.5], 90, 0)
    assert all(math.isfinite(v) for v in dx + dy + depth)
    assert dx == pytest.approx([0.5, -0.5])  # screen x is the data x
    assert dy == pytest.approx([0.0, -0.5])  # screen up is the data y
    assert kc.cube_screen_bbox(90, 0) == pytest.approx((-0.5, 0.5, -0.5, 0.5))


@pytest.mark.parametrize(
    "elev, azim", [(0, 0), (30, -60), (90, 0), (-90, 45), (12.5, 200), (45, 45), (1e-7, 0)]
)
def test_cube_box_and_projection_match_the_camera(elev, azim):
    n, r, u = camera(elev, azim)
    corners = np.array([[x, y, z] for x in (-0.5, 0.5) for y in (-0.5, 0.5) for z in (-0.5, 0.5)])
    sx, sy = corners @ r, corners @ u
    assert kc.cube_screen_bbox(elev, azim) == pytest.approx((sx.min(), sx.max(), sy.min(), sy.max()), abs=1e-12)
    dx, dy, depth = project(*(corners + 0.5).T, elev, azim)
    assert dx == pytest.approx(sx, abs=1e-12)
    assert dy == pytest.approx(-sy, abs=1e-12)
    assert depth == pytest.approx(corners @ n, abs=1e-12)


def test_cube_box_examples():
    assert kc.cube_screen_bbox(0, 0) == (-0.5, 0.5, -0.5, 0.5)
    min_x, max_x, _, _ = kc.cube_screen_bbox(30, -60)
    assert max_x - min_x > 1


def test_output_follows_the_shortest_input():
    out = project([1.0, 2.0, 3.0], [1.0, 2.0], [1.0, 2.0, 3.0, 4.0], 30, 40)
    assert [len(v) for v in out] == [2, 2, 2]
    assert project([], [1.0], [1.0], 30, 40) == ([], [], [])


def test_non_finite_inputs_propagate_to_their_vertex_only():
    dx, dy, depth = project([0.1, math.nan, 0.3], [0.2, 0.2, 0.2], [0.3, 0.3, 0.3], 30, -60)
    assert math.isnan(dx[1]) and math.isnan(dy[1]) and math.isnan(depth[1])
    assert all(math.isfinite(v) for v in (dx[0], dx[2], dy[0], dy[2], depth[0], depth[2]))


def test_zero_span_gives_non_finite_values_without_raising():
    dx, dy, depth = project([0.0, 1.0], [0.5, 0.5], [0.5, 0.5], 30, -60, xspan=0.0)
    assert not any(math.isfinite(v) for v in dx)


def test_matches_the_numpy_expression_bit_for_bit():
    rng = np.random.default_rng(7)
    # Several thousand points, not a round number, so work split into blocks ends mid-block.
    xs, ys, zs = rng.normal(size=(3, 2500)) * [[3.0], [40.0], [0.01]]
    elev, azim = 28.0, -127.0
    lim = dict(xmin=-5.0, xspan=10.0, ymin=-80.0, yspan=160.0, zmin=-0.02, zspan=0.04)
    dev = dict(ccx=320.0, ccy=240.0, scx=0.01, scy=-0.02, scale=180.0)
    got = kc.project3d(xs, ys, zs, elev, azim, **lim, **dev)

    # Same basis and the same order of operations: z-term + (y-term + x-term).
    deg = 0.017453292519943295
    e, a = elev * deg, azim * deg
    n = np.array([math.cos(e) * math.cos(a), math.cos(e) * math.sin(a), math.sin(e)])
    n /= math.sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2])
    r = np.array([-n[1], n[0], 0.0])
    r /= math.sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2])
    u = np.array([n[1] * r[2] - n[2] * r[1], n[2] * r[0] - n[0] * r[2], n[0] * r[1] - n[1] * r[0]])
    X = (xs - lim["xmin"]) / lim["xspan"] - 0.5
    Y = (ys - lim["ymin"]) / lim["yspan"] - 0.5
    Z = (zs - lim["zmin"]) / lim["zspan"] - 0.5

    def dot(v):
        return Z * v[2] + (Y * v[1] + X * v[0])

    np.testing.assert_array_equal(got[0], (dot(r) - dev["scx"]) * dev["scale"] + dev["ccx"])
    np.testing.assert_array_equal(got[1], dev["ccy"] - (dot(u) - dev["scy"]) * dev["scale"])
    np.testing.assert_array_equal(got[2], dot(n))
    # Lists and float64 buffers give the same answer.
    assert kc.project3d(xs.tolist(), ys.tolist(), zs.tolist(), elev, azim, **lim, **dev) == got


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"scale": "x"}, "argument 'scale': must be real number, not str"),
        ({"zs": "abc"}, "argument 'zs': Can't extract `str` to `Vec`"),
        ({"elev": None}, "argument 'elev': must be real number, not NoneType"),
    ],
)
def test_conversion_errors_name_the_argument(kwargs, message):
    args = {"xs": [0.0], "ys": [0.0], "zs": [0.0], "elev": 0.0, "azim": 0.0, **UNIT, **IDENTITY,
            **kwargs}
    with pytest.raises(TypeError) as info:
        kc.project3d(**args)
    assert str(info.value) == message


def test_cube_box_argument_errors():
    with pytest.raises(TypeError, match="argument 'azim'"):
        kc.cube_screen_bbox(0.0, "1")
    with pytest.raises(TypeError):
        kc.cube_screen_bbox(0.0)


def test_signature():
    assert f"project3d{kc.project3d.__text_signature__}" == (
        "project3d(xs, ys, zs, elev, azim, xmin, xspan, ymin, yspan, zmin, zspan, ccx, ccy, "
        "scx, scy, scale)")
    assert len(inspect.signature(kc.project3d).parameters) == 16
