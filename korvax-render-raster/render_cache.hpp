// Private to the raster renderer (not part of its interface): the render cache that banded
// renders share read-only, what one band knows while drawing, and the per-node entry points
// the renderer and its own tests use. Other libraries include render.hpp or export.hpp.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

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

// Paints one node (a group with its subtree) into a band or a layer through `transform`,
// limited by `mask` when there is one.
void render_node(Target target, const Node& node, const Affine& transform, Mask mask,
                 const RenderContext& ctx);
// Fills the cache for a node list drawn under `transform` (images, stamp tiles, large paths).
void build_render_cache(const std::vector<Node>& nodes, const Affine& transform, RenderCache& cache);

}  // namespace kx::raster
