// Raster exports as single calls for the host and the animation encoders: a scene rendered
// to a checked straight-alpha RGBA frame, and to a whole PNG file.
// Callers only convert arguments and release the interpreter lock around these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "korvax-core/result.hpp"
#include "korvax-core/scene.hpp"
#include "korvax-render-raster/raster.hpp"

namespace kx::raster {

// The resolution a raster export records and renders at: `dpi` when it is finite and above
// 0, else 72. The render scale is this / 72.
double export_dpi(double dpi);

// One rendered frame in straight alpha: width x height pixels of 4 bytes (R, G, B, A), rows
// top to bottom, exactly width * height * 4 bytes.
struct RgbaFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelBytes rgba;
};

// Renders `scene` at `scale` device pixels per point (render_pixmap sanitises it) onto a
// white or, with `transparent`, a transparent page; converts a transparent page to straight
// alpha (an opaque page already is); checks the length with png::check_frame_len, `frame`
// naming the frame in its message ("frame {n}"; none: "pixel buffer"). That check cannot
// fail for a rendered buffer, so its place before any frame-size comparison is not seen.
// Errors: the renderer's size-limit and allocation messages.
//   to_png: render_frame(scene, export_dpi(dpi) / 72, transparent)
//   APNG:   render_frame(scene, export_dpi(dpi) / 72, false, k)   (then png::frame_zlib)
//   GIF:    render_frame(scene, scale, false, k)                  (its scale is given directly)
[[nodiscard]] Result<RgbaFrame> render_frame(const Scene& scene, double scale, bool transparent,
                                             std::optional<std::size_t> frame = std::nullopt);

// Scene.to_png: the scene at export_dpi(dpi) as a whole RGBA8 PNG file whose
// pHYs records that resolution.
[[nodiscard]] Result<Bytes> export_png(const Scene& scene, double dpi, bool transparent);

}  // namespace kx::raster
