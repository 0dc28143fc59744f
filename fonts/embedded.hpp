// The seven font files linked into the module: their raw bytes, read-only, in static storage.
// The registry copies them into shared buffers when a font is first needed.
#pragma once

#include <cstdint>
#include <span>

namespace kx::fonts {

enum class Embedded {
  FiraMath,
  StixMath,
  DejaVuSubset,
  LiberationRegular,
  LiberationBold,
  LiberationItalic,
  LiberationBoldItalic,
};

std::span<const std::uint8_t> embedded_bytes(Embedded which);

}  // namespace kx::fonts
