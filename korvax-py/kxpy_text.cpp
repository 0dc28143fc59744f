// Scene methods for text: drawing shaped runs, measuring, metrics and coverage.
#include "fonts/registry.hpp"
#include "korvax-py/kxpy_scene.hpp"
#include "korvax-text/text.hpp"

namespace kxpy {

namespace {

kx::Scene& scene_of(PyObject* self) { return *reinterpret_cast<SceneObject*>(self)->scene; }
BorrowState& borrow_of(PyObject* self) { return reinterpret_cast<SceneObject*>(self)->borrow; }

// Metrics of the selected face at a size (narrowed to single precision), or nullptr with the
// exception set.
std::optional<kx::text::VMetrics> vmetrics_for(const char* fname, PyObject* self,
                                               PyObject* const* args, Py_ssize_t nargs,
                                               PyObject* kwnames) {
  static const char* const names[] = {"size", "font"};
  const Params params{fname, names, 2, 1};
  PyObject* a[2];
  if (!parse_args(params, args, nargs, kwnames, a)) return std::nullopt;
  double size = 0.0;
  std::string font = "body";
  if (!arg(a[0], "size", size) || !arg(a[1], "font", font)) return std::nullopt;
  SharedBorrow borrow;
  if (!borrow.acquire(borrow_of(self))) return std::nullopt;
  auto m = kx::text::font_vmetrics(kx::fonts::font_for_kind(font), static_cast<float>(size));
  if (!m.ok()) {
    raise_error(m.error());
    return std::nullopt;
  }
  return m.value();
}

}  // namespace

PyObject* scene_add_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const char* const names[] = {"x", "y", "text", "size", "color", "font"};
  static const Params params{"Scene.add_text", names, 6, 4};
  PyObject* a[6];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    double x = 0.0, y = 0.0, size = 0.0;
    std::string text, font = "body";
    kx::Color color{0, 0, 0, 255};
    if (!arg(a[0], "x", x) || !arg(a[1], "y", y) || !arg(a[2], "text", text) ||
        !arg(a[3], "size", size) || !arg(a[4], "color", color) || !arg(a[5], "font", font)) {
      return nullptr;
    }
    ExclusiveBorrow borrow;
    if (!borrow.acquire(borrow_of(self))) return nullptr;
    // The selected face is resolved before the fallback chain is first built.
    const kx::FontData primary = kx::fonts::font_for_kind(font);
    const auto& fallbacks = kx::fonts::fallback_faces();
    auto runs = kx::text::shape_with_fallback(primary, fallbacks, text, static_cast<float>(size));
    if (!runs.ok()) return raise_error(runs.error());
    scene_of(self).push_node(kx::Node{kx::TextNode{std::move(runs.value()), x, y, color}});
    return none();
  });
}

PyObject* scene_measure_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  static const char* const names[] = {"text", "size", "font"};
  static const Params params{"Scene.measure_text", names, 3, 2};
  PyObject* a[3];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    std::string text, font = "body";
    double size = 0.0;
    if (!arg(a[0], "text", text) || !arg(a[1], "size", size) || !arg(a[2], "font", font)) {
      return nullptr;
    }
    SharedBorrow borrow;
    if (!borrow.acquire(borrow_of(self))) return nullptr;
    auto run = kx::text::shape_text(kx::fonts::font_for_kind(font), text, static_cast<float>(size));
    if (!run.ok()) return raise_error(run.error());
    float width = 0.0f;
    for (const auto& g : run.value().glyphs) width += g.advance;
    return PyFloat_FromDouble(static_cast<double>(width));
  });
}

PyObject* scene_font_vmetrics(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const auto m = vmetrics_for("Scene.font_vmetrics", self, args, nargs, kwnames);
    if (!m) return nullptr;
    return Py_BuildValue("(ddd)", static_cast<double>(m->ascent), static_cast<double>(m->descent),
                         static_cast<double>(m->line_gap));
  });
}

PyObject* scene_text_decorations(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const auto m = vmetrics_for("Scene.text_decorations", self, args, nargs, kwnames);
    if (!m) return nullptr;
    return Py_BuildValue("(dddd)", static_cast<double>(m->underline_offset),
                         static_cast<double>(m->underline_thickness),
                         static_cast<double>(m->strikeout_offset),
                         static_cast<double>(m->strikeout_thickness));
  });
}

PyObject* scene_missing_glyphs(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  static const char* const names[] = {"text", "font"};
  static const Params params{"Scene.missing_glyphs", names, 2, 1};
  PyObject* a[2];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    std::string text, font = "body";
    if (!arg(a[0], "text", text) || !arg(a[1], "font", font)) return nullptr;
    SharedBorrow borrow;
    if (!borrow.acquire(borrow_of(self))) return nullptr;
    const kx::FontData primary = kx::fonts::font_for_kind(font);
    const auto missing = kx::text::missing_from_chain(primary, kx::fonts::fallback_faces(), text);
    Ref list(PyList_New(static_cast<Py_ssize_t>(missing.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < missing.size(); ++i) {
      PyObject* ch = PyUnicode_FromOrdinal(static_cast<int>(missing[i]));
      if (ch == nullptr) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), ch);
    }
    return list.release();
  });
}

}  // namespace kxpy
