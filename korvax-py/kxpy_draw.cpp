// Scene methods that build nodes from data arrays: lines, bands, markers and images.
#include "korvax-core/images.hpp"
#include "korvax-py/colormapped_image.hpp"
#include "korvax-core/xform.hpp"
#include "korvax-py/kxpy_scene.hpp"

namespace kxpy {

namespace {

// Converts the four device-map coefficients and the two scale names.
bool device_map(PyObject* const* a, PyObject* xs_name, PyObject* ys_name, kx::DeviceMap& map) {
  std::string x_scale = "linear", y_scale = "linear";
  if (!arg(a[0], "ax", map.ax) || !arg(a[1], "bx", map.bx) || !arg(a[2], "ay", map.ay) ||
      !arg(a[3], "by", map.by) || !arg(xs_name, "x_scale", x_scale) ||
      !arg(ys_name, "y_scale", y_scale)) {
    return false;
  }
  map.sx = kx::ScaleFn::parse(x_scale);
  map.sy = kx::ScaleFn::parse(y_scale);
  return true;
}

}  // namespace

PyObject* push_to_scene(PyObject* self, kx::Node node) {
  auto* obj = reinterpret_cast<SceneObject*>(self);
  ExclusiveBorrow borrow;
  if (!borrow.acquire(obj->borrow)) return nullptr;
  obj->scene->push_node(std::move(node));
  return none();
}

KXPY_SCENE_METHOD(scene_add_line_xform) {
  static const char* const names[] = {"xs",         "ys",       "ax",        "bx",
                                      "ay",         "by",       "stroke_color", "stroke_width",
                                      "dash",       "cap",      "join",      "simplify",
                                      "simplify_threshold", "x_scale", "y_scale"};
  static const Params params{"Scene.add_line_xform", names, 15, 7};
  PyObject* a[15];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    F64View xs, ys;
    kx::LineRequest req;
    std::string cap = "round", join = "round";
    if (!arg(a[0], "xs", xs) || !arg(a[1], "ys", ys) || !device_map(a + 2, a[13], a[14], req.map) ||
        !arg(a[6], "stroke_color", req.stroke_color) || !arg(a[7], "stroke_width", req.stroke_width) ||
        !arg(a[8], "dash", req.dash) || !arg(a[9], "cap", cap) || !arg(a[10], "join", join) ||
        !arg(a[11], "simplify", req.simplify) ||
        !arg(a[12], "simplify_threshold", req.simplify_threshold)) {
      return nullptr;
    }
    req.xs = std::span<const double>(xs.data(), xs.size());
    req.ys = std::span<const double>(ys.data(), ys.size());
    req.cap = cap;
    req.join = join;
    return push_to_scene(self, kx::Node{kx::build_line_node(req)});
  });
}

KXPY_SCENE_METHOD(scene_add_band_xform) {
  static const char* const names[] = {"seq", "lo",         "hi",        "ax",      "bx",     "ay",
                                      "by",  "fill_color", "swap_axes", "x_scale", "y_scale"};
  static const Params params{"Scene.add_band_xform", names, 11, 8};
  PyObject* a[11];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    F64View seq, lo, hi;
    kx::BandRequest req;
    if (!arg(a[0], "seq", seq) || !arg(a[1], "lo", lo) || !arg(a[2], "hi", hi) ||
        !device_map(a + 3, a[9], a[10], req.map) || !arg(a[7], "fill_color", req.fill_color) ||
        !arg(a[8], "swap_axes", req.swap_axes)) {
      return nullptr;
    }
    req.seq = std::span<const double>(seq.data(), seq.size());
    req.lo = std::span<const double>(lo.data(), lo.size());
    req.hi = std::span<const double>(hi.data(), hi.size());
    auto node = kx::build_band_node(req);
    auto* obj = reinterpret_cast<SceneObject*>(self);
    ExclusiveBorrow borrow;
    if (!borrow.acquire(obj->borrow)) return nullptr;
    if (node) obj->scene->push_node(kx::Node{std::move(*node)});
    return none();
  });
}

namespace {

const char* const kMarkerNames[] = {"xs",     "ys",       "ax",         "bx",         "ay",
                                    "by",     "marker",   "diameter",   "fill_color", "edge_color",
                                    "edge_width", "x_scale", "y_scale"};
const char* const kColoredMarkerNames[] = {"xs",     "ys",       "ax",       "bx",         "ay",
                                           "by",     "marker",   "diameter", "colors",     "edge_color",
                                           "edge_width", "x_scale", "y_scale"};

bool markers_request(PyObject* const* a, F64View& xs, F64View& ys, std::string& marker,
                     kx::MarkersRequest& req) {
  if (!arg(a[0], "xs", xs) || !arg(a[1], "ys", ys) || !device_map(a + 2, a[11], a[12], req.map) ||
      !arg(a[6], "marker", marker) || !arg(a[7], "diameter", req.diameter) ||
      !arg(a[9], "edge_color", req.edge_color) || !arg(a[10], "edge_width", req.edge_width)) {
    return false;
  }
  req.xs = std::span<const double>(xs.data(), xs.size());
  req.ys = std::span<const double>(ys.data(), ys.size());
  req.marker = marker;
  return true;
}

}  // namespace

