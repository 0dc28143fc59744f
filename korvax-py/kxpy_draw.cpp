// Scene methods that build nodes from data arrays: lines, bands, markers and images.
#include "korvax-core/images.hpp"
#include "korvax-color/colormapped_image.hpp"
#include "korvax-core/xform.hpp"
#include "korvax-py/kxpy_scene.hpp"

namespace kxpy {

namespace {

// Converts the four device-map coefficients and the two scale names of any method that
// declares them.
template <class A>
bool device_map(const A& a, kx::DeviceMap& map) {
  // These defaults match the declared defaults, and arg replaces them with the caller's names.
  std::string x_scale = "linear", y_scale = "linear";
  // The arguments are converted in order, and the first failure stops the chain with its exception
  // set.
  if (!arg(a["ax"], map.ax) || !arg(a["bx"], map.bx) || !arg(a["ay"], map.ay) ||
      !arg(a["by"], map.by) || !arg(a["x_scale"], x_scale) || !arg(a["y_scale"], y_scale)) {
    return false;
  }
  // Both scale names become ScaleFn values here, with the coefficients already stored in `map`.
  map.sx = kx::ScaleFn::parse(x_scale);
  map.sy = kx::ScaleFn::parse(y_scale);
  return true;
}

}  // namespace

// Takes the scene's exclusive borrow only for the push. A failed acquire returns nullptr without
// adding the node, which is then discarded.
PyObject* push_to_scene(PyObject* self, kx::Node node) {
  auto* obj = reinterpret_cast<SceneObject*>(self);
  ExclusiveBorrow borrow;
  if (!borrow.acquire(obj->borrow)) return nullptr;
  // The node is moved in, so the scene owns it after this call.
  obj->scene->push_node(std::move(node));
  return none();
}

constexpr auto kAddLineXform = method(
    "Scene.add_line_xform",
    {"xs", "ys", "ax", "bx", "ay", "by", "stroke_color", {"stroke_width", "1.0"},
     {"dash", "None"}, {"cap", "\"round\""}, {"join", "\"round\""}, {"simplify", "True"},
     {"simplify_threshold", "0.1"}, {"x_scale", "\"linear\""}, {"y_scale", "\"linear\""}},
    "Append one stroked polyline mapped from data: device x = ax*sx(x) + bx, device y =\n"
    "ay*sy(y) + by. Non-finite points break the line; runs are simplified to within\n"
    "simplify_threshold device units.");

KXPY_SCENE_METHOD(scene_add_line_xform) {
  Args<kAddLineXform> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    F64View xs, ys;
    kx::LineRequest req;
    std::string cap = "round", join = "round";
    // Cap and join go through local strings because they are assigned to the request only after
    // every conversion has succeeded.
    if (!arg(a["xs"], xs) || !arg(a["ys"], ys) || !device_map(a, req.map) ||
        !arg(a["stroke_color"], req.stroke_color) || !arg(a["stroke_width"], req.stroke_width) ||
        !arg(a["dash"], req.dash) || !arg(a["cap"], cap) || !arg(a["join"], join) ||
        !arg(a["simplify"], req.simplify) ||
        !arg(a["simplify_threshold"], req.simplify_threshold)) {
      return nullptr;
    }
    // The spans view the converted arrays. They stay valid because xs and ys live until
    // build_line_node returns inside this lambda.
    req.xs = std::span<const double>(xs.data(), xs.size());
    req.ys = std::span<const double>(ys.data(), ys.size());
    req.cap = cap;
    req.join = join;
    // The node is built before push_to_scene takes the borrow, so the building work happens
    // without holding the scene borrowed.
    return push_to_scene(self, kx::Node{kx::build_line_node(req)});
  });
}

constexpr Entry scene_add_line_xform_entry = entry<kAddLineXform>(scene_add_line_xform);

constexpr auto kAddBandXform = method(
    "Scene.add_band_xform",
    {"seq", "lo", "hi", "ax", "bx", "ay", "by", "fill_color", {"swap_axes", "False"},
     {"x_scale", "\"linear\""}, {"y_scale", "\"linear\""}},
    "Append the filled region between the lo and hi curves over seq (seq vertical when\n"
    "swap_axes). Non-finite points are dropped without breaking the polygon.");

