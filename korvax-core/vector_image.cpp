// Embedding size of images in the vector renderers.
#include "korvax-core/vector_image.hpp"

#include <algorithm>
#include <cmath>

#include "korvax-core/saturate.hpp"

namespace kx {

ImageRect image_rect(const ImageNode& node) {
  // fmin/fmax ignore a not-a-number operand.
  const double x0 = std::fmin(node.x0, node.x1), x1 = std::fmax(node.x0, node.x1);
  const double y0 = std::fmin(node.y0, node.y1), y1 = std::fmax(node.y0, node.y1);
  return {x0, y0, x1 - x0, y1 - y0};
}

namespace {

// One side's target: downsample to the device need; keep the source when it is under two
// pixels or already has at least one pixel per device point; otherwise upsample.
double side_target(double device, double resolution, std::uint32_t pixels) {
  const double t = device * resolution / 72.0;
  if (t < double(pixels)) return t;
  if (pixels < 2 || double(pixels) >= device) return double(pixels);
  return t;
}

}  // namespace

EmbedSize vector_embed_size(const ImageNode& node, const Affine& m, double dpi) {
  const ImageData& im = node.image;
  const EmbedSize own{im.width, im.height, false};
  const ImageRect r = image_rect(node);
  const double dw = std::hypot(m.a * r.w, m.b * r.w);
  const double dh = std::hypot(m.c * r.h, m.d * r.h);
  const double res = std::isfinite(dpi) && dpi > 0.0 ? dpi : 200.0;
  double tw = side_target(dw, res, im.width);
  double th = side_target(dh, res, im.height);
  if (im.width == 0 || im.height == 0 || !std::isfinite(tw) || !(tw > 0.0) || !(th > 0.0)) return own;
  tw = std::max(std::round(tw), 1.0);
  th = std::max(std::round(th), 1.0);
  if (tw * th > 16000000.0) {
    const double k = std::sqrt(16000000.0 / (tw * th));
    tw = std::max(std::round(tw * k), 1.0);
    th = std::max(std::round(th * k), 1.0);
    // A side scaled below one pixel is raised back to one, which can leave the other far
    // past the ceiling (a 10^9 x 1 target scales to 126,491,106 x 1): cap that side too.
    if (tw * th > 16000000.0) {
      if (th == 1.0) tw = 16000000.0;
      if (tw == 1.0) th = 16000000.0;
    }
  }
  const EmbedSize out{saturate_u32(tw), saturate_u32(th), false};
  if (out.width == im.width && out.height == im.height) return own;
  return {out.width, out.height, true};
}

}  // namespace kx
