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

namespace color = kx::color;
using color::Rgb8;
using color::Vec3;

// ---- results ----------------------------------------------------------------------

PyObject* to_py(const Rgb8& c) {
  // Widens each byte channel to int because the "i" format reads an int. The result is a new
  // 3-tuple, or nullptr when Py_BuildValue fails with an exception set.
  return Py_BuildValue("(iii)", int{c[0]}, int{c[1]}, int{c[2]});
}

// Boxes the three doubles as a tuple of floats, or returns nullptr on failure as above.
PyObject* to_py(const Vec3& v) { return Py_BuildValue("(ddd)", v[0], v[1], v[2]); }

// Builds one (r, g, b) tuple per table entry, keeping the table's order.
PyObject* rgb_list(const color::RgbTable& table) {
  // PyList_New starts with every slot NULL. Ref owns the list, so any early return below drops it
  // together with whatever slots are already filled.
  Ref list(PyList_New(static_cast<Py_ssize_t>(table.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < table.size(); ++i) {
    PyObject* t = to_py(table[i]);
    // A failed tuple leaves the remaining slots NULL. The Ref then releases the partial list,
    // which tolerates NULL items.
    if (t == nullptr) return nullptr;
    // PyList_SET_ITEM steals the new reference, so t needs no separate release.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), t);
  }
  // Hands the single owned reference of the finished list to the caller.
  return list.release();
}

// The explicit length is used because a string_view need not be NUL-terminated.
PyObject* str_list(const std::vector<std::string_view>& names) {
  Ref list(PyList_New(static_cast<Py_ssize_t>(names.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // A name that is not valid UTF-8 makes this call fail, and the partial list is dropped on
    // return.
    PyObject* s = PyUnicode_FromStringAndSize(names[i].data(),
                                              static_cast<Py_ssize_t>(names[i].size()));
    if (s == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), s);
  }
  return list.release();
}

// An absent table (an unknown name) becomes None, and a present one becomes a list of tuples.
PyObject* optional_table(const std::optional<color::RgbTable>& t) {
  return t ? rgb_list(*t) : none();
}

// ---- arguments --------------------------------------------------------------------

// A CVD kind by name; an unknown name raises ValueError.
bool convert_kind(PyObject* o, color::CvdKind& out) {
  // First converts to a std::string. A non-string argument fails there and its error is left to
  // the caller.
  std::string kind;
  if (!convert(o, kind)) return false;
  // parse_cvd_kind reports an unknown name as a Result error instead of a value.
  kx::Result<color::CvdKind> k = color::parse_cvd_kind(kind);
  if (!k.ok()) {
    // Turns the parse error into a Python exception, so that returning false follows the same
    // contract as a failed convert.
    raise_error(k.error());
    return false;
  }
  out = k.value();
  return true;
}

// A sequence of (position, (r, g, b)) stops.
bool convert_stops(PyObject* o, std::vector<color::ColorStop>& out) {
  // Each item must be a 2-tuple. Returning false from the callback ends the walk, leaving any
  // stops already appended in `out`.
  return for_each_in_sequence(o, [&](PyObject* it) {
    if (!check_tuple_length(it, 2)) return false;
    color::ColorStop stop;
    // The unchecked PyTuple_GET_ITEM is valid here only because check_tuple_length has just
    // confirmed a 2-tuple.
    if (!convert(PyTuple_GET_ITEM(it, 0), stop.position)) return false;
    if (!convert(PyTuple_GET_ITEM(it, 1), stop.colour)) return false;
    // Stops are kept in input order; this converter neither sorts nor range-checks positions.
    out.push_back(stop);
    return true;
  });
}

// One colour argument in, one colour out: the body of a conversion declared by D with its
// one parameter.
template <const auto& D, class In, class Out, Out (*Fn)(const In&)>
PyObject* unary(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Guarantees at compile time that D declares exactly one parameter, so a.at(0) below is always
  // in range.
  static_assert(D.params.size() == 1);
  Args<D> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    // Value-initialised so the buffer is defined before arg fills it.
    In in{};
    if (!arg(a.at(0), in)) return nullptr;
    // The to_py overload is chosen by Out: an Rgb8 result becomes an int tuple, and a Vec3 result
    // becomes a float tuple.
    return to_py(Fn(in));
  });
}

// The (r, g, b, a) tuples of one map_colors call: one object per LUT entry (and one for
// "no colour"), shared by every value that maps to it (tuples are immutable), so the
// result list costs one reference per value instead of one allocation.
class ColourTuples {
 public:
  // Entries beyond the end of `lut` stay empty; the mapper has checked none is used.
  bool build(const kx::Bytes& lut) {
    // The kNoColour slot is built first, as the transparent (0, 0, 0, 0) shared by every value the
    // mapper could not place.
    tuples_[color::ColorMapper::kNoColour] = Ref(Py_BuildValue("(iiii)", 0, 0, 0, 0));
    if (!tuples_[color::ColorMapper::kNoColour]) return false;
    // Each entry takes 4 bytes, and a trailing partial entry is ignored. For example, a 1024-byte
    // LUT gives 256 entries, and a 1022-byte one gives 255 before the kColormapSize cap.
    const std::size_t entries = std::min<std::size_t>(lut.size() / 4, color::kColormapSize);
    for (std::size_t i = 0; i < entries; ++i) {
      // Entry i occupies bytes 4i to 4i+3, read as r, g, b, a.
      const std::uint8_t* c = lut.data() + 4 * i;
      tuples_[i] = Ref(Py_BuildValue("(iiii)", int{c[0]}, int{c[1]}, int{c[2]}, int{c[3]}));
      // On failure, the tuples already built stay owned by their Refs and are freed when this
      // object is destroyed.
      if (!tuples_[i]) return false;
    }
    return true;
  }
  // Returns a borrowed pointer without adding a reference. Valid indices run from 0 to kNoColour,
  // and callers must add references themselves.
  PyObject* operator[](std::uint16_t index) const { return tuples_[index].get(); }

 private:
  // Sized kNoColour + 1 so that kNoColour itself is a valid slot next to the LUT entries.
  std::array<Ref, color::ColorMapper::kNoColour + 1> tuples_;
};

// Stores the tuple for every index into a new list's item array in parallel chunks, then
// adds each tuple's references in one step from the mapper's use counts. The calling
// thread holds the interpreter lock throughout, so no interpreter code runs anywhere while
// the workers store plain pointers into the list, which nothing else can see yet; the
// workers touch no reference count.
void fill_colour_list(const ColourTuples& tuples, const color::ColorMapper::IndexUses& uses,
                      const std::uint16_t* idx, std::size_t n, PyObject* list) {
  // Each task fills 65536 items. For n = 200000 this gives (200000 + 65535) / 65536 = 4 chunks,
  // the last one covering items 196608 to 199999.
  constexpr std::size_t kChunk = 1 << 16;
  // Writes straight into the list's item array. This bypasses PyList_SET_ITEM so the workers never
  // touch an object header.
  PyObject** items = reinterpret_cast<PyListObject*>(list)->ob_item;
  try {
    // parallel_for receives the chunk count and calls the lambda once per chunk index c.
    kx::parallel_for((n + kChunk - 1) / kChunk, [&](std::size_t c) {
      const std::size_t end = std::min(n, (c + 1) * kChunk);
      // Chunks cover disjoint index ranges, so the workers need no synchronisation between them.
      for (std::size_t i = c * kChunk; i < end; ++i) items[i] = tuples[idx[i]];
    });
  } catch (...) {
    // The stored pointers own no references yet: empty the list before it is dropped.
    std::fill_n(items, n, nullptr);
    // The exception propagates only after every slot is cleared, so dropping the list releases no
    // reference it never took.
    throw;
  }
  // uses[t] counts the slots that hold tuple t. Adding that count once gives the tuple exactly one
  // reference per slot. For example, 3000 values mapped to entry 7 raise tuple 7's count by 3000.
  for (std::size_t t = 0; t < uses.size(); ++t) {
    // Entries no value maps to keep only the reference held by ColourTuples.
    if (uses[t] == 0) continue;
    PyObject* tuple = tuples[static_cast<std::uint16_t>(t)];
    // Adjusts the count directly instead of incrementing it uses[t] times. This is valid only
    // because the calling thread holds the interpreter lock.
    Py_SET_REFCNT(tuple, Py_REFCNT(tuple) + static_cast<Py_ssize_t>(uses[t]));
  }
}

}  // namespace

