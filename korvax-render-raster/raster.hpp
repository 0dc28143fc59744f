// The rasteriser interface: anti-aliased fills, strokes, coverage masks and buffer draws
// into premultiplied RGBA8 pixels. One narrow seam, so the engine behind it can be replaced.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "korvax-core/scene.hpp"
#include "korvax-core/uninit.hpp"

namespace kx::raster {

// Pixel bytes: give a fill value where the bytes must start cleared.
using PixelBytes = UninitBytes;

// Premultiplied RGBA8 pixels, rows top to bottom.
struct PixelBuffer {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelBytes data;
};

// A window onto pixel rows owned elsewhere (a band of a page, a layer, a tile).
struct Target {
  std::uint8_t* data = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// One coverage byte per target pixel, same size as the target; nullptr means no mask.
using Mask = const std::uint8_t*;

// Path commands with coordinates narrowed to 32-bit floats.
enum class Op : std::uint8_t { Move, Line, Quad, Cubic, Close };
struct Cmd {
  Op op;
  float pts[6];
};
struct RasterPath {
  std::vector<Cmd> cmds;
};

// A 2D affine transform narrowed to 32-bit floats for the rasteriser.
struct Transform32 {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  static Transform32 from(const Affine& m) {
    return {static_cast<float>(m.a), static_cast<float>(m.b), static_cast<float>(m.c),
            static_cast<float>(m.d), static_cast<float>(m.e), static_cast<float>(m.f)};
  }
};

// Solid colour, straight alpha, each channel in [0, 1].
struct Paint {
  float r = 0, g = 0, b = 0, a = 1;
  static Paint from(Color c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }
};

struct StrokeSettings {
  float width = 1.0f;
  float miter_limit = 4.0f;
  CapStyle cap = CapStyle::Butt;
  JoinStyle join = JoinStyle::Miter;
  std::vector<float> dash;  // empty: solid; otherwise phase 0
};

void fill_path(Target t, const RasterPath& path, const Paint& paint, WindingRule rule,
               const Transform32& m, Mask mask);
void stroke_path(Target t, const RasterPath& path, const Paint& paint, const StrokeSettings& st,
                 const Transform32& m, Mask mask);
// Anti-aliased coverage of the path into a zeroed mask of width x height bytes.
void fill_mask(std::uint8_t* mask, std::uint32_t width, std::uint32_t height,
               const RasterPath& path, WindingRule rule, const Transform32& m);
// Draws src (placed at (0, 0) of its own pixel space) through m with an opacity,
// nearest-neighbour sampling, source-over.
void draw_buffer(Target t, const PixelBuffer& src, const Transform32& m, float opacity, Mask mask);
// Device-space outline of a filled or stroked path as closed polygons' edges, so that
// geometry drawn band by band is flattened and stroked once per render.
struct Edge {
  double x0, y0, x1, y1;
};
std::vector<Edge> fill_edges(const RasterPath& path, const Transform32& m);
std::vector<Edge> stroke_edges(const RasterPath& path, const StrokeSettings& st, const Transform32& m);
// Fills the listed edges, moved up by dy device pixels.
void fill_edge_subset(Target t, const std::vector<Edge>& edges, const std::vector<std::uint32_t>& subset,
                      double dy, const Paint& paint, WindingRule rule, Mask mask);

// Bounds of the path after the transform, or nothing when empty or not finite.
struct Bounds {
  double x0, y0, x1, y1;
};
std::optional<Bounds> transformed_bounds(const RasterPath& path, const Transform32& m);

}  // namespace kx::raster
