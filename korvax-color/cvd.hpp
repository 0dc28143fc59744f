// Colour-vision-deficiency simulation: how an sRGB colour looks to a viewer with
// protanopia, deuteranopia or tritanopia (full severity), computed in linear light.
#pragma once

#include <string_view>

#include "korvax-color/colorspace.hpp"
#include "korvax-core/result.hpp"

namespace kx::color {

enum class CvdKind { Protanopia, Deuteranopia, Tritanopia };

// Exact, case-sensitive kind names; anything else is the value error
// "unknown CVD kind {name in quoted, escaped form}".
[[nodiscard]] Result<CvdKind> parse_cvd_kind(std::string_view name);

Rgb8 simulate_cvd(const Rgb8& rgb, CvdKind kind);

}  // namespace kx::color
