// Marker stamping: a marker shape pre-rendered at 8 x 8 sub-pixel phases into small tiles
// that are blended at each marker position with integer arithmetic.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "korvax-core/scene.hpp"
#include "korvax-render-raster/raster.hpp"

namespace kx::raster {

// The columns of each tile row that hold any coverage: [lo, hi), empty when lo == hi.
// Stamping visits only those, since fully transparent tile pixels change nothing.
struct RowSpans {
  std::vector<std::uint8_t> lo, hi;  // one entry per row
};

struct StampTiles {
  std::vector<PixelBuffer> tiles;                 // 64, index = x phase + 8 * y phase
  std::optional<std::vector<PixelBuffer>> overlay;  // stroke alone, for per-marker colours
  std::vector<RowSpans> tile_spans, overlay_spans;  // parallel to tiles and overlay
  float offset_x = 0.0f, offset_y = 0.0f;         // -x0, -y0
  std::uint32_t width = 0, height = 0;            // 1..96 each
};

// The sub-pixel phase 0..7 of a device coordinate: round(fraction * 8) mod 8.
int stamp_phase(float v);

// Nodes with at least this many markers are stamped; fewer are drawn one by one.
inline constexpr std::size_t kStampThreshold = 64;

std::optional<StampTiles> build_stamp_tiles(const RasterPath& shape, const std::optional<Paint>& fill,
                                            const std::optional<std::pair<Paint, StrokeSettings>>& stroke,
                                            WindingRule rule, bool per_marker_colors, const Affine& transform);

// Composites one premultiplied tile at integer position (x, y), optionally recoloured.
void blit_tile(std::uint8_t* target, std::uint32_t target_width, std::uint32_t target_height,
               const std::uint8_t* tile, std::uint32_t tile_width, std::uint32_t tile_height,
               std::int32_t x, std::int32_t y, Mask mask, const Color* recolor,
               const RowSpans* spans = nullptr);

// Tiles for a node under a transform, or nothing when it cannot be stamped.
std::optional<StampTiles> stamp_tiles_for(const MarkersNode& node, const Affine& transform);

// A marker listed for one band: where its tile goes on the page, which phase tile it
// uses, and its index in the node. Bands differ by whole rows, so a band only shifts y.
struct BandStamp {
  std::int32_t x, y;
  std::uint32_t index;
  std::uint8_t tile;
};
using BandStamps = std::vector<std::vector<BandStamp>>;

// Draws every marker of the node. With a cache, stamps come from `cached` and only the
// markers in `subset` (those touching this band, which starts `dy` rows down the page)
// are visited.
void render_markers(Target target, const MarkersNode& node, const Affine& transform, Mask mask,
                    const StampTiles* cached, bool has_cache, const std::vector<BandStamp>* subset,
                    std::int64_t dy);

// For each band of `rows` rows, the markers whose stamped tiles may touch it, in order.
BandStamps markers_by_band(const MarkersNode& node, const StampTiles& tiles, const Affine& transform,
                           std::uint32_t rows, std::uint32_t bands);

}  // namespace kx::raster