// ---- mapping ----------------------------------------------------------------------

constexpr auto kMapColors = function(
    "map_colors", {"values", "lut", "vmin", "vmax", "norm"},
    "Map float values to (r, g, b, a) tuples through a 1024-byte RGBA LUT after normalising\n"
    "with the scale `norm` between `vmin` and `vmax`; values that cannot be placed map to\n"
    "(0, 0, 0, 0). The interpreter lock is released for the mapping loop.");

// Converts the arguments, maps every value to a LUT index without the interpreter lock, then
// builds the result list from shared tuples.
PyObject* fn_map_colors(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Args<kMapColors> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    F64View values;
    kx::Bytes lut;
    // These defaults are overwritten by the arg calls below. They only keep the variables defined
    // if a conversion stops early.
    double vmin = 0.0, vmax = 1.0;
    std::string norm;
    if (!arg(a["values"], values) || !arg(a["lut"], lut) || !arg(a["vmin"], vmin) ||
        !arg(a["vmax"], vmax) || !arg(a["norm"], norm)) {
      return nullptr;
    }
    // The LUT bytes are moved into a shared buffer, so `lut` is empty afterwards. The scale name
    // is parsed here, not validated.
    const color::ColorMapper mapper = color::ColorMapper::make(
        std::make_shared<const kx::Bytes>(std::move(lut)), kx::ScaleFn::parse(norm), vmin, vmax);
    // The span views the converted float buffer without copying it, and it must stay valid for the
    // unlocked loop.
    const std::span<const double> v(values.data(), values.size());
    const std::size_t n = v.size();
    // Every slot is written by the mapping loop, so the buffer is left uninitialised.
    std::unique_ptr<std::uint16_t[]> idx(new std::uint16_t[n]);
    // Starts as an empty success value so that it can be assigned inside the unlocked scope and
    // inspected after it.
    kx::Result<color::ColorMapper::IndexUses> done = color::ColorMapper::IndexUses{};
    {
      // Only map_indices runs without the lock, and it touches nothing but the value span and the
      // index buffer.
      AllowThreads nogil;
      done = mapper.map_indices(v, {idx.get(), n});
    }
    // Mapping errors are raised after nogil's scope ends, so the lock is held again when the
    // exception is set.
    if (!done.ok()) return raise_error(done.error());
    ColourTuples tuples;
    // Reads the LUT through the mapper, because the local `lut` was moved away above.
    if (!tuples.build(*mapper.lut)) return nullptr;
    // The list is allocated only after mapping has succeeded, so a mapping error costs no list.
    Ref list(PyList_New(static_cast<Py_ssize_t>(n)));
    if (!list) return nullptr;
    // If this throws, the Ref drops a list whose slots fill_colour_list has already cleared.
    fill_colour_list(tuples, done.value(), idx.get(), n, list.get());
    return list.release();
  });
}

