// The Scene host object: one scene record and its borrow state, shared by every file
// that adds Scene methods.
#pragma once

#include "korvax-py/kxpy_bind.hpp"

namespace kxpy {

struct SceneObject {
  PyObject_HEAD
  kx::Scene* scene;
  BorrowState borrow;
};

// Creates the Scene class for `module`; returns a new reference or nullptr.
PyObject* make_scene_type(PyObject* module);
// The class made by the last import (for type checks in functions taking scenes).
PyTypeObject* scene_type();

// Method table entries, each made beside its method's declaration and body, in the order the
// class lists them.
extern const Entry scene_add_path_entry;
extern const Entry scene_begin_group_entry;
extern const Entry scene_end_group_entry;
// Data-mapped drawing and images (kxpy_draw.cpp).
extern const Entry scene_add_line_xform_entry;
extern const Entry scene_add_band_xform_entry;
extern const Entry scene_add_markers_xform_entry;
extern const Entry scene_add_markers_xform_colored_entry;
extern const Entry scene_add_image_entry;
extern const Entry scene_add_colormapped_image_entry;
// Text (kxpy_text.cpp).
extern const Entry scene_add_text_entry;
extern const Entry scene_measure_text_entry;
extern const Entry scene_font_vmetrics_entry;
extern const Entry scene_missing_glyphs_entry;
extern const Entry scene_text_decorations_entry;
extern const Entry scene_add_math_entry;
extern const Entry scene_measure_math_entry;
extern const Entry scene_math_unknown_commands_entry;
// Export (kxpy_export.cpp).
extern const Entry scene_to_png_entry;
extern const Entry scene_to_pdf_entry;
extern const Entry scene_to_svg_entry;

// The signature of a Scene method's fastcall body.
#define KXPY_SCENE_METHOD(fn) \
  PyObject* fn(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)

// Appends a node to the scene under an exclusive borrow; nullptr with RuntimeError when
// the scene is being exported.
PyObject* push_to_scene(PyObject* self, kx::Node node);

inline kx::Scene& scene_of(PyObject* self) { return *reinterpret_cast<SceneObject*>(self)->scene; }
inline BorrowState& borrow_of(PyObject* self) { return reinterpret_cast<SceneObject*>(self)->borrow; }

// The arguments of the label methods (text and math): what to set, at which size, in which
// face; drawing methods add the origin and the colour. Converted in declaration order.
struct LabelArgs {
  double x = 0.0, y = 0.0;
  std::string text;
  double size = 0.0;
  kx::Color color{0, 0, 0, 255};
  std::string font = "body";
};

template <const auto& D>
bool measure_label_args(Args<D>& a, LabelArgs& out) {
  return arg(a["text"], out.text) && arg(a["size"], out.size) && arg(a["font"], out.font);
}

template <const auto& D>
bool draw_label_args(Args<D>& a, LabelArgs& out) {
  return arg(a["x"], out.x) && arg(a["y"], out.y) && arg(a["text"], out.text) &&
         arg(a["size"], out.size) && arg(a["color"], out.color) && arg(a["font"], out.font);
}

}  // namespace kxpy
