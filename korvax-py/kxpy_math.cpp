// Scene methods for math labels: drawing, measuring and listing unknown commands.
#include "korvax-math/input.hpp"
#include "korvax-py/kxpy_scene.hpp"

namespace kxpy {

namespace {

// The layout of a label for a method declared by D with the measuring arguments, under a
// shared borrow; nullopt with the exception set.
template <const auto& D>
std::optional<kx::math::Layout> measured_layout(PyObject* self, Args<D>& a) {
  // Reads the text, size and font used below. The position and colour that draw_label_args also
  // reads are not needed.
  LabelArgs l;
  if (!measure_label_args(a, l)) return std::nullopt;
  SharedBorrow borrow;
  // A shared borrow suffices because measuring adds nothing to the scene. It is acquired only
  // after the arguments are read, so a bad argument never takes it.
  if (!borrow.acquire(borrow_of(self))) return std::nullopt;
  // The math fonts come from the font kind, and the size is narrowed to float for the math layout.
  auto layout = kx::math::build_layout(kx::math::math_fonts_for_kind(l.font), l.text,
                                       static_cast<float>(l.size));
  if (!layout.ok()) {
    raise_error(layout.error());
    return std::nullopt;
  }
  // Moves the layout out of the result into the optional.
  return std::move(layout.value());
}

}  // namespace

constexpr auto kAddMath = method(
    "Scene.add_math", {"x", "y", "text", "size", {"color", "..."}, {"font", "\"body\""}},
    "Append the label `text`, plain text with $...$ math segments, with its baseline origin\n"
    "at (x, y) and `size` points. Glyphs become text nodes, rules and marks path nodes;\n"
    "`color` (RGBA, opaque black by default) paints everything not coloured in the label.");

// Drawing pushes nodes into the scene, so this takes an exclusive borrow rather than the shared
// one used by the measuring methods.
PyObject* scene_add_math(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  Args<kAddMath> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    LabelArgs l;
    // draw_label_args also reads the baseline origin and the default colour.
    if (!draw_label_args(a, l)) return nullptr;
    ExclusiveBorrow borrow;
    if (!borrow.acquire(borrow_of(self))) return nullptr;
    auto layout = kx::math::build_layout(kx::math::math_fonts_for_kind(l.font), l.text,
                                         static_cast<float>(l.size));
    // A layout error occurs before any node is pushed, so a failed call leaves the scene
    // unchanged.
    if (!layout.ok()) return raise_error(layout.error());
    // scene_nodes consumes the layout and places it at (l.x, l.y) with colour l.color. The nodes
    // are appended one by one in the order returned.
    for (kx::Node& n : kx::math::scene_nodes(std::move(layout.value()), l.x, l.y, l.color)) {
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
    const auto layout = measured_layout(self, a);
    if (!layout) return nullptr;
    const kx::math::Layout& l = *layout;
    // The float metrics are widened to double for the "(ddd)" tuple.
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
    LabelArgs l;
    if (!measure_label_args(a, l)) return nullptr;
    SharedBorrow borrow;
    if (!borrow.acquire(borrow_of(self))) return nullptr;
    // The fonts and size are chosen the same way as in measured_layout.
    const auto names = kx::math::unknown_commands(kx::math::math_fonts_for_kind(l.font), l.text,
                                                  static_cast<float>(l.size));
    if (!names.ok()) return raise_error(names.error());
    Ref list(PyList_New(static_cast<Py_ssize_t>(names.value().size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < names.value().size(); ++i) {
      const std::string& s = names.value()[i];
      // The "replace" error handler puts U+FFFD in place of invalid UTF-8 bytes rather than
      // failing, unlike the strict conversions used for other strings.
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
