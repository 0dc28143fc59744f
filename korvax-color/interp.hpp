// Colormaps from colour stops: stops interpolated in Oklab, CIELAB, linear light or
// encoded sRGB into a 256-entry table, and two quality metrics for any table.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "korvax-color/colormaps.hpp"
#include "korvax-color/cvd.hpp"

namespace kx::color {

enum class InterpSpace { Oklab, Lab, Linear, Srgb };

struct ColorStop {
  double position = 0.0;
  Rgb8 colour{};
};

// Exactly "lab", "linear" or "srgb"; every other name is Oklab.
InterpSpace parse_interp_space(std::string_view name);

// 256 colours; an internal error for an empty stop list.
[[nodiscard]] Result<RgbTable> table_from_stops(std::vector<ColorStop> stops, InterpSpace space);

// Coefficient of variation of the CAM16-UCS step sizes; 0 for fewer than 3 entries or
// (near) zero mean step.
double perceptual_uniformity(std::span<const Rgb8> table);

// Worst-case pairwise CAM16-UCS separation of up to 16 samples after CVD simulation,
// relative to before, in [0, 1]; NaN for fewer than two entries.
double cvd_safety_ratio(std::span<const Rgb8> table, CvdKind kind);

}  // namespace kx::color
