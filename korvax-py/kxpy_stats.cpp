// Host functions for histograms, hexagonal binning, kernel density and contours: argument
// conversion, allocation guards for result sizes, lock release around the numeric work,
// and construction of the result lists.
#include <array>
#include <cmath>
#include <optional>

#include "korvax-core/format.hpp"
#include "korvax-py/kxpy_functions.hpp"
#include "korvax-stats/contour.hpp"
#include "korvax-stats/density.hpp"
#include "korvax-stats/guard.hpp"

namespace kxpy {
namespace {

// What one float of a result list costs: its working copy, the float object and the list
// slot. Sizes that are the caller's choice (bins, cells, grid points) are checked against
// the allocation limit with these costs before anything is allocated.
constexpr double kListFloatBytes = 8.0 + 24.0 + 8.0;
// A hexbin cell: its working record and count, the 3-tuple, its float objects and the slot.
constexpr double kHexCellBytes = 32.0 + 64.0 + 72.0 + 8.0;
// A contour line point: its working copy, the (x, y) tuple, its two floats and the slot.
constexpr double kLinePointBytes = 16.0 + 56.0 + 48.0 + 8.0;

// Builds a list of the same length and fills each slot with a new float; PyList_SET_ITEM takes
// over that reference, and on failure nullptr is returned with the partly filled list still held
// by Ref.
PyObject* float_list(const std::vector<double>& v) {
  Ref list(PyList_New(static_cast<Py_ssize_t>(v.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < v.size(); ++i) {
    PyObject* f = PyFloat_FromDouble(v[i]);
    if (f == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), f);
  }
  return list.release();
}

// Counts repeat a few small values many times (most cells of a fine 2D histogram are 0),
// so those share one float object each.
class CountFloats {
 public:
  // Only whole numbers from 0 to 255 hit the cache: 3.0 uses slot 3, while 3.5, 256.0, negative
  // values and NaN each get a fresh float.
  PyObject* get(double v) {
    if (v >= 0.0 && v < static_cast<double>(kCached) && v == std::floor(v)) {
      Ref& slot = cache_[static_cast<std::size_t>(v)];
      // The slot is filled on first use; if creation fails it stays empty and nullptr is returned
      // with the exception set.
      if (!slot) slot = Ref(PyFloat_FromDouble(v));
      if (!slot) return nullptr;
      // The cache keeps its own reference, so each caller gets a new one; ten zero counts share
      // one float that carries ten references beyond the cache's own.
      Py_INCREF(slot.get());
      return slot.get();
    }
    return PyFloat_FromDouble(v);
  }

 private:
  // 256 values cover the small counts that repeat most; each CountFloats lives for one result
  // list, so nothing is shared across calls.
  static constexpr std::size_t kCached = 256;
  std::array<Ref, kCached> cache_;
};

// Works like float_list but routes each value through one CountFloats, so repeated counts in this
// list share objects.
PyObject* count_list(const std::vector<double>& v) {
  CountFloats floats;
  Ref list(PyList_New(static_cast<Py_ssize_t>(v.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < v.size(); ++i) {
    PyObject* f = floats.get(v[i]);
    if (f == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), f);
  }
  return list.release();
}

// Turns a set error into the raised exception; it is called only after err has tested true.
PyObject* raise_if(const std::optional<kx::Error>& err) {
  return err ? raise_error(*err) : nullptr;
}

}  // namespace

constexpr auto kHistogram = function(
    "histogram", {"values", "bins", {"range", "None"}, {"density", "False"}},
    "Equal-width histogram of the finite values: (edges, counts), len(edges) = len(counts) + 1.");

PyObject* fn_histogram(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Args<kHistogram> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    F64View values;
    std::uint64_t bins = 0;
    std::optional<std::array<double, 2>> range;
    bool density = false;
    if (!arg(a["values"], values) || !arg(a["bins"], bins) || !arg(a["range"], range) ||
        !arg(a["density"], density)) {
      return nullptr;
    }
    // A bins value of 0 is priced as 1, so the check never sees a zero size; the list holds 2n + 1
    // floats (n + 1 edges plus n counts), so 10 bins cost 21 × 40 = 840 bytes.
    const std::uint64_t n = std::max<std::uint64_t>(bins, 1);
    if (auto err = kx::stats::check_alloc(
            "histogram", kx::format_uint(n) + " bins",
            (2.0 * static_cast<double>(n) + 1.0) * kListFloatBytes)) {
      return raise_if(err);
    }
    kx::stats::Histogram hist;
    {
      // The lock is released only around the computation, which reads the views and touches no
      // Python object; hist is declared outside the block so it outlives it.
      AllowThreads nogil;
      hist = kx::stats::histogram(values.span(), bins, range, density);
    }
    Ref edges(float_list(hist.edges));
    if (!edges) return nullptr;
    // Under density the counts are fractions and gain nothing from the small-integer cache, so
    // only raw counts go through count_list.
    Ref counts(density ? float_list(hist.counts) : count_list(hist.counts));
    if (!counts) return nullptr;
    // PyTuple_Pack adds its own references, and the Refs drop theirs when the lambda returns.
    return PyTuple_Pack(2, edges.get(), counts.get());
  });
}

constexpr Entry histogram_entry = entry<kHistogram>(fn_histogram);

constexpr auto kHist2d = function(
    "hist2d", {"xs", "ys", "nx", "ny", "xlo", "xhi", "ylo", "yhi"},
    "2D histogram: a flat list of nx * ny counts, index ix + nx * iy.");

PyObject* fn_hist2d(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Args<kHist2d> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    F64View xs;
    F64View ys;
    std::uint64_t nx = 0;
    std::uint64_t ny = 0;
    double xlo = 0, xhi = 0, ylo = 0, yhi = 0;
    if (!arg(a["xs"], xs) || !arg(a["ys"], ys) || !arg(a["nx"], nx) || !arg(a["ny"], ny) ||
        !arg(a["xlo"], xlo) || !arg(a["xhi"], xhi) || !arg(a["ylo"], ylo) ||
        !arg(a["yhi"], yhi)) {
      return nullptr;
    }
    // The result sits in an optional so it can be emplaced inside the released-lock block and read
    // after it.
    std::optional<kx::Result<std::vector<double>>> counts;
    {
      AllowThreads nogil;
      counts.emplace(kx::stats::hist2d(xs.span(), ys.span(), nx, ny, xlo, xhi, ylo, yhi));
    }
    // Any error from hist2d is raised only once the lock is held again, because raising needs it.
    if (!counts->ok()) return raise_error(counts->error());
    // Counts come out flat, with cell (ix, iy) at ix + nx * iy; for nx = 3, the cell (1, 2) is at
    // index 7.
    return count_list(counts->value());
  });
}

