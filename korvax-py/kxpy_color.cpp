// Host functions of the colour library: conversions, CVD simulation, the colormap and
// palette registry, lookup tables, value mapping, colormaps from stops and their metrics.
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvax-color/colormaps.hpp"
#include "korvax-color/colorspace.hpp"
#include "korvax-color/cvd.hpp"
#include "korvax-color/interp.hpp"
#include "korvax-color/mapper.hpp"
#include "korvax-core/pool.hpp"
#include "korvax-py/kxpy_functions.hpp"

namespace kxpy {

namespace {

using kx::Rgb8;
using kx::Vec3;

// ---- results ----------------------------------------------------------------------

PyObject* to_py(const Rgb8& c) {
  return Py_BuildValue("(iii)", int{c[0]}, int{c[1]}, int{c[2]});
}

PyObject* to_py(const Vec3& v) { return Py_BuildValue("(ddd)", v[0], v[1], v[2]); }

PyObject* rgb_list(const kx::RgbTable& table) {
  Ref list(PyList_New(static_cast<Py_ssize_t>(table.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < table.size(); ++i) {
    PyObject* t = to_py(table[i]);
    if (t == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), t);
  }
  return list.release();
}

PyObject* str_list(const std::vector<std::string_view>& names) {
  Ref list(PyList_New(static_cast<Py_ssize_t>(names.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < names.size(); ++i) {
    PyObject* s = PyUnicode_FromStringAndSize(names[i].data(),
                                              static_cast<Py_ssize_t>(names[i].size()));
    if (s == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), s);
  }
  return list.release();
}

PyObject* optional_table(const std::optional<kx::RgbTable>& t) {
  return t ? rgb_list(*t) : none();
}

// ---- arguments --------------------------------------------------------------------

bool convert_table(PyObject* o, const char* name, std::vector<Rgb8>& out) {
  if (convert(o, out)) return true;
  prefix_type_error(name);
  return false;
}

bool convert_kind(PyObject* o, const char* name, kx::CvdKind& out) {
  std::string kind;
  if (!arg(o, name, kind)) return false;
  kx::Result<kx::CvdKind> k = kx::parse_cvd_kind(kind);
  if (!k.ok()) {
    raise_error(k.error());
    return false;
  }
  out = k.value();
  return true;
}

// A sequence of (position, (r, g, b)) stops.
bool convert_stops(PyObject* o, std::vector<kx::ColorStop>& out) {
  return for_each_in_sequence(o, [&](PyObject* it) {
    if (!check_tuple_length(it, 2)) return false;
    kx::ColorStop stop;
    if (!convert(PyTuple_GET_ITEM(it, 0), stop.position)) return false;
    if (!convert(PyTuple_GET_ITEM(it, 1), stop.colour)) return false;
    out.push_back(stop);
    return true;
  });
}

// One colour argument in, one colour out.
template <class In, class Out>
PyObject* unary(const Params& p, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                Out (*fn)(const In&)) {
  PyObject* a[1];
  if (!parse_args(p, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    In in{};
    if (!arg(a[0], p.names[0], in)) return nullptr;
    return to_py(fn(in));
  });
}

const char* const kRgb[] = {"rgb"};
const char* const kXyz[] = {"xyz"};
const char* const kLab[] = {"lab"};
const char* const kLch[] = {"lch"};
const char* const kUcs[] = {"ucs"};
const char* const kName[] = {"name"};

// The (r, g, b, a) tuples of one map_colors call: one object per LUT entry (and one for
// "no colour"), shared by every value that maps to it (tuples are immutable), so the
// result list costs one reference per value instead of one allocation.
class ColourTuples {
 public:
  // Entries beyond the end of `lut` stay empty; the mapper has checked none is used.
  bool build(const kx::Bytes& lut) {
    tuples_[kx::ColorMapper::kNoColour] = Ref(Py_BuildValue("(iiii)", 0, 0, 0, 0));
    if (!tuples_[kx::ColorMapper::kNoColour]) return false;
    const std::size_t entries = std::min<std::size_t>(lut.size() / 4, kx::kColormapSize);
    for (std::size_t i = 0; i < entries; ++i) {
      const std::uint8_t* c = lut.data() + 4 * i;
      tuples_[i] = Ref(Py_BuildValue("(iiii)", int{c[0]}, int{c[1]}, int{c[2]}, int{c[3]}));
      if (!tuples_[i]) return false;
    }
    return true;
  }
  PyObject* operator[](std::uint16_t index) const { return tuples_[index].get(); }

 private:
  std::array<Ref, kx::ColorMapper::kNoColour + 1> tuples_;
};

// Stores the tuple for every index into a new list's item array in parallel chunks, then
// adds each tuple's references in one step from the mapper's use counts. The calling
// thread holds the interpreter lock throughout, so no interpreter code runs anywhere while
// the workers store plain pointers into the list, which nothing else can see yet; the
// workers touch no reference count.
void fill_colour_list(const ColourTuples& tuples, const kx::ColorMapper::IndexUses& uses,
                      const std::uint16_t* idx, std::size_t n, PyObject* list) {
  constexpr std::size_t kChunk = 1 << 16;
  PyObject** items = reinterpret_cast<PyListObject*>(list)->ob_item;
  try {
    kx::parallel_for((n + kChunk - 1) / kChunk, [&](std::size_t c) {
      const std::size_t end = std::min(n, (c + 1) * kChunk);
      for (std::size_t i = c * kChunk; i < end; ++i) items[i] = tuples[idx[i]];
    });
  } catch (...) {
    // The stored pointers own no references yet: empty the list before it is dropped.
    std::fill_n(items, n, nullptr);
    throw;
  }
  for (std::size_t t = 0; t < uses.size(); ++t) {
    if (uses[t] == 0) continue;
    PyObject* tuple = tuples[static_cast<std::uint16_t>(t)];
    Py_SET_REFCNT(tuple, Py_REFCNT(tuple) + static_cast<Py_ssize_t>(uses[t]));
  }
}

}  // namespace

// ---- mapping ----------------------------------------------------------------------

PyObject* fn_map_colors(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const char* const names[] = {"values", "lut", "vmin", "vmax", "norm"};
  static const Params params{"map_colors", names, 5, 5};
  PyObject* a[5];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    F64View values;
    kx::Bytes lut;
    double vmin = 0.0, vmax = 1.0;
    std::string norm;
    if (!arg(a[0], "values", values) || !arg(a[1], "lut", lut) || !arg(a[2], "vmin", vmin) ||
        !arg(a[3], "vmax", vmax) || !arg(a[4], "norm", norm)) {
      return nullptr;
    }
    const kx::ColorMapper mapper = kx::ColorMapper::make(
        std::make_shared<const kx::Bytes>(std::move(lut)), kx::ScaleFn::parse(norm), vmin, vmax);
    const std::span<const double> v(values.data(), values.size());
    const std::size_t n = v.size();
    // Every slot is written by the mapping loop, so the buffer is left uninitialised.
    std::unique_ptr<std::uint16_t[]> idx(new std::uint16_t[n]);
    kx::Result<kx::ColorMapper::IndexUses> done = kx::ColorMapper::IndexUses{};
    {
      AllowThreads nogil;
      done = mapper.map_indices(v, {idx.get(), n});
    }
    if (!done.ok()) return raise_error(done.error());
    ColourTuples tuples;
    if (!tuples.build(*mapper.lut)) return nullptr;
    Ref list(PyList_New(static_cast<Py_ssize_t>(n)));
    if (!list) return nullptr;
    fill_colour_list(tuples, done.value(), idx.get(), n, list.get());
    return list.release();
  });
}

// ---- registry ---------------------------------------------------------------------

PyObject* fn_colormap_table(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  static const Params params{"colormap_table", kName, 1, 1};
  PyObject* a[1];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    std::string name;
    if (!arg(a[0], "name", name)) return nullptr;
    return optional_table(kx::colormap_table(name));
  });
}