KXPY_SCENE_METHOD(scene_add_band_xform) {
  Args<kAddBandXform> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    F64View seq, lo, hi;
    kx::BandRequest req;
    if (!arg(a["seq"], seq) || !arg(a["lo"], lo) || !arg(a["hi"], hi) || !device_map(a, req.map) ||
        !arg(a["fill_color"], req.fill_color) || !arg(a["swap_axes"], req.swap_axes)) {
      return nullptr;
    }
    req.seq = std::span<const double>(seq.data(), seq.size());
    req.lo = std::span<const double>(lo.data(), lo.size());
    req.hi = std::span<const double>(hi.data(), hi.size());
    // build_band_node can return no node. In that case nothing is pushed, but the call still
    // returns None.
    auto node = kx::build_band_node(req);
    auto* obj = reinterpret_cast<SceneObject*>(self);
    ExclusiveBorrow borrow;
    // The borrow is taken even when there is no node, so a scene that cannot be borrowed still
    // raises.
    if (!borrow.acquire(obj->borrow)) return nullptr;
    // The built band is moved into the scene only while the exclusive borrow is held.
    if (node) obj->scene->push_node(kx::Node{std::move(*node)});
    return none();
  });
}

constexpr Entry scene_add_band_xform_entry = entry<kAddBandXform>(scene_add_band_xform);

namespace {

// The arguments the two marker methods share, all but the fill.
template <class A>
bool markers_request(const A& a, F64View& xs, F64View& ys, std::string& marker,
                     kx::MarkersRequest& req) {
  // The fill is left to each caller, because one method takes a single colour and the other a
  // list.
  if (!arg(a["xs"], xs) || !arg(a["ys"], ys) || !device_map(a, req.map) ||
      !arg(a["marker"], marker) || !arg(a["diameter"], req.diameter) ||
      !arg(a["edge_color"], req.edge_color) || !arg(a["edge_width"], req.edge_width)) {
    return false;
  }
  // The spans point into the caller's views, which is why xs and ys are passed in by reference
  // from the caller.
  req.xs = std::span<const double>(xs.data(), xs.size());
  req.ys = std::span<const double>(ys.data(), ys.size());
  // Assigned only after every conversion has succeeded.
  req.marker = marker;
  return true;
}

}  // namespace

constexpr auto kAddMarkersXform = method(
    "Scene.add_markers_xform",
    {"xs", "ys", "ax", "bx", "ay", "by", "marker", "diameter", "fill_color",
     {"edge_color", "None"}, {"edge_width", "1.0"}, {"x_scale", "\"linear\""},
     {"y_scale", "\"linear\""}},
    "Append one marker set with a uniform fill. Markers: ^ v s D + x, anything else a circle.");

KXPY_SCENE_METHOD(scene_add_markers_xform) {
  Args<kAddMarkersXform> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    F64View xs, ys;
    std::string marker;
    kx::MarkersRequest req;
    kx::Color fill;
    // The shared arguments are converted before the fill, so an error in them is reported first.
    if (!markers_request(a, xs, ys, marker, req) || !arg(a["fill_color"], fill)) return nullptr;
    return push_to_scene(self, kx::Node{kx::build_markers_node(req, fill)});
  });
}

constexpr Entry scene_add_markers_xform_entry = entry<kAddMarkersXform>(scene_add_markers_xform);

constexpr auto kAddMarkersXformColored = method(
    "Scene.add_markers_xform_colored",
    {"xs", "ys", "ax", "bx", "ay", "by", "marker", "diameter", "colors", {"edge_color", "None"},
     {"edge_width", "1.0"}, {"x_scale", "\"linear\""}, {"y_scale", "\"linear\""}},
    "Append one marker set with a fill colour per marker (colors parallel to the data).");

KXPY_SCENE_METHOD(scene_add_markers_xform_colored) {
  Args<kAddMarkersXformColored> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    F64View xs, ys;
    std::string marker;
    kx::MarkersRequest req;
    std::vector<kx::Color> colors;
    // The colours are passed to the builder as converted; this function does not compare their
    // count with the data.
    if (!markers_request(a, xs, ys, marker, req) || !arg(a["colors"], colors)) return nullptr;
    return push_to_scene(self, kx::Node{kx::build_markers_node_colored(req, colors)});
  });
}

constexpr Entry scene_add_markers_xform_colored_entry =
    entry<kAddMarkersXformColored>(scene_add_markers_xform_colored);

