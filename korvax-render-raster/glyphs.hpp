// Glyph outlines for drawing text nodes: unhinted outlines read from the run's font bytes,
// scaled to the run's size and placed at a pen origin, y flipped to point down.
#pragma once

#include <cstdint>
#include <memory>

#include "korvax-core/scene.hpp"
#include "korvax-render-raster/raster.hpp"

namespace kx::raster {

// Faces opened for one draw, keyed on the identity of the font bytes.
class GlyphOutlines {
 public:
  GlyphOutlines();
  ~GlyphOutlines();
  GlyphOutlines(const GlyphOutlines&) = delete;
  GlyphOutlines& operator=(const GlyphOutlines&) = delete;

  // Selects the face of a run; false when the bytes hold no usable face.
  bool use(const FontData& font);
  // Appends the outline of `glyph` at `size` points with its origin at (ox, oy) to `out`;
  // false when the face has no outline for it.
  bool outline(std::uint16_t glyph, float size, float ox, float oy, RasterPath& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kx::raster