constexpr Entry map_colors_entry = entry<kMapColors>(fn_map_colors);

// ---- registry ---------------------------------------------------------------------

constexpr auto kColormapTable = function(
    "colormap_table", {"name"},
    "A built-in colormap's exact 256-entry RGB table (`_r` suffix reverses it).\n"
    "Returns None for an unknown name.");

PyObject* fn_colormap_table(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  Args<kColormapTable> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    std::string name;
    if (!arg(a["name"], name)) return nullptr;
    // An unknown name yields an empty optional and so returns None rather than raising.
    return optional_table(color::colormap_table(name));
  });
}

constexpr Entry colormap_table_entry = entry<kColormapTable>(fn_colormap_table);

constexpr auto kColormapTableFromStops = function(
    "colormap_table_from_stops", {"stops", "space"},
    "A 256-entry RGB table interpolated between (position, (r, g, b)) stops in \"oklab\"\n"
    "(the default for any unrecognised name), \"lab\", \"linear\" or \"srgb\".");

PyObject* fn_colormap_table_from_stops(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames) {
  Args<kColormapTableFromStops> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    std::vector<color::ColorStop> stops;
    std::string space;
    // Stops go through convert_stops, so any malformed item fails conversion before
    // table_from_stops runs.
    if (!arg(a["stops"], stops, convert_stops) || !arg(a["space"], space)) return nullptr;
    kx::Result<color::RgbTable> t =
        color::table_from_stops(std::move(stops), color::parse_interp_space(space));
    // Errors from building the table, such as unusable stops, surface as Python exceptions.
    if (!t.ok()) return raise_error(t.error());
    return rgb_list(t.value());
  });
}

