// The Scene class: construction, lifetime, and the group and path methods.
#include "korvax-py/kxpy_scene.hpp"

namespace kxpy {

namespace {

// Set by make_scene_type on success and read through scene_type(); it keeps no reference of its
// own and is nullptr until the first successful call.
PyTypeObject* g_scene_type = nullptr;

// Valid only for objects of the Scene class, whose layout begins with the PyObject header that
// SceneObject declares.
SceneObject* as_scene(PyObject* self) { return reinterpret_cast<SceneObject*>(self); }

constexpr auto kScene = constructor(
    "Scene", {"width", "height"},
    "A figure page of width x height points (y down, origin top-left), built by\n"
    "drawing calls and rendered by the export methods.");

// Arguments are converted before any allocation, so a bad width or height leaves nothing to undo.
PyObject* scene_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Args<kScene> a;
  if (!a.parse(args, kwargs)) return nullptr;
  double width = 0.0, height = 0.0;
  if (!arg(a["width"], width) || !arg(a["height"], height)) return nullptr;
  return guarded([&]() -> PyObject* {
    // The scene is made before the Python object; if tp_alloc then fails, it is deleted here,
    // since no dealloc runs for an object that was never created.
    auto* scene = new kx::Scene(width, height);
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) {
      delete scene;
      return nullptr;
    }
    as_scene(self)->scene = scene;
    // The borrow state is assigned explicitly after allocation rather than left as whatever bytes
    // tp_alloc produced.
    as_scene(self)->borrow = BorrowState{};
    return self;
  });
}

void scene_dealloc(PyObject* self) {
  // The type is read before tp_free because self is gone afterwards; an instance of a heap type
  // holds a reference to its type, and that reference is dropped last.
  PyTypeObject* type = Py_TYPE(self);
  delete as_scene(self)->scene;
  // Clearing the pointer after delete leaves no dangling scene pointer in the record before its
  // memory is freed.
  as_scene(self)->scene = nullptr;
  type->tp_free(self);
  Py_DECREF(type);
}

// In the order the class lists them.
auto scene_methods = method_table(
    scene_add_path_entry,
    scene_begin_group_entry,
    scene_end_group_entry,
    scene_add_line_xform_entry,
    scene_add_band_xform_entry,
    scene_add_markers_xform_entry,
    scene_add_markers_xform_colored_entry,
    scene_add_image_entry,
    scene_add_colormapped_image_entry,
    scene_add_text_entry,
    scene_measure_text_entry,
    scene_font_vmetrics_entry,
    scene_missing_glyphs_entry,
    scene_text_decorations_entry,
    scene_add_math_entry,
    scene_measure_math_entry,
    scene_math_unknown_commands_entry,
    scene_to_png_entry,
    scene_to_pdf_entry,
    scene_to_svg_entry);

// The zero entry ends the slot list; the docstring comes from kScene, the same declaration that
// scene_new parses against.
PyType_Slot scene_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(scene_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(scene_dealloc)},
    {Py_tp_methods, scene_methods.data()},
    {Py_tp_doc, const_cast<char*>(docstring<kScene>())},
    {0, nullptr},
};

// The basic size is the whole SceneObject and the item size is 0; without Py_TPFLAGS_BASETYPE the
// class cannot be subclassed.
PyType_Spec scene_spec = {
    "_korvax_core.Scene",
    sizeof(SceneObject),
    0,
    Py_TPFLAGS_DEFAULT,
    scene_slots,
};

}  // namespace

PyObject* make_scene_type(PyObject* module) {
  // The module is recorded on the new type, where PyType_GetModule can retrieve it.
  PyObject* type = PyType_FromModuleAndSpec(module, &scene_spec, nullptr);
  // On failure the previous type pointer is kept, and nullptr is returned with the exception that
  // CPython set.
  if (type != nullptr) g_scene_type = reinterpret_cast<PyTypeObject*>(type);
  return type;
}

PyTypeObject* scene_type() { return g_scene_type; }

