// Scene methods for math labels: drawing, measuring and listing unknown commands.
#include "korvax-math/input.hpp"
#include "korvax-py/kxpy_scene.hpp"

namespace kxpy {

namespace {

kx::Scene& scene_of(PyObject* self) { return *reinterpret_cast<SceneObject*>(self)->scene; }
BorrowState& borrow_of(PyObject* self) { return reinterpret_cast<SceneObject*>(self)->borrow; }

}  // namespace

constexpr auto kAddMath = method(
    "Scene.add_math", {"x", "y", "text", "size", {"color", "..."}, {"font", "\"body\""}},
    "Append the label `text`, plain text with $...$ math segments, with its baseline origin\n"
    "at (x, y) and `size` points. Glyphs become text nodes, rules and marks path nodes;\n"
    "`color` (RGBA, opaque black by default) paints everything not coloured in the label.");

PyObject* scene_add_math(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  Args<kAddMath> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    double x = 0.0, y = 0.0, size = 0.0;
    std::string text, font = "body";
    kx::Color color{0, 0, 0, 255};
    if (!arg(a["x"], x) || !arg(a["y"], y) || !arg(a["text"], text) || !arg(a["size"], size) ||
        !arg(a["color"], color) || !arg(a["font"], font)) {
      return nullptr;
    }
    ExclusiveBorrow borrow;
    if (!borrow.acquire(borrow_of(self))) return nullptr;
    auto layout = kx::math::build_layout(kx::math::math_fonts_for_kind(font), text,
                                         static_cast<float>(size));
    if (!layout.ok()) return raise_error(layout.error());
    for (kx::Node& n : kx::math::scene_nodes(std::move(layout.value()), x, y, color)) {
      scene_of(self).push_node(std::move(n));
    }
    return none();
  });
}

constexpr Entry scene_add_math_entry = entry<kAddMath>(scene_add_math);

constexpr auto kMeasureMath = method(
    "Scene.measure_math", {"text", "size", {"font", "\"body\""}},
    "(width, ascent, depth) of the label `text` at `size` points.");

PyObject* scene_measure_math(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  Args<kMeasureMath> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    double size = 0.0;
    std::string text, font = "body";
    if (!arg(a["text"], text) || !arg(a["size"], size) || !arg(a["font"], font)) return nullptr;
    SharedBorrow borrow;
    if (!borrow.acquire(borrow_of(self))) return nullptr;
    const auto layout = kx::math::build_layout(kx::math::math_fonts_for_kind(font), text,
                                               static_cast<float>(size));
    if (!layout.ok()) return raise_error(layout.error());
    const kx::math::Layout& l = layout.value();
    return Py_BuildValue("(ddd)", static_cast<double>(l.width), static_cast<double>(l.ascent),
                         static_cast<double>(l.depth));
  });
}

constexpr Entry scene_measure_math_entry = entry<kMeasureMath>(scene_measure_math);

constexpr auto kMathUnknownCommands = method(
    "Scene.math_unknown_commands", {"text", "size", {"font", "\"body\""}},
    "The commands of the label's math segments that are not understood (drawn as their\n"
    "names), without backslash, in order of occurrence, repeats included.");

PyObject* scene_math_unknown_commands(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames) {
  Args<kMathUnknownCommands> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    double size = 0.0;
    std::string text, font = "body";
    if (!arg(a["text"], text) || !arg(a["size"], size) || !arg(a["font"], font)) return nullptr;
    SharedBorrow borrow;
    if (!borrow.acquire(borrow_of(self))) return nullptr;
    const auto names = kx::math::unknown_commands(kx::math::math_fonts_for_kind(font), text,
                                                  static_cast<float>(size));
    if (!names.ok()) return raise_error(names.error());
    Ref list(PyList_New(static_cast<Py_ssize_t>(names.value().size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < names.value().size(); ++i) {
      const std::string& s = names.value()[i];
      PyObject* str = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
      if (str == nullptr) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), str);
    }
    return list.release();
  });
}

constexpr Entry scene_math_unknown_commands_entry =
    entry<kMathUnknownCommands>(scene_math_unknown_commands);

}  // namespace kxpy
