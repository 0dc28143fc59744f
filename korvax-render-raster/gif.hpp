// Animated GIF: equally sized scenes reduced to at most 256 colours per frame (an exact
// sorted palette when they fit, NeuQuant otherwise), LZW-coded into GIF89a.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "korvax-core/result.hpp"
#include "korvax-core/scene.hpp"
#include "korvax-core/uninit.hpp"

namespace kx::gif {

inline constexpr std::uint32_t kMaxSide = 65535;

// One frame reduced to a palette of RGB triples (1 to 256 of them) and an index per pixel.
struct IndexedFrame {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  Bytes palette;  // 3 bytes per entry
  UninitBytes indices;
  std::optional<std::uint8_t> transparent;  // the index of fully transparent pixels, if any
};

// Reduces a straight-alpha RGBA frame: alpha made 0 or 255 (every clear pixel taking the
// first clear pixel's colour), then an exact palette sorted by (red, green, blue, alpha)
// with at most 256 distinct values, else NeuQuant with sample factor 10.
IndexedFrame index_frame(std::span<const std::uint8_t> rgba, std::uint16_t width, std::uint16_t height);

// The GIF LZW code stream of `indices` (each below 2^min_code_size, min_code_size 2 to 8),
// packed least significant bit first: clear code first, a clear when the 4096-code table is
// full, end code last.
Bytes lzw_encode(std::span<const std::uint8_t> indices, int min_code_size);

// Appends one frame: graphic control extension, image descriptor, local colour table and
// image data. Fails ("GIF frame write failed: ...") on a frame no decoder could read.
[[nodiscard]] std::optional<Error> write_frame(Bytes& out, const IndexedFrame& frame, std::uint16_t delay_cs);

// The whole file. Errors: none given, the renderer's size-limit messages, a first frame
// wider or taller than 65535 px, a frame whose size differs from the first.
[[nodiscard]] Result<Bytes> export_gif(std::span<const Scene* const> scenes, double scale, std::uint16_t delay_cs,
                                       bool infinite);

}  // namespace kx::gif
