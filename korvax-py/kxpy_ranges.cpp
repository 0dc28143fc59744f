// Data ranges for autoscaling: finite minimum and maximum of raw float arrays in one pass,
// read in place from float64 buffers, under four qualifying rules.
#include <cmath>
#include <limits>

#include "korvax-py/kxpy_functions.hpp"

namespace kxpy {

namespace {

// Running extremes. A value replaces an extreme only when strictly beyond it, so among
// equal values the first met is kept (visible only for signed zeros).
struct Extremes {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();

  void add(double v) {
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  // Every qualifying value is finite, so lo <= hi exactly when one was added.
  bool any() const { return lo <= hi; }
};

bool finite(double v) { return std::fabs(v) < std::numeric_limits<double>::infinity(); }

PyObject* pair_or_none(const Extremes& e) {
  if (!e.any()) return none();
  return Py_BuildValue("(dd)", e.lo, e.hi);
}

// Reads one float-array argument and scans it with `scan`, returning its extremes.
template <class Scan>
PyObject* one_array_range(const char* fname, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames, Scan scan) {
  static const char* const names[] = {"values"};
  const Params params{fname, names, 1, 1};
  PyObject* a[1];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    F64View values;
    if (!arg(a[0], "values", values)) return nullptr;
    Extremes e;
    scan(values.data(), values.size(), e);
    return pair_or_none(e);
  });
}

}  // namespace

PyObject* fn_data_range(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return one_array_range("data_range", args, nargs, kwnames,
                         [](const double* v, std::size_t n, Extremes& e) {
                           for (std::size_t i = 0; i < n; ++i) {
                             if (finite(v[i])) e.add(v[i]);
                           }
                         });
}

PyObject* fn_positive_range(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return one_array_range("positive_range", args, nargs, kwnames,
                         [](const double* v, std::size_t n, Extremes& e) {
                           for (std::size_t i = 0; i < n; ++i) {
                             if (v[i] > 0.0 && finite(v[i])) e.add(v[i]);
                           }
                         });
}

PyObject* fn_paired_range(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const char* const names[] = {"xs", "ys"};
  static const Params params{"paired_range", names, 2, 2};
  PyObject* a[2];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    F64View xs, ys;
    if (!arg(a[0], "xs", xs) || !arg(a[1], "ys", ys)) return nullptr;
    const std::size_t n = std::min(xs.size(), ys.size());
    const double* x = xs.data();
    const double* y = ys.data();
    Extremes ex, ey;
    // A vertex with any non-finite coordinate contributes to neither axis.
    for (std::size_t i = 0; i < n; ++i) {
      if (finite(x[i]) && finite(y[i])) {
        ex.add(x[i]);
        ey.add(y[i]);
      }
    }
    if (!ex.any()) return none();
    return Py_BuildValue("((dd)(dd))", ex.lo, ex.hi, ey.lo, ey.hi);
  });
}

PyObject* fn_offset_range(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const char* const names[] = {"values", "offsets", "two_sided"};
  static const Params params{"offset_range", names, 3, 2};
  PyObject* a[3];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    F64View values, offsets;
    bool two_sided = true;
    if (!arg(a[0], "values", values) || !arg(a[1], "offsets", offsets) ||
        !arg(a[2], "two_sided", two_sided)) {
      return nullptr;
    }
    const std::size_t n = std::min(values.size(), offsets.size());
    const double* v = values.data();
    const double* o = offsets.data();
    Extremes e;
    // Each end is tested by itself: inf + -inf gives NaN and an overflowing sum gives inf,
    // and both are skipped even though the inputs were not tested.
    for (std::size_t i = 0; i < n; ++i) {
      if (two_sided) {
        const double d = v[i] - o[i];
        if (finite(d)) e.add(d);
      }
      const double s = v[i] + o[i];
      if (finite(s)) e.add(s);
    }
    return pair_or_none(e);
  });
}

}  // namespace kxpy
