// Raster exports: render, convert to straight alpha, check, encode.
#include "korvax-render-raster/export.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <utility>

#include "korvax-core/format.hpp"
#include "korvax-core/limits.hpp"
#include "korvax-render-raster/frames.hpp"
#include "korvax-render-raster/png.hpp"
#include "korvax-render-raster/render.hpp"

namespace kx::raster {

// The fallback of 72 makes the scale exactly one pixel per point.
double export_dpi(double dpi) { return std::isfinite(dpi) && dpi > 0.0 ? dpi : 72.0; }

Result<RgbaFrame> render_frame(const Scene& scene, double scale, bool transparent,
                               std::optional<std::size_t> frame) {
  auto pixmap = render_pixmap(scene, scale, transparent);
  if (!pixmap.ok()) return pixmap.error();
  PixelBuffer& px = pixmap.value();
  // Only transparent renders are converted to straight alpha. In every case the length check below
  // assumes rows of width * 4 bytes.
  if (transparent) png::unpremultiply(px.data);
  if (auto error = png::check_frame_len(px.data.size(), std::size_t{px.width} * 4, px.width, px.height, frame)) {
    return std::move(*error);
  }
  return RgbaFrame{px.width, px.height, std::move(px.data)};
}

namespace {

Error encode_memory_error(std::uint64_t bytes, std::uint32_t width, std::uint32_t height) {
  return Error::memory("cannot allocate the " + format_uint(bytes) + " bytes needed to encode a " +
                       format_uint(width) + " x " + format_uint(height) + " px PNG");
}

}  // namespace

Result<Bytes> export_png(const Scene& scene, double dpi, bool transparent) {
  const double d = export_dpi(dpi);
  // The encoder's largest buffer (the filtered rows) is known before rendering: when it
  // cannot be had, say so now rather than after the render.
  const PageSize page = pixel_size(scene.width(), scene.height(), d / 72.0);
  // One filter-type byte precedes each row. For example 100 x 50 px needs 50 * 401 = 20050 bytes.
  const std::uint64_t filtered = std::uint64_t{page.height} * (std::uint64_t{page.width} * 4 + 1);
  if (double(page.width) * double(page.height) * 4.0 <= kAllocLimitBytes) {  // else render refuses it
    // A probe allocation, freed at once by the unique_ptr. It is skipped when the pixel data
    // exceeds kAllocLimitBytes, which the render then reports itself.
    if (!std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[filtered])) {
      return encode_memory_error(filtered, page.width, page.height);
    }
  }
  auto frame = render_frame(scene, d / 72.0, transparent);
  if (!frame.ok()) return frame.error();
  const RgbaFrame& f = frame.value();
  try {
    return png::encode_png(f.rgba, f.width, f.height, d);
  } catch (const std::bad_alloc&) {
    return encode_memory_error(filtered, f.width, f.height);
  }
}

Result<std::vector<PageSize>> frame_sizes(std::span<const Scene* const> scenes, double scale) {
  std::vector<PageSize> sizes;
  sizes.reserve(scenes.size());
  for (const Scene* scene : scenes) {
    auto size = raster_size(*scene, scale);
    // Stops at the first scene whose size is refused.
    if (!size.ok()) return size.error();
    sizes.push_back(size.value());
  }
  return sizes;
}

std::size_t frames_per_batch(std::uint32_t width, std::uint32_t height) {
  constexpr std::uint64_t kBatchBytes = std::uint64_t{96} << 20;
  constexpr std::uint64_t kMaxFrames = 16;
  // The max keeps a zero-area frame from dividing by zero.
  const std::uint64_t frame = std::max<std::uint64_t>(1, std::uint64_t{width} * height * 4);
  // 96 MiB per batch, clamped to 1..16 frames. Example: 1920 x 1080 is 8294400 bytes, giving 12
  // frames, and any frame over 96 MiB still gets a batch of 1.
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(kBatchBytes / frame, 1, kMaxFrames));
}

}  // namespace kx::raster
