// Image node construction.
#include "korvax-core/images.hpp"

#include <cstring>

#include "korvax-core/resample.hpp"

namespace kx {

namespace {

// min and max that fall back to the origin coordinate when the other end is not a number.
void span_of(double o, double extent, double& lo, double& hi) {
  const double e = o + extent;
  lo = e < o ? e : o;
  hi = e > o ? e : o;
}

}  // namespace

ImageNode image_node(ImageData image, double x, double y, double w, double h) {
  ImageNode node;
  node.image = std::move(image);
  span_of(x, w, node.x0, node.x1);
  span_of(y, h, node.y0, node.y1);
  return node;
}

Bytes oriented_rgba(Bytes rgba, std::uint32_t width, std::uint32_t height, bool flip_x, bool flip_y) {
  // Nothing to reorder without a flip or without pixels (a zero-width image of 2^32 - 1
  // rows must not walk its rows); too few bytes, or a size past 64 bits, is left as given
  // for the renderers to refuse.
  if ((!flip_x && !flip_y) || width == 0 || height == 0) return rgba;
  const auto n = rgba_byte_count(width, height);
  if (!n || rgba.size() < *n) return rgba;
  Bytes out(static_cast<std::size_t>(*n));
  const std::size_t row_bytes = std::size_t{width} * 4;
  for (std::uint32_t i = 0; i < height; ++i) {
    const std::uint8_t* src = rgba.data() + std::size_t{flip_y ? height - 1 - i : i} * row_bytes;
    std::uint8_t* dst = out.data() + std::size_t{i} * row_bytes;
    if (!flip_x) {
      std::memcpy(dst, src, row_bytes);
      continue;
    }
    for (std::uint32_t j = 0; j < width; ++j) {
      std::memcpy(dst + std::size_t{j} * 4, src + std::size_t{width - 1 - j} * 4, 4);
    }
  }
  return out;
}

}  // namespace kx
