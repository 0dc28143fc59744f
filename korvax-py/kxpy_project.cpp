// 3D projection for 3D axes: the camera and the projection are korvax-layout's; here the
// arguments are read and the projected coordinates boxed into lists.
#include <algorithm>

#include "korvax-layout/projection.hpp"
#include "korvax-py/kxpy_functions.hpp"

namespace kxpy {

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
  const auto [min_x, max_x, min_y, max_y] = kx::layout::cube_screen_bbox(elev, azim);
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
    const kx::layout::Projection proj{kx::layout::camera(elev, azim), xmin, xspan, ymin, yspan,
                                      zmin, zspan, ccx, ccy, scx, scy, scale};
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
      kx::layout::project_points(proj, x + start, y + start, z + start,
                                 static_cast<std::size_t>(count), out[0], out[1], out[2]);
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