constexpr auto kAddPath = method(
    "Scene.add_path",
    {"points", {"stroke_color", "None"}, {"stroke_width", "1.0"}, {"fill_color", "None"},
     {"close", "False"}, {"dash", "None"}, {"cap", "\"butt\""}, {"join", "\"round\""},
     {"fill_rule", "\"nonzero\""}},
    "Append a polyline through `points` ((x, y) tuples in the current group's space),\n"
    "stroked and/or filled. Unknown cap, join and fill-rule names select the defaults.");

PyObject* scene_add_path(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Args<kAddPath> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    std::vector<kx::Point> points;
    std::optional<kx::Color> stroke_color, fill_color;
    double stroke_width = 1.0;
    bool close = false;
    std::optional<std::vector<float>> dash;
    std::string cap = "butt", join = "round", fill_rule = "nonzero";
    if (!arg(a["points"], points) || !arg(a["stroke_color"], stroke_color) ||
        !arg(a["stroke_width"], stroke_width) || !arg(a["fill_color"], fill_color) ||
        !arg(a["close"], close) || !arg(a["dash"], dash) || !arg(a["cap"], cap) ||
        !arg(a["join"], join) || !arg(a["fill_rule"], fill_rule)) {
      return nullptr;
    }
    // The borrow is taken only after every argument has converted, so a conversion error never
    // touches the borrow state; acquiring fails with an exception while the scene is being
    // exported.
    ExclusiveBorrow borrow;
    if (!borrow.acquire(as_scene(self)->borrow)) return nullptr;
    // The request's fields are filled from the converted locals; points and dash are moved because
    // they are not used again.
    kx::PathRequest req;
    req.points = std::move(points);
    req.stroke_color = stroke_color;
    req.stroke_width = stroke_width;
    req.fill_color = fill_color;
    req.close = close;
    req.dash = std::move(dash);
    req.cap = cap;
    req.join = join;
    req.fill_rule = fill_rule;
    as_scene(self)->scene->push_node(kx::Node{kx::build_path_node(req)});
    return none();
  });
}

constexpr Entry scene_add_path_entry = entry<kAddPath>(scene_add_path);

constexpr auto kBeginGroup = method(
    "Scene.begin_group",
    {"a", "b", "c", "d", "e", "f", {"clip", "None"}, {"opacity", "1.0"}, {"clip_circle", "None"}},
    "Open a group with matrix [a b c d e f], an optional clip rectangle (x, y, w, h) or\n"
    "clip circle (cx, cy, r) (the circle wins when both are given) and an opacity.");

PyObject* scene_begin_group(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  Args<kBeginGroup> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    // The six matrix entries are read straight into m's fields a to f, in that order.
    kx::Affine m;
    std::optional<std::array<double, 4>> clip;
    float opacity = 1.0f;
    std::optional<std::array<double, 3>> clip_circle;
    if (!arg(a["a"], m.a) || !arg(a["b"], m.b) || !arg(a["c"], m.c) || !arg(a["d"], m.d) ||
        !arg(a["e"], m.e) || !arg(a["f"], m.f) || !arg(a["clip"], clip) ||
        !arg(a["opacity"], opacity) || !arg(a["clip_circle"], clip_circle)) {
      return nullptr;
    }
    ExclusiveBorrow borrow;
    if (!borrow.acquire(as_scene(self)->borrow)) return nullptr;
    // begin_group can refuse a group and report why; that error becomes the raised Python
    // exception.
    if (auto error = as_scene(self)->scene->begin_group(kx::make_group(m, clip, opacity, clip_circle))) {
      return raise_error(*error);
    }
    return none();
  });
}

constexpr Entry scene_begin_group_entry = entry<kBeginGroup>(scene_begin_group);

constexpr auto kEndGroup = method(
    "Scene.end_group", {}, "Close the innermost open group; does nothing when no group is open.");

PyObject* scene_end_group(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // end_group takes no arguments, yet the parse still rejects any that are passed.
  if (!Args<kEndGroup>().parse(args, nargs, kwnames)) return nullptr;
  ExclusiveBorrow borrow;
  // The borrow is held for the whole call to end_group, which changes the scene.
  if (!borrow.acquire(as_scene(self)->borrow)) return nullptr;
  return guarded([&]() -> PyObject* {
    as_scene(self)->scene->end_group();
    return none();
  });
}

constexpr Entry scene_end_group_entry = entry<kEndGroup>(scene_end_group);

}  // namespace kxpy
