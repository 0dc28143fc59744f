// Raster exports: render, convert to straight alpha, check, encode.
#include "korvax-render-raster/export.hpp"

#include <cmath>
#include <utility>

#include "korvax-render-raster/png.hpp"
#include "korvax-render-raster/render.hpp"

namespace kx::raster {

double export_dpi(double dpi) { return std::isfinite(dpi) && dpi > 0.0 ? dpi : 72.0; }

Result<RgbaFrame> render_frame(const Scene& scene, double scale, bool transparent,
                               std::optional<std::size_t> frame) {
  auto pixmap = render_pixmap(scene, scale, transparent);
  if (!pixmap.ok()) return pixmap.error();
  PixelBuffer& px = pixmap.value();
  if (transparent) png::unpremultiply(px.data);
  if (auto error = png::check_frame_len(px.data.size(), std::size_t{px.width} * 4, px.width, px.height, frame)) {
    return std::move(*error);
  }
  return RgbaFrame{px.width, px.height, std::move(px.data)};
}

Result<Bytes> export_png(const Scene& scene, double dpi, bool transparent) {
  const double d = export_dpi(dpi);
  auto frame = render_frame(scene, d / 72.0, transparent);
  if (!frame.ok()) return frame.error();
  const RgbaFrame& f = frame.value();
  return png::encode_png(f.rgba, f.width, f.height, d);
}

}  // namespace kx::raster
