// 3D projection for 3D axes: a fixed orthographic camera from elevation and azimuth, the
// screen extent of the unit data cube and the per-vertex projection to device coordinates.
#include <cmath>
#include <limits>

#include "korvax-py/kxpy_functions.hpp"

namespace kxpy {

namespace {

struct Vec3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

struct Camera {
  Vec3 n;  // towards the viewer: larger depth is nearer
  Vec3 r;  // screen right
  Vec3 u;  // screen up
};

constexpr double kDegree = 0.017453292519943295;

// Summed z-term first onto (y-term + x-term); the results are compared bit for bit
// against other implementations of the same camera, so the order is fixed.
double dot(const Vec3& p, const Vec3& q) { return p.z * q.z + (p.y * q.y + p.x * q.x); }

Vec3 normalised(const Vec3& v) {
  const double len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (len < 1e-12) return {};
  return {v.x / len, v.y / len, v.z / len};
}

Camera camera(double elev, double azim) {
  const double e = elev * kDegree;
  const double a = azim * kDegree;
  Camera c;
  c.n = normalised({std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)});
  // up (0, 0, 1) x n; looking straight up or down leaves no horizontal, so take x.
  Vec3 r{-c.n.y, c.n.x, 0.0};
  if (r.x * r.x + r.y * r.y + r.z * r.z < 1e-12) r = {1.0, 0.0, 0.0};
  c.r = normalised(r);
  c.u = {c.n.y * c.r.z - c.n.z * c.r.y, c.n.z * c.r.x - c.n.x * c.r.z,
         c.n.x * c.r.y - c.n.y * c.r.x};
  return c;
}

}  // namespace

constexpr auto kCubeScreenBbox = function(
    "cube_screen_bbox", {"elev", "azim"},
    "Screen extent (min_x, max_x, min_y, max_y) of the unit data cube seen by the\n"
    "orthographic camera at elevation `elev` and azimuth `azim` (degrees).");

PyObject* fn_cube_screen_bbox(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  Args<kCubeScreenBbox> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  double elev = 0.0, azim = 0.0;
  if (!arg(a["elev"], elev) || !arg(a["azim"], azim)) return nullptr;
  const Camera c = camera(elev, azim);
  const double inf = std::numeric_limits<double>::infinity();
  double min_x = inf, max_x = -inf, min_y = inf, max_y = -inf;
  for (double x : {-0.5, 0.5}) {
    for (double y : {-0.5, 0.5}) {
      for (double z : {-0.5, 0.5}) {
        const Vec3 p{x, y, z};
        const double sx = dot(p, c.r);
        const double sy = dot(p, c.u);
        if (sx < min_x) min_x = sx;
        if (sx > max_x) max_x = sx;
        if (sy < min_y) min_y = sy;
        if (sy > max_y) max_y = sy;
      }
    }
  }
  return Py_BuildValue("(dddd)", min_x, max_x, min_y, max_y);
}

constexpr Entry cube_screen_bbox_entry = entry<kCubeScreenBbox>(fn_cube_screen_bbox);

constexpr auto kProject3d = function(
    "project3d",
    {"xs", "ys", "zs", "elev", "azim", "xmin", "xspan", "ymin", "yspan", "zmin", "zspan", "ccx",
     "ccy", "scx", "scy", "scale"},
    "Project 3D data through the camera at (elev, azim): each axis is normalised by its\n"
    "min and span into the centred unit cube, then mapped to device coordinates around\n"
    "(ccx, ccy) with the projected-cube centre (scx, scy) and `scale`. Returns the lists\n"
    "(device_x, device_y, depth); larger depth is nearer the viewer.");

PyObject* fn_project3d(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Args<kProject3d> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    F64View xs, ys, zs;
    if (!arg(a["xs"], xs) || !arg(a["ys"], ys) || !arg(a["zs"], zs)) return nullptr;
    // The float parameters run from elev to the end of the declaration.
    constexpr std::size_t first = kProject3d.index("elev");
    double f[kProject3d.params.size() - first] = {};
    for (std::size_t i = 0; i < std::size(f); ++i) {
      if (!arg(a.at(first + i), f[i])) return nullptr;
    }
    const auto [elev, azim, xmin, xspan, ymin, yspan, zmin, zspan, ccx, ccy, scx, scy, scale] = f;
    const Camera c = camera(elev, azim);
    const std::size_t n = std::min({xs.size(), ys.size(), zs.size()});
    const auto len = static_cast<Py_ssize_t>(n);
    Ref dx(PyList_New(len));
    Ref dy(PyList_New(len));
    Ref depth(PyList_New(len));
    if (!dx || !dy || !depth) return nullptr;
    // One pass in blocks: a block of vertices is projected into a small buffer that stays
    // in cache, then boxed list by list, so no scratch buffer the size of the input is
    // touched and each list's floats lie in runs of a block rather than interleaved.
    constexpr Py_ssize_t kBlock = 1024;
    double out[3][kBlock];
    const double* x = xs.data();
    const double* y = ys.data();
    const double* z = zs.data();
    PyObject* lists[3] = {dx.get(), dy.get(), depth.get()};
    for (Py_ssize_t start = 0; start < len; start += kBlock) {
      const Py_ssize_t count = std::min(kBlock, len - start);
      for (Py_ssize_t k = 0; k < count; ++k) {
        const Py_ssize_t i = start + k;
        const Vec3 p{(x[i] - xmin) / xspan - 0.5, (y[i] - ymin) / yspan - 0.5,
                     (z[i] - zmin) / zspan - 0.5};
        out[0][k] = (dot(p, c.r) - scx) * scale + ccx;
        out[1][k] = ccy - (dot(p, c.u) - scy) * scale;
        out[2][k] = dot(p, c.n);
      }
      for (int j = 0; j < 3; ++j) {
        for (Py_ssize_t k = 0; k < count; ++k) {
          PyObject* v = PyFloat_FromDouble(out[j][k]);
          if (v == nullptr) return nullptr;
          PyList_SET_ITEM(lists[j], start + k, v);
        }
      }
    }
    return PyTuple_Pack(3, dx.get(), dy.get(), depth.get());
  });
}

constexpr Entry project3d_entry = entry<kProject3d>(fn_project3d);

}  // namespace kxpy