constexpr Entry colormap_table_from_stops_entry =
    entry<kColormapTableFromStops>(fn_colormap_table_from_stops);

constexpr auto kCategoricalPalette = function(
    "categorical_palette", {"name"},
    "A built-in categorical palette's colours as (r, g, b) tuples, or None.");

PyObject* fn_categorical_palette(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  Args<kCategoricalPalette> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    std::string name;
    if (!arg(a["name"], name)) return nullptr;
    return optional_table(color::categorical_palette(name));
  });
}

constexpr Entry categorical_palette_entry = entry<kCategoricalPalette>(fn_categorical_palette);

constexpr auto kListColormaps = function(
    "list_colormaps", {{"category", "None"}},
    "Names of built-in colormaps in byte order, optionally only one category:\n"
    "\"perceptually_uniform\", \"sequential\", \"diverging\", \"cyclic\", \"miscellaneous\".");

PyObject* fn_list_colormaps(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  Args<kListColormaps> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    std::optional<std::string> category;
    // A None argument leaves `category` empty, which is passed on as no filter.
    if (!arg(a["category"], category)) return nullptr;
    std::optional<std::string_view> view;
    // The view points into `category`, which outlives the list_colormaps call below.
    if (category) view = *category;
    return str_list(color::list_colormaps(view));
  });
}

constexpr Entry list_colormaps_entry = entry<kListColormaps>(fn_list_colormaps);

constexpr auto kListPalettes = function(
    "list_palettes", {}, "Names of built-in categorical/qualitative palettes.");

PyObject* fn_list_palettes(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  // There are no parameters, so parsing only rejects unexpected arguments before the names are
  // listed.
  if (!Args<kListPalettes>().parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* { return str_list(color::list_palettes()); });
}

constexpr Entry list_palettes_entry = entry<kListPalettes>(fn_list_palettes);

constexpr auto kColormapRgbaLut = function(
    "colormap_rgba_lut", {"table", "alpha"},
    "A draw-ready 1024-byte RGBA LUT from a 256-entry RGB table with one alpha in [0, 1];\n"
    "raises ValueError unless the table has exactly 256 entries.");

PyObject* fn_colormap_rgba_lut(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  Args<kColormapRgbaLut> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    std::vector<Rgb8> table;
    double alpha = 1.0;
    // The table arrives as a plain vector of any length; the 256-entry check is left to
    // colormap_rgba_lut.
    if (!arg(a["table"], table) || !arg(a["alpha"], alpha)) return nullptr;
    kx::Result<kx::Bytes> lut = color::colormap_rgba_lut(table, alpha);
    // A wrong table length or an invalid alpha comes back as a Result error and is raised here.
    if (!lut.ok()) return raise_error(lut.error());
    return bytes_object(lut.value());
  });
}

constexpr Entry colormap_rgba_lut_entry = entry<kColormapRgbaLut>(fn_colormap_rgba_lut);

