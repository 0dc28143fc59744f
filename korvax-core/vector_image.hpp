// The pixel size at which the vector renderers (PDF and SVG) embed an image: enough pixels
// for the requested resolution on the page, never upsampled needlessly, at most 16 Mpx.
#pragma once

#include <cstdint>

#include "korvax-core/scene.hpp"

namespace kx {

// The drawn rectangle of an image node in its own coordinates: placed at (x, y), w x h
// points. Each side comes from the minimum and maximum of its pair, so a not-a-number corner
// yields the other corner.
struct ImageRect {
  double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
};
ImageRect image_rect(const ImageNode& node);

struct EmbedSize {
  std::uint32_t width = 0, height = 0;
  bool resample = false;  // false: embed the image's own pixels unchanged
};

// The embedding size of `node` drawn under the renderer's matrix `m` at `dpi` (not finite
// or not above 0: 200). Equal to the image's own size, with `resample` false, when the image
// has no pixels, the target cannot be formed, or the rule keeps the source resolution.
EmbedSize vector_embed_size(const ImageNode& node, const Affine& m, double dpi);

}  // namespace kx
