// Data ranges for autoscaling: the arrays are read in place from float64 buffers and
// scanned by korvax-layout; the extremes come back as tuples or None.
#include <span>

#include "korvax-layout/ranges.hpp"
#include "korvax-py/kxpy_functions.hpp"

namespace kxpy {

namespace {

// Maps an empty scan result to None and otherwise builds a 2-tuple of floats; for a scan that
// found min 1.5 and max 4.0 the caller gets (1.5, 4.0).
PyObject* pair_or_none(const std::optional<kx::layout::DataRange>& r) {
  if (!r) return none();
  return Py_BuildValue("(dd)", r->min, r->max);
}

using RangeScan = std::optional<kx::layout::DataRange> (*)(std::span<const double>);

// Reads the float-array argument `values` and scans it with `scan`, returning its extremes.
template <RangeScan scan, const auto& D>
PyObject* one_array_range(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Parsing runs before guarded, so an argument-count or keyword error returns at once; the names
  // that a[...] accepts come from D's parameter list.
  Args<D> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    F64View values;
    // A failed conversion returns nullptr with the exception that arg set, and the scan never
    // runs.
    if (!arg(a["values"], values)) return nullptr;
    return pair_or_none(scan(values.span()));
  });
}

}  // namespace

constexpr auto kDataRange = function(
    "data_range", {"values"}, "(min, max) of the finite values, or None when there is none.");

// Both single-array functions share one_array_range; only the scan and the declaration differ, and
// each pair gives its own instantiation.
PyObject* fn_data_range(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return one_array_range<kx::layout::data_range, kDataRange>(args, nargs, kwnames);
}

constexpr Entry data_range_entry = entry<kDataRange>(fn_data_range);

constexpr auto kPositiveRange = function(
    "positive_range", {"values"},
    "(min, max) of the finite values greater than 0, or None when there is none.");

PyObject* fn_positive_range(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return one_array_range<kx::layout::positive_range, kPositiveRange>(args, nargs, kwnames);
}

constexpr Entry positive_range_entry = entry<kPositiveRange>(fn_positive_range);

constexpr auto kPairedRange = function(
    "paired_range", {"xs", "ys"},
    "((xmin, xmax), (ymin, ymax)) over the points whose x and y are both finite, or None.");

// Written out in full rather than through one_array_range, because it takes two arrays and returns
// a nested pair.
PyObject* fn_paired_range(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Args<kPairedRange> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    F64View xs, ys;
    if (!arg(a["xs"], xs) || !arg(a["ys"], ys)) return nullptr;
    const auto r = kx::layout::paired_range(xs.span(), ys.span());
    if (!r) return none();
    // x and y are the two ranges the scan found; with xs spanning 0 to 3 and ys spanning 2 to 8,
    // the result is ((0.0, 3.0), (2.0, 8.0)).
    const auto& [x, y] = *r;
    return Py_BuildValue("((dd)(dd))", x.min, x.max, y.min, y.max);
  });
}

constexpr Entry paired_range_entry = entry<kPairedRange>(fn_paired_range);

constexpr auto kOffsetRange = function(
    "offset_range", {"values", "offsets", {"two_sided", "True"}},
    "(min, max) of the finite values + offsets and, when two_sided, values - offsets;\n"
    "None when none is finite.");

PyObject* fn_offset_range(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Args<kOffsetRange> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    F64View values, offsets;
    // Starts true to match the declared default of True.
    bool two_sided = true;
    if (!arg(a["values"], values) || !arg(a["offsets"], offsets) ||
        !arg(a["two_sided"], two_sided)) {
      return nullptr;
    }
    // With two_sided false only values + offsets count, so a value of 5 with an offset of 2
    // contributes 7; with two_sided true it contributes 3 as well.
    return pair_or_none(kx::layout::offset_range(values.span(), offsets.span(), two_sided));
  });
}

constexpr Entry offset_range_entry = entry<kOffsetRange>(fn_offset_range);

}  // namespace kxpy
