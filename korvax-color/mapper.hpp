// Value-to-colour mapping through a 256-entry RGBA lookup table and a scale-function
// normalisation: the one rule shared by map_colors and colormapped images.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "korvax-core/result.hpp"
#include "korvax-core/scale.hpp"
#include "korvax-core/scene.hpp"

namespace kx::color {

struct ColorMapper {
  // Index value meaning "no colour": the value could not be placed (transparent black).
  static constexpr std::uint16_t kNoColour = 256;

  SharedBytes lut;  // 256 RGBA entries (R, G, B, A); never null after make()
  ScaleFn norm;
  double lo = 0.0;    // norm(vmin)
  double span = 1.0;  // norm(vmax) - lo when positive, else 1

  // A null lut is taken as an empty one (every colour then fails the length check).
  static ColorMapper make(SharedBytes lut, ScaleFn norm, double vmin, double vmax);

  // The value's position t = clamp((norm(v) - lo) / span, 0, 1) in single precision, or
  // nullopt when norm(v) is not finite. t is NaN (and its index 0) when lo is NaN.
  std::optional<float> position(double v) const {
    const double h = norm(v);
    if (!std::isfinite(h)) return std::nullopt;
    double t = (h - lo) / span;
    if (t < 0.0) t = 0.0;
    if (t > 1.0) t = 1.0;
    return static_cast<float>(t);
  }

  // LUT entry for a position: t x 255 in single precision, rounded half away from zero,
  // limited to 255; NaN gives 0.
  static std::uint16_t index_for(float t) {
    float p = t * 255.0f;
    p = p > 0.0f ? p : 0.0f;  // NaN and negatives give 0
    p = p < 255.0f ? p : 255.0f;
    const auto i = static_cast<std::uint16_t>(p);  // truncation; p - i is exact
    return static_cast<std::uint16_t>(i + (p - static_cast<float>(i) >= 0.5f ? 1 : 0));
  }

  // LUT entry for a value, or kNoColour.
  std::uint16_t index_of(double v) const {
    const std::optional<float> t = position(v);
    return t ? index_for(*t) : kNoColour;
  }

  // How many values took each index (kNoColour included).
  using IndexUses = std::array<std::size_t, kNoColour + 1>;

  // Indices for all values (out.size() == values.size()), computed in parallel, and how
  // often each index occurs. Fails with an internal error, after the loop, when the LUT
  // lacks an entry some value needs.
  [[nodiscard]] Result<IndexUses> map_indices(std::span<const double> values,
                                              std::span<std::uint16_t> out) const;

  // Packed colours, 4 bytes per value in memory order R, G, B, A ((0, 0, 0, 0) for values
  // without a colour); the same failure as map_indices.
  [[nodiscard]] Result<Bytes> map_rgba(std::span<const double> values) const;
};

}  // namespace kx::color