constexpr Entry hist2d_entry = entry<kHist2d>(fn_hist2d);

constexpr auto kHexbin = function(
    "hexbin", {"xs", "ys", "gridsize", "xlo", "xhi", "ylo", "yhi"},
    "Hexagonal binning: (cells, sx, sy) with cells a list of (x, y, count).");

PyObject* fn_hexbin(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Args<kHexbin> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    F64View xs;
    F64View ys;
    std::uint64_t gridsize = 0;
    double xlo = 0, xhi = 0, ylo = 0, yhi = 0;
    if (!arg(a["xs"], xs) || !arg(a["ys"], ys) || !arg(a["gridsize"], gridsize) ||
        !arg(a["xlo"], xlo) || !arg(a["xhi"], xhi) || !arg(a["ylo"], ylo) ||
        !arg(a["yhi"], yhi)) {
      return nullptr;
    }
    // The lattice shape follows from gridsize alone, so the cost is checked before any point is
    // binned.
    const auto [nx, ny] = kx::stats::hexbin_shape(gridsize);
    const double fx = static_cast<double>(nx);
    const double fy = static_cast<double>(ny);
    // The cell count is (nx + 1)(ny + 1) + nx * ny; for nx = ny = 10 that is 121 + 100 = 221
    // cells, priced at 221 × 176 = 38896 bytes.
    const double ncells = (fx + 1.0) * (fy + 1.0) + fx * fy;
    if (auto err = kx::stats::check_alloc(
            "hexbin", kx::format_uint(nx) + " x " + kx::format_uint(ny) + " hexagon lattice",
            ncells * kHexCellBytes)) {
      return raise_if(err);
    }
    kx::stats::Hexbin hb;
    {
      AllowThreads nogil;
      hb = kx::stats::hexbin(xs.span(), ys.span(), gridsize, xlo, xhi, ylo, yhi);
    }
    CountFloats counts;
    Ref cells(PyList_New(static_cast<Py_ssize_t>(hb.cells.size())));
    if (!cells) return nullptr;
    for (std::size_t i = 0; i < hb.cells.size(); ++i) {
      const auto& c = hb.cells[i];
      Ref x(PyFloat_FromDouble(c.x));
      Ref y(PyFloat_FromDouble(c.y));
      // Counts go through the shared cache, while positions always get fresh floats.
      Ref n(counts.get(c.count));
      // On any failure the Refs give back what was made, and the partly filled list is dropped
      // along with cells.
      if (!x || !y || !n) return nullptr;
      PyObject* t = PyTuple_Pack(3, x.get(), y.get(), n.get());
      if (t == nullptr) return nullptr;
      PyList_SET_ITEM(cells.get(), static_cast<Py_ssize_t>(i), t);
    }
    Ref sx(PyFloat_FromDouble(hb.sx));
    Ref sy(PyFloat_FromDouble(hb.sy));
    if (!sx || !sy) return nullptr;
    return PyTuple_Pack(3, cells.get(), sx.get(), sy.get());
  });
}

