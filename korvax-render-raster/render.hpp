// The raster renderer: a finished scene into a premultiplied RGBA8 page, in parallel
// bands for large scenes, with clip masks, opacity layers, images and marker stamps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "korvax-core/result.hpp"
#include "korvax-core/scene.hpp"
#include "korvax-render-raster/markers.hpp"
#include "korvax-render-raster/raster.hpp"

namespace kx::text {
class OutlineCache;
}

namespace kx::raster {

struct ImageKey {
  const void* rgba;
  std::uint32_t width, height;
  friend bool operator==(const ImageKey&, const ImageKey&) = default;
};
struct ImageKeyHash {
  std::size_t operator()(const ImageKey& k) const {
    return std::hash<const void*>()(k.rgba) ^ (std::size_t{k.width} * 0x9E3779B97F4A7C15ull) ^
           (std::size_t{k.height} << 17);
  }
};

// Device-space work for one band-split node: which items touch which band.
using BandLists = std::vector<std::vector<std::uint32_t>>;

// A large path flattened (and stroked) once, its edges listed per band.
struct CachedPath {
  std::vector<Edge> fill, stroke;
  BandLists fill_bands, stroke_bands;
};

struct CachedMarkers {
  StampTiles tiles;
  BandStamps bands;  // the markers whose tiles touch each band, in order
};

// Pre-computed pixels and geometry shared read-only by every band of one render.
struct RenderCache {
  std::uint32_t rows_per_band = 0;
  std::uint32_t bands = 0;
  std::unordered_map<ImageKey, PixelBuffer, ImageKeyHash> images;
  std::unordered_map<const MarkersNode*, CachedMarkers> stamps;
  std::unordered_map<const PathNode*, CachedPath> paths;
};

// What a band knows while drawing: the shared cache (if any), its own number, and the
// faces it has opened for glyph outlines (kept for the whole band, not per text node).
struct RenderContext {
  const RenderCache* cache = nullptr;
  std::uint32_t band = 0;
  text::OutlineCache* outlines = nullptr;
};

// Paths with at least this many segments are flattened once for banded renders.
inline constexpr std::size_t kCachedPathSegments = 256;

// Renders the scene's finished nodes at `scale` device pixels per point onto a white (or
// transparent) page. Errors are the size-limit and allocation messages.
Result<PixelBuffer> render_pixmap(const Scene& scene, double scale, bool transparent);

void render_node(Target target, const Node& node, const Affine& transform, Mask mask,
                 const RenderContext& ctx);
std::uint64_t scene_work(const std::vector<Node>& nodes, const Affine& transform);
void build_render_cache(const std::vector<Node>& nodes, const Affine& transform, RenderCache& cache);

std::optional<RasterPath> to_raster_path(const Path& path);
StrokeSettings to_raster_stroke(const StrokeStyle& style);
std::optional<PixelBuffer> image_pixmap(const ImageData& image, std::uint32_t tw, std::uint32_t th);

// Page size in pixels for a page size in points and a device scale (at least 1 x 1).
struct PageSize {
  std::uint32_t width, height;
};
PageSize pixel_size(double width, double height, double scale);

// Rows per band and band count a render of this scene at this scale uses.
struct Banding {
  std::uint32_t rows_per_band;
  std::uint32_t bands;
  bool cached;
};
Banding choose_banding(const Scene& scene, double scale);

}  // namespace kx::raster