// ---- conversions ------------------------------------------------------------------

constexpr auto kSrgbToOklab = function(
    "srgb_to_oklab", {"rgb"},
    "sRGB -> Oklab: `L` in `[0, 1]`, `a`/`b` roughly `[-0.4, 0.4]`.");
// Each conversion entry instantiates unary with its declaration, input type, output type and
// library function. In and Out alone decide how the argument is read and the result boxed.
constexpr Entry srgb_to_oklab_entry =
    entry<kSrgbToOklab>(unary<kSrgbToOklab, Rgb8, Vec3, color::srgb_to_oklab>);

constexpr auto kOklabToSrgb = function(
    "oklab_to_srgb", {"lab"},
    "Oklab -> sRGB bytes (out-of-gamut input is clipped per channel).");
// The reverse direction swaps In and Out, so Oklab floats go in and an int tuple comes out.
constexpr Entry oklab_to_srgb_entry =
    entry<kOklabToSrgb>(unary<kOklabToSrgb, Vec3, Rgb8, color::oklab_to_srgb>);

constexpr auto kSrgbToOklch = function(
    "srgb_to_oklch", {"rgb"},
    "sRGB -> Oklch: `L` in `[0, 1]`, `chroma` >= 0, `hue` in degrees `[0, 360)`.");
constexpr Entry srgb_to_oklch_entry =
    entry<kSrgbToOklch>(unary<kSrgbToOklch, Rgb8, Vec3, color::srgb_to_oklch>);

constexpr auto kOklchToSrgb = function(
    "oklch_to_srgb", {"lch"},
    "Oklch (`L`, `chroma`, `hue` in degrees) -> sRGB bytes, clipped per channel.");
constexpr Entry oklch_to_srgb_entry =
    entry<kOklchToSrgb>(unary<kOklchToSrgb, Vec3, Rgb8, color::oklch_to_srgb>);

constexpr auto kSrgbToLab = function(
    "srgb_to_lab", {"rgb"},
    "sRGB -> CIELAB (D65), `L*` in `[0, 100]`.");
constexpr Entry srgb_to_lab_entry =
    entry<kSrgbToLab>(unary<kSrgbToLab, Rgb8, Vec3, color::srgb_to_lab>);

constexpr auto kLabToSrgb = function(
    "lab_to_srgb", {"lab"},
    "CIELAB (D65) -> sRGB bytes, clipped per channel.");
constexpr Entry lab_to_srgb_entry =
    entry<kLabToSrgb>(unary<kLabToSrgb, Vec3, Rgb8, color::lab_to_srgb>);

constexpr auto kSrgbToXyz = function(
    "srgb_to_xyz", {"rgb"},
    "sRGB -> CIE 1931 XYZ (D65 white point, `Y` in `[0, 1]`).");
constexpr Entry srgb_to_xyz_entry =
    entry<kSrgbToXyz>(unary<kSrgbToXyz, Rgb8, Vec3, color::srgb_to_xyz>);

constexpr auto kXyzToSrgb = function(
    "xyz_to_srgb", {"xyz"},
    "CIE 1931 XYZ (D65, `Y` in `[0, 1]`) -> sRGB bytes, clipped per channel.");
constexpr Entry xyz_to_srgb_entry =
    entry<kXyzToSrgb>(unary<kXyzToSrgb, Vec3, Rgb8, color::xyz_to_srgb>);

constexpr auto kSrgbToLinear = function(
    "srgb_to_linear", {"rgb"},
    "sRGB bytes -> linear-light RGB in `[0, 1]`.");
constexpr Entry srgb_to_linear_entry =
    entry<kSrgbToLinear>(unary<kSrgbToLinear, Rgb8, Vec3, color::srgb_to_linear>);

constexpr auto kLinearToSrgb = function(
    "linear_to_srgb", {"rgb"},
    "Linear-light RGB -> sRGB bytes, clipped per channel.");
