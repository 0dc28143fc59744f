// Colormapped images: a field of values coloured through a lookup table in pixel order, with
// each pixel's colormap position kept for resampling by value.
#pragma once

#include <span>

#include "korvax-color/mapper.hpp"
#include "korvax-core/result.hpp"
#include "korvax-core/scene.hpp"

namespace kx::color {

struct ColormappedRequest {
  std::span<const double> values;  // row-major data order, at least width*height
  std::uint32_t width = 0, height = 0;
  bool origin_upper = true;  // data row 0 at the top
  bool flip_x = false;       // data column 0 at the right
};

// The image with its field, or an internal error when the values or the table are too
// short for the pixels asked for.
[[nodiscard]] Result<ImageData> colormapped_image(const ColormappedRequest& req,
                                                const ColorMapper& mapper);

}  // namespace kx::color