constexpr auto kAddImage = method(
    "Scene.add_image",
    {"rgba", "width", "height", "x", "y", "w", "h", {"flip_x", "False"}, {"flip_y", "False"}},
    "Append an RGBA8 image (straight alpha, rows top to bottom) stretched over the\n"
    "rectangle (x, y, w, h); flips are applied to the pixels.");

KXPY_SCENE_METHOD(scene_add_image) {
  Args<kAddImage> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    kx::Bytes rgba;
    std::uint32_t width = 0, height = 0;
    double x = 0, y = 0, w = 0, h = 0;
    bool flip_x = false, flip_y = false;
    if (!arg(a["rgba"], rgba) || !arg(a["width"], width) || !arg(a["height"], height) ||
        !arg(a["x"], x) || !arg(a["y"], y) || !arg(a["w"], w) || !arg(a["h"], h) ||
        !arg(a["flip_x"], flip_x) || !arg(a["flip_y"], flip_y)) {
      return nullptr;
    }
    kx::ImageData image;
    // oriented_rgba receives the pixel bytes by move and applies the flips before they are frozen
    // in a shared const buffer.
    image.rgba = std::make_shared<const kx::Bytes>(
        kx::oriented_rgba(std::move(rgba), width, height, flip_x, flip_y));
    // The recorded size is the width and height passed in, unchanged by the flips.
    image.width = width;
    image.height = height;
    return push_to_scene(self, kx::Node{kx::image_node(std::move(image), x, y, w, h)});
  });
}

constexpr Entry scene_add_image_entry = entry<kAddImage>(scene_add_image);

constexpr auto kAddColormappedImage = method(
    "Scene.add_colormapped_image",
    {"values", "width", "height", "vmin", "vmax", "lut", "origin_upper", "x", "y", "w", "h",
     {"norm", "\"linear\""}, {"flip_x", "False"}},
    "Append a width x height field of values (row-major) coloured through a 256-entry RGBA\n"
    "lookup table after normalising with norm between vmin and vmax. origin_upper puts data\n"
    "row 0 at the top; flip_x mirrors the columns. Values that cannot be placed are clear.");

KXPY_SCENE_METHOD(scene_add_colormapped_image) {
  Args<kAddColormappedImage> a;
  if (!a.parse(args, nargs, kwnames)) return nullptr;
  return guarded([&]() -> PyObject* {
    F64View values;
    kx::color::ColormappedRequest req;
    double vmin = 0, vmax = 0, x = 0, y = 0, w = 0, h = 0;
    kx::Bytes lut;
    std::string norm = "linear";
    if (!arg(a["values"], values) || !arg(a["width"], req.width) || !arg(a["height"], req.height) ||
        !arg(a["vmin"], vmin) || !arg(a["vmax"], vmax) || !arg(a["lut"], lut) ||
        !arg(a["origin_upper"], req.origin_upper) || !arg(a["x"], x) || !arg(a["y"], y) ||
        !arg(a["w"], w) || !arg(a["h"], h) || !arg(a["norm"], norm) ||
        !arg(a["flip_x"], req.flip_x)) {
      return nullptr;
    }
    // Unlike the other add methods, this one takes the borrow before building the image, so the
    // mapping runs while the scene is held exclusively.
    auto* obj = reinterpret_cast<SceneObject*>(self);
    ExclusiveBorrow borrow;
    if (!borrow.acquire(obj->borrow)) return nullptr;
    // The mapper is built the same way as in map_colors: the LUT is moved into a shared buffer and
    // the scale is parsed from `norm`.
    const kx::color::ColorMapper mapper = kx::color::ColorMapper::make(
        std::make_shared<const kx::Bytes>(std::move(lut)), kx::ScaleFn::parse(norm), vmin, vmax);
    // Only the values are set here; width, height, origin and flip were written into req directly
    // during conversion.
    req.values = std::span<const double>(values.data(), values.size());
    auto image = kx::color::colormapped_image(req, mapper);
    if (!image.ok()) return raise_error(image.error());  // no node is added
    obj->scene->push_node(kx::Node{kx::image_node(std::move(image.value()), x, y, w, h)});
    return none();
  });
}

constexpr Entry scene_add_colormapped_image_entry =
    entry<kAddColormappedImage>(scene_add_colormapped_image);

}  // namespace kxpy