KXPY_SCENE_METHOD(scene_add_markers_xform) {
  static const Params params{"Scene.add_markers_xform", kMarkerNames, 13, 9};
  PyObject* a[13];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    F64View xs, ys;
    std::string marker;
    kx::MarkersRequest req;
    kx::Color fill;
    if (!markers_request(a, xs, ys, marker, req) || !arg(a[8], "fill_color", fill)) return nullptr;
    return push_to_scene(self, kx::Node{kx::build_markers_node(req, fill)});
  });
}

KXPY_SCENE_METHOD(scene_add_markers_xform_colored) {
  static const Params params{"Scene.add_markers_xform_colored", kColoredMarkerNames, 13, 9};
  PyObject* a[13];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    F64View xs, ys;
    std::string marker;
    kx::MarkersRequest req;
    std::vector<kx::Color> colors;
    if (!markers_request(a, xs, ys, marker, req) || !arg(a[8], "colors", colors)) return nullptr;
    return push_to_scene(self, kx::Node{kx::build_markers_node_colored(req, colors)});
  });
}

KXPY_SCENE_METHOD(scene_add_image) {
  static const char* const names[] = {"rgba", "width", "height", "x",      "y",
                                      "w",    "h",     "flip_x", "flip_y"};
  static const Params params{"Scene.add_image", names, 9, 7};
  PyObject* a[9];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    kx::Bytes rgba;
    std::uint32_t width = 0, height = 0;
    double x = 0, y = 0, w = 0, h = 0;
    bool flip_x = false, flip_y = false;
    if (!arg(a[0], "rgba", rgba) || !arg(a[1], "width", width) || !arg(a[2], "height", height) ||
        !arg(a[3], "x", x) || !arg(a[4], "y", y) || !arg(a[5], "w", w) || !arg(a[6], "h", h) ||
        !arg(a[7], "flip_x", flip_x) || !arg(a[8], "flip_y", flip_y)) {
      return nullptr;
    }
    kx::ImageData image;
    image.rgba = std::make_shared<const kx::Bytes>(
        kx::oriented_rgba(std::move(rgba), width, height, flip_x, flip_y));
    image.width = width;
    image.height = height;
    return push_to_scene(self, kx::Node{kx::image_node(std::move(image), x, y, w, h)});
  });
}

KXPY_SCENE_METHOD(scene_add_colormapped_image) {
  static const char* const names[] = {"values", "width", "height", "vmin", "vmax", "lut", "origin_upper",
                                      "x",      "y",     "w",      "h",    "norm", "flip_x"};
  static const Params params{"Scene.add_colormapped_image", names, 13, 11};
  PyObject* a[13];
  if (!parse_args(params, args, nargs, kwnames, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    F64View values;
    kx::ColormappedRequest req;
    double vmin = 0, vmax = 0, x = 0, y = 0, w = 0, h = 0;
    kx::Bytes lut;
    std::string norm = "linear";
    if (!arg(a[0], "values", values) || !arg(a[1], "width", req.width) || !arg(a[2], "height", req.height) ||
        !arg(a[3], "vmin", vmin) || !arg(a[4], "vmax", vmax) || !arg(a[5], "lut", lut) ||
        !arg(a[6], "origin_upper", req.origin_upper) || !arg(a[7], "x", x) || !arg(a[8], "y", y) ||
        !arg(a[9], "w", w) || !arg(a[10], "h", h) || !arg(a[11], "norm", norm) ||
        !arg(a[12], "flip_x", req.flip_x)) {
      return nullptr;
    }
    auto* obj = reinterpret_cast<SceneObject*>(self);
    ExclusiveBorrow borrow;
    if (!borrow.acquire(obj->borrow)) return nullptr;
    const kx::ColorMapper mapper = kx::ColorMapper::make(std::make_shared<const kx::Bytes>(std::move(lut)),
                                                         kx::ScaleFn::parse(norm), vmin, vmax);
    req.values = std::span<const double>(values.data(), values.size());
    auto image = kx::colormapped_image(req, mapper);
    if (!image.ok()) return raise_error(image.error());  // no node is added
    obj->scene->push_node(kx::Node{kx::image_node(std::move(image.value()), x, y, w, h)});
    return none();
  });
}

}  // namespace kxpy
