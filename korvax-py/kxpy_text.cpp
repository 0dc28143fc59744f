// Scene methods for text: drawing shaped runs, measuring, metrics and coverage.
#include "fonts/registry.hpp"
#include "fonts/shape.hpp"
#include "korvax-py/kxpy_scene.hpp"
#include "korvax-text/text.hpp"

namespace kxpy {

namespace {

// Metrics of the selected face at a size (narrowed to single precision) for a method declared
// by D with those two parameters, or nullptr with the exception set.
template <const auto& D>
std::optional<kx::text::VMetrics> vmetrics_for(PyObject* self, PyObject* const* args,
                                               Py_ssize_t nargs, PyObject* kwnames) {
  // vmetrics_for does its own parsing, which is why the two metric methods call it without an Args
  // of their own.
  Args<D> a;
  if (!a.parse(args, nargs, kwnames)) return std::nullopt;
  double size = 0.0;
  std::string font = "body";
  // size and font are the only parameters read, so D must declare both.
  if (!arg(a["size"], size) || !arg(a["font"], font)) return std::nullopt;
  // Reading metrics leaves the scene unchanged, so a shared borrow is enough; adding text takes an
  // exclusive one.
  SharedBorrow borrow;
  if (!borrow.acquire(borrow_of(self))) return std::nullopt;
  // font_for_kind picks the face from the font name, and the size is narrowed to float here; a
  // failure is raised and reported as nullopt.
  auto m = kx::text::font_vmetrics(kx::fonts::font_for_kind(font), static_cast<float>(size));
  if (!m.ok()) {
    raise_error(m.error());
    return std::nullopt;
  }
  // The caller gets nullopt both for a parse error and for a metrics error, and the exception is
  // set in each case.
  return m.value();
}

}  // namespace

constexpr auto kAddText = method(
    "Scene.add_text", {"x", "y", "text", "size", {"color", "..."}, {"font", "\"body\""}},
    "Append `text` with its baseline origin at (x, y), shaped at `size` points in the face\n"
    "`font` selects, with characters it lacks taken from the fallback chain. `color` is an\n"
    "RGBA tuple, opaque black by default.");

PyObject* scene_add_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Args<kAddText> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    LabelArgs l;
    // All six label arguments are converted, in LabelArgs order, before the borrow is taken.
    if (!draw_label_args(a, l)) return nullptr;
    ExclusiveBorrow borrow;
    if (!borrow.acquire(borrow_of(self))) return nullptr;
    // Shaping happens under the borrow and before the push, so a shaping failure appends nothing.
    auto shaped = kx::fonts::shape_for_kind(l.font, l.text, static_cast<float>(l.size));
    if (!shaped.ok()) return raise_error(shaped.error());
    // The shaped runs are moved into the node along with the origin and colour; the size is
    // already applied in the runs.
    scene_of(self).push_node(
        kx::Node{kx::TextNode{std::move(shaped.value().runs), l.x, l.y, l.color}});
    return none();
  });
}

constexpr Entry scene_add_text_entry = entry<kAddText>(scene_add_text);

constexpr auto kMeasureText = method(
    "Scene.measure_text", {"text", "size", {"font", "\"body\""}},
    "Total advance of `text` in points in the selected face alone (no fallback).");

PyObject* scene_measure_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  Args<kMeasureText> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    LabelArgs l;
    // Only text, size and font are read; x, y and colour keep their defaults and go unused.
    if (!measure_label_args(a, l)) return nullptr;
    SharedBorrow borrow;
    if (!borrow.acquire(borrow_of(self))) return nullptr;
    const auto width = kx::fonts::measure_for_kind(l.font, l.text, static_cast<float>(l.size));
    if (!width.ok()) return raise_error(width.error());
    // The float width is widened back to double for Python.
    return PyFloat_FromDouble(static_cast<double>(width.value()));
  });
}

constexpr Entry scene_measure_text_entry = entry<kMeasureText>(scene_measure_text);

constexpr auto kFontVmetrics = method(
    "Scene.font_vmetrics", {"size", {"font", "\"body\""}},
    "(ascent, descent, line_gap) in points; descent is positive below the baseline.");

PyObject* scene_font_vmetrics(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    // guarded wraps the whole call, parsing included, since vmetrics_for parses inside it.
    const auto m = vmetrics_for<kFontVmetrics>(self, args, nargs, kwnames);
    if (!m) return nullptr;
    // Each float metric is widened to double to match the d codes of Py_BuildValue.
    return Py_BuildValue("(ddd)", static_cast<double>(m->ascent), static_cast<double>(m->descent),
                         static_cast<double>(m->line_gap));
  });
}

constexpr Entry scene_font_vmetrics_entry = entry<kFontVmetrics>(scene_font_vmetrics);

constexpr auto kTextDecorations = method(
    "Scene.text_decorations", {"size", {"font", "\"body\""}},
    "(underline_offset, underline_thickness, strikeout_offset, strikeout_thickness) in\n"
    "points, offsets positive below the baseline.");

PyObject* scene_text_decorations(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const auto m = vmetrics_for<kTextDecorations>(self, args, nargs, kwnames);
    if (!m) return nullptr;
    // Uses the same metrics record as font_vmetrics but returns its four decoration fields instead
    // of the vertical ones.
    return Py_BuildValue("(dddd)", static_cast<double>(m->underline_offset),
                         static_cast<double>(m->underline_thickness),
                         static_cast<double>(m->strikeout_offset),
                         static_cast<double>(m->strikeout_thickness));
  });
}

constexpr Entry scene_text_decorations_entry = entry<kTextDecorations>(scene_text_decorations);

constexpr auto kMissingGlyphs = method(
    "Scene.missing_glyphs", {"text", {"font", "\"body\""}},
    "Characters of `text` that neither the selected face nor any fallback face can draw,\n"
    "once each, in order of first appearance.");

PyObject* scene_missing_glyphs(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  Args<kMissingGlyphs> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    std::string text, font = "body";
    // No size is needed, because the lookup depends only on the characters and the face.
    if (!arg(a["text"], text) || !arg(a["font"], font)) return nullptr;
    SharedBorrow borrow;
    if (!borrow.acquire(borrow_of(self))) return nullptr;
    const auto missing = kx::fonts::missing_for_kind(font, text);
    Ref list(PyList_New(static_cast<Py_ssize_t>(missing.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < missing.size(); ++i) {
      // PyUnicode_FromOrdinal raises ValueError for code points above 0x10FFFF, and nullptr is
      // then returned with the list dropped.
      PyObject* ch = PyUnicode_FromOrdinal(static_cast<int>(missing[i]));
      if (ch == nullptr) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), ch);
    }
    return list.release();
  });
}

constexpr Entry scene_missing_glyphs_entry = entry<kMissingGlyphs>(scene_missing_glyphs);

}  // namespace kxpy