PyObject* fn_colormap_table_from_stops(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames) {
  static const char* const names[] = {"stops", "space"};
  static const Params params{"colormap_table_from_stops", names, 2, 2};
  PyObject* a[2];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    std::vector<kx::ColorStop> stops;
    if (!convert_stops(a[0], stops)) {
      prefix_type_error("stops");
      return nullptr;
    }
    std::string space;
    if (!arg(a[1], "space", space)) return nullptr;
    kx::Result<kx::RgbTable> t = kx::table_from_stops(std::move(stops),
                                                      kx::parse_interp_space(space));
    if (!t.ok()) return raise_error(t.error());
    return rgb_list(t.value());
  });
}

PyObject* fn_categorical_palette(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  static const Params params{"categorical_palette", kName, 1, 1};
  PyObject* a[1];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    std::string name;
    if (!arg(a[0], "name", name)) return nullptr;
    return optional_table(kx::categorical_palette(name));
  });
}

PyObject* fn_list_colormaps(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  static const char* const names[] = {"category"};
  static const Params params{"list_colormaps", names, 1, 0};
  PyObject* a[1];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    std::optional<std::string> category;
    if (!arg(a[0], "category", category)) return nullptr;
    std::optional<std::string_view> view;
    if (category) view = *category;
    return str_list(kx::list_colormaps(view));
  });
}

