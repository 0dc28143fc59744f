// The Scene class: construction, lifetime, and the group and path methods.
#include "korvax-py/kxpy_scene.hpp"

namespace kxpy {

namespace {

PyTypeObject* g_scene_type = nullptr;

SceneObject* as_scene(PyObject* self) { return reinterpret_cast<SceneObject*>(self); }

PyObject* scene_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"width", "height"};
  static const Params params{"Scene", names, 2, 2};
  PyObject* a[2];
  if (!parse_tuple_args(params, args, kwargs, a)) return nullptr;
  double width = 0.0, height = 0.0;
  if (!arg(a[0], "width", width) || !arg(a[1], "height", height)) return nullptr;
  return guarded([&]() -> PyObject* {
    auto* scene = new kx::Scene(width, height);
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) {
      delete scene;
      return nullptr;
    }
    as_scene(self)->scene = scene;
    as_scene(self)->borrow = BorrowState{};
    return self;
  });
}

void scene_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  delete as_scene(self)->scene;
  as_scene(self)->scene = nullptr;
  type->tp_free(self);
  Py_DECREF(type);
}

PyMethodDef scene_methods[] = {
    {"add_path", KXPY_FASTCALL(scene_add_path),
     "add_path($self, points, stroke_color=None, stroke_width=1.0, fill_color=None, close=False, "
     "dash=None, cap=\"butt\", join=\"round\", fill_rule=\"nonzero\")\n--\n\n"
     "Append a polyline through `points` ((x, y) tuples in the current group's space),\n"
     "stroked and/or filled. Unknown cap, join and fill-rule names select the defaults."},
    {"begin_group", KXPY_FASTCALL(scene_begin_group),
     "begin_group($self, a, b, c, d, e, f, clip=None, opacity=1.0, clip_circle=None)\n--\n\n"
     "Open a group with matrix [a b c d e f], an optional clip rectangle (x, y, w, h) or\n"
     "clip circle (cx, cy, r) (the circle wins when both are given) and an opacity."},
    {"end_group", KXPY_FASTCALL(scene_end_group),
     "end_group($self)\n--\n\n"
     "Close the innermost open group; does nothing when no group is open."},
    {"add_line_xform", KXPY_FASTCALL(scene_add_line_xform),
     "add_line_xform($self, xs, ys, ax, bx, ay, by, stroke_color, stroke_width=1.0, dash=None, "
     "cap=\"round\", join=\"round\", simplify=True, simplify_threshold=0.1, x_scale=\"linear\", "
     "y_scale=\"linear\")\n--\n\n"
     "Append one stroked polyline mapped from data: device x = ax*sx(x) + bx, device y =\n"
     "ay*sy(y) + by. Non-finite points break the line; runs are simplified to within\n"
     "simplify_threshold device units."},
    {"add_band_xform", KXPY_FASTCALL(scene_add_band_xform),
     "add_band_xform($self, seq, lo, hi, ax, bx, ay, by, fill_color, swap_axes=False, "
     "x_scale=\"linear\", y_scale=\"linear\")\n--\n\n"
     "Append the filled region between the lo and hi curves over seq (seq vertical when\n"
     "swap_axes). Non-finite points are dropped without breaking the polygon."},
    {"add_markers_xform", KXPY_FASTCALL(scene_add_markers_xform),
     "add_markers_xform($self, xs, ys, ax, bx, ay, by, marker, diameter, fill_color, "
     "edge_color=None, edge_width=1.0, x_scale=\"linear\", y_scale=\"linear\")\n--\n\n"
     "Append one marker set with a uniform fill. Markers: ^ v s D + x, anything else a circle."},
    {"add_markers_xform_colored", KXPY_FASTCALL(scene_add_markers_xform_colored),
     "add_markers_xform_colored($self, xs, ys, ax, bx, ay, by, marker, diameter, colors, "
     "edge_color=None, edge_width=1.0, x_scale=\"linear\", y_scale=\"linear\")\n--\n\n"
     "Append one marker set with a fill colour per marker (colors parallel to the data)."},
    {"add_image", KXPY_FASTCALL(scene_add_image),
     "add_image($self, rgba, width, height, x, y, w, h, flip_x=False, flip_y=False)\n--\n\n"
     "Append an RGBA8 image (straight alpha, rows top to bottom) stretched over the\n"
     "rectangle (x, y, w, h); flips are applied to the pixels."},
    {"add_colormapped_image", KXPY_FASTCALL(scene_add_colormapped_image),
     "add_colormapped_image($self, values, width, height, vmin, vmax, lut, origin_upper, x, y, w, h, "
     "norm=\"linear\", flip_x=False)\n--\n\n"
     "Append a width x height field of values (row-major) coloured through a 256-entry RGBA\n"
     "lookup table after normalising with norm between vmin and vmax. origin_upper puts data\n"
     "row 0 at the top; flip_x mirrors the columns. Values that cannot be placed are clear."},
    {"add_text", KXPY_FASTCALL(scene_add_text),
     "add_text($self, x, y, text, size, color=..., font=\"body\")\n--\n\n"
     "Append `text` with its baseline origin at (x, y), shaped at `size` points in the face\n"
     "`font` selects, with characters it lacks taken from the fallback chain. `color` is an\n"
     "RGBA tuple, opaque black by default."},
    {"measure_text", KXPY_FASTCALL(scene_measure_text),
     "measure_text($self, text, size, font=\"body\")\n--\n\n"
     "Total advance of `text` in points in the selected face alone (no fallback)."},
    {"font_vmetrics", KXPY_FASTCALL(scene_font_vmetrics),
     "font_vmetrics($self, size, font=\"body\")\n--\n\n"
     "(ascent, descent, line_gap) in points; descent is positive below the baseline."},
    {"missing_glyphs", KXPY_FASTCALL(scene_missing_glyphs),
     "missing_glyphs($self, text, font=\"body\")\n--\n\n"
     "Characters of `text` that neither the selected face nor any fallback face can draw,\n"
     "once each, in order of first appearance."},
    {"text_decorations", KXPY_FASTCALL(scene_text_decorations),
     "text_decorations($self, size, font=\"body\")\n--\n\n"
     "(underline_offset, underline_thickness, strikeout_offset, strikeout_thickness) in\n"
     "points, offsets positive below the baseline."},
    {"to_png", KXPY_FASTCALL(scene_to_png),
     "to_png($self, dpi=200.0, transparent=False)\n--\n\n"
     "Render the scene at dpi (72 when not finite and positive) and return PNG bytes\n"
     "(RGBA, with the resolution recorded). transparent=True leaves the page clear."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot scene_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(scene_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(scene_dealloc)},
    {Py_tp_methods, scene_methods},
    {Py_tp_doc, const_cast<char*>(
                    "Scene(width, height)\n--\n\n"
                    "A figure page of width x height points (y down, origin top-left), built by\n"
                    "drawing calls and rendered by the export methods.")},
    {0, nullptr},
};

PyType_Spec scene_spec = {
    "_korvax_core.Scene",
    sizeof(SceneObject),
    0,
    Py_TPFLAGS_DEFAULT,
    scene_slots,
};

}  // namespace

