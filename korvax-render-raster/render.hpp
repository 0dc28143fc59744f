// The raster renderer: a finished scene into a premultiplied RGBA8 page, in parallel
// bands for large scenes, with clip masks, opacity layers, images and marker stamps.
// Exports (PNG now, animation frames next) go through export.hpp; the banding cache is
// private to the renderer (render_cache.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "korvax-core/result.hpp"
#include "korvax-core/scene.hpp"
#include "korvax-render-raster/raster.hpp"

namespace kx::raster {

// Renders the scene's finished nodes at `scale` device pixels per point onto a white (or
// transparent) page. Errors are the size-limit and allocation messages.
[[nodiscard]] Result<PixelBuffer> render_pixmap(const Scene& scene, double scale, bool transparent);

// The work estimate that decides banding.
std::uint64_t scene_work(const std::vector<Node>& nodes, const Affine& transform);

// Path and stroke conversions for the rasteriser, shared with marker stamping.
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
// The page size render_pixmap would allocate at `scale` (sanitised the same way), or its
// size-limit error, without rendering: animations check every frame before drawing any.
[[nodiscard]] Result<PageSize> raster_size(const Scene& scene, double scale);

Banding choose_banding(const Scene& scene, double scale);

}  // namespace kx::raster
