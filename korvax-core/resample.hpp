// Image resampling: the one box (area-average) filter every renderer uses to bring an
// image to its target pixel size, recolouring colormapped images by value.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "korvax-core/scene.hpp"

namespace kx {

struct AxisTap {
  std::uint32_t index;
  float weight;
};

// Resampling weights of one axis: destination e averages taps[offsets[e] .. offsets[e+1]).
struct AxisTaps {
  std::vector<std::uint32_t> offsets;
  std::vector<AxisTap> taps;

  // Source length a, destination length b, both at least 1.
  static AxisTaps box_filter(std::uint32_t a, std::uint32_t b);
};

// Attaches (values, lut) as the image's colormap field; the pixels are unchanged.
ImageData with_field(ImageData image, std::vector<float> values, Bytes lut);

// A new image of tw x th pixels. Images it cannot resample (a zero size, or bytes that do
// not fit the size) come back as an unchanged copy of the bytes, which renderers skip.
ImageData resampled_to(const ImageData& image, std::uint32_t tw, std::uint32_t th);

// Bytes of a width x height RGBA8 image; nothing when the count passes 64 bits (no buffer
// can then fit the size, so it must not be compared modulo 2^64).
inline std::optional<std::uint64_t> rgba_byte_count(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t pixels = std::uint64_t{width} * height;  // below 2^64: both under 2^32
  if (pixels > UINT64_MAX / 4) return std::nullopt;
  return pixels * 4;
}

// True when the pixel bytes fit width x height exactly (renderers draw only such images).
inline bool image_is_drawable(const ImageData& image) {
  return image.rgba && image.width > 0 && image.height > 0 &&
         rgba_byte_count(image.width, image.height) == image.rgba->size();
}

}  // namespace kx