PyObject* make_scene_type(PyObject* module) {
  PyObject* type = PyType_FromModuleAndSpec(module, &scene_spec, nullptr);
  if (type != nullptr) g_scene_type = reinterpret_cast<PyTypeObject*>(type);
  return type;
}

PyTypeObject* scene_type() { return g_scene_type; }

PyObject* scene_add_path(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const char* const names[] = {"points", "stroke_color", "stroke_width", "fill_color", "close",
                                      "dash",   "cap",          "join",         "fill_rule"};
  static const Params params{"Scene.add_path", names, 9, 1};
  PyObject* a[9];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    std::vector<kx::Point> points;
    std::optional<kx::Color> stroke_color, fill_color;
    double stroke_width = 1.0;
    bool close = false;
    std::optional<std::vector<float>> dash;
    std::string cap = "butt", join = "round", fill_rule = "nonzero";
    if (!arg(a[0], "points", points) || !arg(a[1], "stroke_color", stroke_color) ||
        !arg(a[2], "stroke_width", stroke_width) || !arg(a[3], "fill_color", fill_color) ||
        !arg(a[4], "close", close) || !arg(a[5], "dash", dash) || !arg(a[6], "cap", cap) ||
        !arg(a[7], "join", join) || !arg(a[8], "fill_rule", fill_rule)) {
      return nullptr;
    }
    ExclusiveBorrow borrow;
    if (!borrow.acquire(as_scene(self)->borrow)) return nullptr;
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

PyObject* scene_begin_group(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  static const char* const names[] = {"a", "b", "c", "d", "e", "f", "clip", "opacity", "clip_circle"};
  static const Params params{"Scene.begin_group", names, 9, 6};
  PyObject* a[9];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    kx::Affine m;
    std::optional<std::array<double, 4>> clip;
    float opacity = 1.0f;
    std::optional<std::array<double, 3>> clip_circle;
    if (!arg(a[0], "a", m.a) || !arg(a[1], "b", m.b) || !arg(a[2], "c", m.c) ||
        !arg(a[3], "d", m.d) || !arg(a[4], "e", m.e) || !arg(a[5], "f", m.f) ||
        !arg(a[6], "clip", clip) || !arg(a[7], "opacity", opacity) ||
        !arg(a[8], "clip_circle", clip_circle)) {
      return nullptr;
    }
    ExclusiveBorrow borrow;
    if (!borrow.acquire(as_scene(self)->borrow)) return nullptr;
    if (auto error = as_scene(self)->scene->begin_group(kx::make_group(m, clip, opacity, clip_circle))) {
      return raise_error(*error);
    }
    return none();
  });
}

PyObject* scene_end_group(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Params params{"Scene.end_group", nullptr, 0, 0};
  if (!parse_args(params, args, nargs, kwnames, nullptr)) return nullptr;
  ExclusiveBorrow borrow;
  if (!borrow.acquire(as_scene(self)->borrow)) return nullptr;
  return guarded([&]() -> PyObject* {
    as_scene(self)->scene->end_group();
    return none();
  });
}

}  // namespace kxpy