PyObject* fn_list_palettes(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  static const Params params{"list_palettes", nullptr, 0, 0};
  if (!parse_args(params, args, nargs, kwnames, nullptr)) return nullptr;
  return guarded([&]() -> PyObject* { return str_list(kx::list_palettes()); });
}

PyObject* fn_colormap_rgba_lut(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  static const char* const names[] = {"table", "alpha"};
  static const Params params{"colormap_rgba_lut", names, 2, 2};
  PyObject* a[2];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    std::vector<Rgb8> table;
    double alpha = 1.0;
    if (!convert_table(a[0], "table", table) || !arg(a[1], "alpha", alpha)) return nullptr;
    kx::Result<kx::Bytes> lut = kx::colormap_rgba_lut(table, alpha);
    if (!lut.ok()) return raise_error(lut.error());
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(lut.value().data()),
                                     static_cast<Py_ssize_t>(lut.value().size()));
  });
}

// ---- conversions ------------------------------------------------------------------

#define KXPY_UNARY(fn, argnames, In, Out)                                                  \
  PyObject* fn_##fn(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) { \
    static const Params params{#fn, argnames, 1, 1};                                       \
    return unary<In, Out>(params, args, nargs, kwnames, &kx::fn);                           \
  }

KXPY_UNARY(srgb_to_oklab, kRgb, Rgb8, Vec3)
KXPY_UNARY(oklab_to_srgb, kLab, Vec3, Rgb8)
KXPY_UNARY(srgb_to_oklch, kRgb, Rgb8, Vec3)
KXPY_UNARY(oklch_to_srgb, kLch, Vec3, Rgb8)
KXPY_UNARY(srgb_to_lab, kRgb, Rgb8, Vec3)
KXPY_UNARY(lab_to_srgb, kLab, Vec3, Rgb8)
KXPY_UNARY(srgb_to_xyz, kRgb, Rgb8, Vec3)
KXPY_UNARY(xyz_to_srgb, kXyz, Vec3, Rgb8)
KXPY_UNARY(srgb_to_linear, kRgb, Rgb8, Vec3)
KXPY_UNARY(linear_to_srgb, kRgb, Vec3, Rgb8)
KXPY_UNARY(srgb_to_cam16ucs, kRgb, Rgb8, Vec3)
KXPY_UNARY(cam16ucs_to_srgb, kUcs, Vec3, Rgb8)

#undef KXPY_UNARY

PyObject* fn_cam16ucs_distance(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  static const char* const names[] = {"a", "b"};
  static const Params params{"cam16ucs_distance", names, 2, 2};
  PyObject* a[2];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    Rgb8 x{}, y{};
    if (!arg(a[0], "a", x) || !arg(a[1], "b", y)) return nullptr;
    return PyFloat_FromDouble(kx::cam16ucs_distance(x, y));
  });
}

PyObject* fn_simulate_cvd(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  static const char* const names[] = {"rgb", "kind"};
  static const Params params{"simulate_cvd", names, 2, 2};
  PyObject* a[2];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    Rgb8 rgb{};
    kx::CvdKind kind{};
    if (!arg(a[0], "rgb", rgb) || !convert_kind(a[1], "kind", kind)) return nullptr;
    return to_py(kx::simulate_cvd(rgb, kind));
  });
}

// ---- metrics ----------------------------------------------------------------------

PyObject* fn_cvd_safety_ratio(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  static const char* const names[] = {"table", "kind"};
  static const Params params{"cvd_safety_ratio", names, 2, 2};
  PyObject* a[2];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    std::vector<Rgb8> table;
    kx::CvdKind kind{};
    if (!convert_table(a[0], "table", table) || !convert_kind(a[1], "kind", kind)) {
      return nullptr;
    }
    return PyFloat_FromDouble(kx::cvd_safety_ratio(table, kind));
  });
}

PyObject* fn_perceptual_uniformity(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  static const char* const names[] = {"table"};
  static const Params params{"perceptual_uniformity", names, 1, 1};
  PyObject* a[1];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    std::vector<Rgb8> table;
    if (!convert_table(a[0], "table", table)) return nullptr;
    return PyFloat_FromDouble(kx::perceptual_uniformity(table));
  });
}

}  // namespace kxpy
