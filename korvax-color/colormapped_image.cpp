// Colormapped image pixels.
#include "korvax-color/colormapped_image.hpp"

#include <cstring>
#include <limits>
#include <string>

#include "korvax-core/pool.hpp"
#include "korvax-core/resample.hpp"

namespace kx::color {

Result<ImageData> colormapped_image(const ColormappedRequest& req, const ColorMapper& mapper) {
  const std::uint64_t count = std::uint64_t{req.width} * req.height;
  if (req.values.size() < count) {
    return Error::internal("colormapped image needs " + std::to_string(count) + " values, got " +
                           std::to_string(req.values.size()));
  }
  const Bytes& lut = *mapper.lut;
  Bytes pixels(static_cast<std::size_t>(count) * 4, 0);
  std::vector<float> positions(static_cast<std::size_t>(count), std::numeric_limits<float>::quiet_NaN());
  // Colours one output row; false when the table lacks an entry a pixel needs.
  auto colour_row = [&](std::uint32_t r, std::size_t& missing) {
    const std::uint32_t row = req.origin_upper ? r : req.height - 1 - r;
    const double* src = req.values.data() + std::size_t{row} * req.width;
    const std::size_t out_row = std::size_t{r} * req.width;
    for (std::uint32_t c = 0; c < req.width; ++c) {
      const double v = src[req.flip_x ? req.width - 1 - c : c];
      const std::optional<float> t = mapper.position(v);
      if (!t) continue;  // transparent, no position
      const std::size_t index = ColorMapper::index_for(*t);
      if (lut.size() < 4 * (index + 1)) {
        missing = index;
        return false;
      }
      std::memcpy(pixels.data() + (out_row + c) * 4, lut.data() + 4 * index, 4);
      positions[out_row + c] = *t;
    }
    return true;
  };
  if (count == 0) {
    // No pixels: nothing to colour, however many empty rows a zero width announces.
  } else if (lut.size() >= 1024) {
    // Every index has its entry: rows are independent, so colour them in parallel.
    parallel_for(req.height, [&](std::size_t r) {
      std::size_t unused = 0;
      colour_row(static_cast<std::uint32_t>(r), unused);
    });
  } else {
    for (std::uint32_t r = 0; r < req.height; ++r) {
      std::size_t index = 0;
      if (!colour_row(r, index)) {
        return Error::internal("colormap lookup table has " + std::to_string(lut.size()) + " bytes, entry " +
                               std::to_string(index) + " needs " + std::to_string(4 * (index + 1)));
      }
    }
  }
  ImageData image;
  image.rgba = std::make_shared<const Bytes>(std::move(pixels));
  image.width = req.width;
  image.height = req.height;
  return with_field(std::move(image), std::move(positions), lut);
}

}  // namespace kx::color