constexpr Entry hexbin_entry = entry<kHexbin>(fn_hexbin);

constexpr auto kGaussianKde = function(
    "gaussian_kde", {"samples", "grid", "bandwidth"},
    "Gaussian kernel density at each grid point; a bandwidth <= 0 selects Scott's rule.");

PyObject* fn_gaussian_kde(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Args<kGaussianKde> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    F64View samples;
    F64View grid;
    double bandwidth = 0.0;
    if (!arg(a["samples"], samples)) return nullptr;
    // The grid's length is known before its values are read: a request for more densities
    // than the limit allows is refused without reading (or materialising) the grid.
    Py_ssize_t hint = 0;
    // A hint of 0 skips the check here.
    if (!length_hint(a["grid"].object, hint)) return nullptr;
    if (hint > 0) {
      if (auto err = kx::stats::check_alloc(
              "gaussian_kde", kx::format_uint(static_cast<std::uint64_t>(hint)) + " grid points",
              static_cast<double>(hint) * (kListFloatBytes + 8.0))) {
        return raise_if(err);
      }
    }
    if (!arg(a["grid"], grid) || !arg(a["bandwidth"], bandwidth)) return nullptr;
    std::vector<double> dens;
    {
      AllowThreads nogil;
      dens = kx::stats::gaussian_kde(samples.span(), grid.span(), bandwidth);
    }
    return float_list(dens);
  });
}

constexpr Entry gaussian_kde_entry = entry<kGaussianKde>(fn_gaussian_kde);

constexpr auto kContourLines = function(
    "contour_lines", {"values", "w", "h", "levels"},
    "Iso-lines of a row-major w x h grid: a list of (level index, closed, points) in grid "
    "index coordinates.");