constexpr Entry linear_to_srgb_entry =
    entry<kLinearToSrgb>(unary<kLinearToSrgb, Vec3, Rgb8, color::linear_to_srgb>);

constexpr auto kSrgbToCam16ucs = function(
    "srgb_to_cam16ucs", {"rgb"},
    "sRGB -> CAM16-UCS in Jmh form: lightness, colorfulness, hue-degrees.");
constexpr Entry srgb_to_cam16ucs_entry =
    entry<kSrgbToCam16ucs>(unary<kSrgbToCam16ucs, Rgb8, Vec3, color::srgb_to_cam16ucs>);

constexpr auto kCam16ucsToSrgb = function(
    "cam16ucs_to_srgb", {"ucs"},
    "CAM16-UCS in Jmh form: lightness, colorfulness, hue-degrees -> sRGB bytes.");
constexpr Entry cam16ucs_to_srgb_entry =
    entry<kCam16ucsToSrgb>(unary<kCam16ucsToSrgb, Vec3, Rgb8, color::cam16ucs_to_srgb>);

constexpr auto kCam16ucsDistance = function(
    "cam16ucs_distance", {"a", "b"}, "Euclidean distance of two sRGB colours in CAM16-UCS.");

PyObject* fn_cam16ucs_distance(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  Args<kCam16ucsDistance> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    Rgb8 x{}, y{};
    if (!arg(a["a"], x) || !arg(a["b"], y)) return nullptr;
    // Both colours are converted before any computation, and the distance is returned as a Python
    // float.
    return PyFloat_FromDouble(color::cam16ucs_distance(x, y));
  });
}

constexpr Entry cam16ucs_distance_entry = entry<kCam16ucsDistance>(fn_cam16ucs_distance);

constexpr auto kSimulateCvd = function(
    "simulate_cvd", {"rgb", "kind"},
    "An sRGB colour as seen with \"protanopia\", \"deuteranopia\" or \"tritanopia\".");

PyObject* fn_simulate_cvd(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  Args<kSimulateCvd> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    Rgb8 rgb{};
    color::CvdKind kind{};
    // The kind goes through convert_kind, so an unknown name raises before any simulation runs.
    if (!arg(a["rgb"], rgb) || !arg(a["kind"], kind, convert_kind)) return nullptr;
    return to_py(color::simulate_cvd(rgb, kind));
  });
}

constexpr Entry simulate_cvd_entry = entry<kSimulateCvd>(fn_simulate_cvd);

// ---- metrics ----------------------------------------------------------------------

constexpr auto kCvdSafetyRatio = function(
    "cvd_safety_ratio", {"table", "kind"},
    "Worst-case CAM16-UCS separation of up to 16 sampled colours under a CVD, relative to\n"
    "normal vision, in [0, 1] (NaN for fewer than two colours).");

PyObject* fn_cvd_safety_ratio(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  Args<kCvdSafetyRatio> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    std::vector<Rgb8> table;
    color::CvdKind kind{};
    if (!arg(a["table"], table) || !arg(a["kind"], kind, convert_kind)) return nullptr;
    // The ratio is passed through unchanged, including the NaN the declaration documents for short
    // tables.
    return PyFloat_FromDouble(color::cvd_safety_ratio(table, kind));
  });
}

constexpr Entry cvd_safety_ratio_entry = entry<kCvdSafetyRatio>(fn_cvd_safety_ratio);

constexpr auto kPerceptualUniformity = function(
    "perceptual_uniformity", {"table"},
    "Coefficient of variation of a table's CAM16-UCS step sizes (0.0 = perfectly even).");

PyObject* fn_perceptual_uniformity(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  Args<kPerceptualUniformity> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    std::vector<Rgb8> table;
    if (!arg(a["table"], table)) return nullptr;
    // The table is passed as converted, with no length check in this function.
    return PyFloat_FromDouble(color::perceptual_uniformity(table));
  });
}

constexpr Entry perceptual_uniformity_entry =
    entry<kPerceptualUniformity>(fn_perceptual_uniformity);

}  // namespace kxpy