PyObject* fn_contour_lines(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Args<kContourLines> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    F64View values;
    std::uint64_t w = 0;
    std::uint64_t h = 0;
    F64View levels;
    if (!arg(a["values"], values) || !arg(a["w"], w) || !arg(a["h"], h) ||
        !arg(a["levels"], levels)) {
      return nullptr;
    }
    std::optional<kx::Result<kx::stats::ContourLines>> res;
    {
      AllowThreads nogil;
      // The per-point cost goes into the call, because the number of line points is known only
      // once the lines are traced.
      res.emplace(kx::stats::contour_lines(values.span(), w, h, levels.span(), kLinePointBytes));
    }
    if (!res->ok()) return raise_error(res->error());
    const kx::stats::ContourLines& cl = res->value();
    Ref out(PyList_New(static_cast<Py_ssize_t>(cl.lines.size())));
    if (!out) return nullptr;
    for (std::size_t i = 0; i < cl.lines.size(); ++i) {
      const auto& line = cl.lines[i];
      // Each line is a slice [begin, end) of the shared points array; begin 5 and end 8 give a
      // list of 3 points in slots 0 to 2.
      Ref pts(PyList_New(static_cast<Py_ssize_t>(line.end - line.begin)));
      if (!pts) return nullptr;
      for (std::size_t p = line.begin; p < line.end; ++p) {
        Ref x(PyFloat_FromDouble(cl.points[p].x));
        Ref y(PyFloat_FromDouble(cl.points[p].y));
        if (!x || !y) return nullptr;
        PyObject* xy = PyTuple_Pack(2, x.get(), y.get());
        if (xy == nullptr) return nullptr;
        PyList_SET_ITEM(pts.get(), static_cast<Py_ssize_t>(p - line.begin), xy);
      }
      Ref level(PyLong_FromSize_t(line.level));
      if (!level) return nullptr;
      // Py_True and Py_False are borrowed singletons; PyTuple_Pack takes its own references to
      // them, as it does to level and pts.
      PyObject* t = PyTuple_Pack(3, level.get(), line.closed ? Py_True : Py_False, pts.get());
      if (t == nullptr) return nullptr;
      PyList_SET_ITEM(out.get(), static_cast<Py_ssize_t>(i), t);
    }
    return out.release();
  });
}

constexpr Entry contour_lines_entry = entry<kContourLines>(fn_contour_lines);

constexpr auto kContourfImage = function(
    "contourf_image", {"values", "w", "h", "edges", "band_lut", "upsample"},
    "Filled contour bands of a row-major w x h grid as (rgba bytes, width, height), data row 0 "
    "at the bottom.");

PyObject* fn_contourf_image(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  Args<kContourfImage> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    F64View values;
    std::uint64_t w = 0;
    std::uint64_t h = 0;
    F64View edges;
    kx::Bytes lut;
    std::uint64_t upsample = 1;
    if (!arg(a["values"], values) || !arg(a["w"], w) || !arg(a["h"], h) ||
        !arg(a["edges"], edges) || !arg(a["band_lut"], lut) || !arg(a["upsample"], upsample)) {
      return nullptr;
    }
    std::optional<kx::Result<kx::stats::FilledImage>> res;
    {
      AllowThreads nogil;
      // The lookup-table bytes are passed as a pointer-and-size view of lut, which stays alive for
      // the whole call.
      res.emplace(kx::stats::contourf_image(values.span(), w, h, edges.span(),
                                            {lut.data(), lut.size()}, upsample));
    }
    if (!res->ok()) return raise_error(res->error());
    const kx::stats::FilledImage& img = res->value();
    Ref pixels(bytes_object(img.pixels));
    if (!pixels) return nullptr;
    // The N code takes over the reference that pixels held, hence release; K takes unsigned long
    // long, so the sizes are cast to it.
    return Py_BuildValue("(NKK)", pixels.release(), static_cast<unsigned long long>(img.width),
                         static_cast<unsigned long long>(img.height));
  });
}

constexpr Entry contourf_image_entry = entry<kContourfImage>(fn_contourf_image);

}  // namespace kxpy
