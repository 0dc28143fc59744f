// Math font access: one parsed face answering glyph lookup, advances, bounds and outlines,
// and, from its MATH table, constants, italics corrections, cut-in kerns and variants.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "korvax-core/scene.hpp"
#include "korvax-text/hb_font.hpp"
#include "korvax-text/sfnt.hpp"

namespace kx::math {

// The MATH constants the layout reads. Each has a fallback in multiples of the list size
// for faces without MATH constants.
enum class MathConstant : std::uint8_t {
  ScriptPercentScaleDown,
  ScriptScriptPercentScaleDown,
  DisplayOperatorMinHeight,
  AxisHeight,
  SubscriptShiftDown,
  SubscriptTopMax,
  SubscriptBaselineDropMin,
  SuperscriptShiftUp,
  SuperscriptBottomMin,
  SuperscriptBaselineDropMax,
  SubSuperscriptGapMin,
  SuperscriptBottomMaxWithSubscript,
  SpaceAfterScript,
  UpperLimitGapMin,
  UpperLimitBaselineRiseMin,
  LowerLimitGapMin,
  LowerLimitBaselineDropMin,
  FractionNumeratorShiftUp,
  FractionDenominatorShiftDown,
  FractionNumeratorGapMin,
  FractionRuleThickness,
  FractionDenominatorGapMin,
  RadicalVerticalGap,
  RadicalRuleThickness,
  RadicalExtraAscender,
  RadicalKernBeforeDegree,
  RadicalKernAfterDegree,
  RadicalDegreeBottomRaisePercent,
};
inline constexpr std::size_t kMathConstantCount = 28;

// The constant's name as the MATH table calls it ("axisHeight").
std::string_view constant_name(MathConstant c);

// Cut-in kern corners.
enum class KernCorner : std::uint8_t { TopRight = 0, TopLeft = 1, BottomRight = 2, BottomLeft = 3 };

// In font units, y up.
struct GlyphBounds {
  std::int32_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

// One step of a cut-in kern: `kern` applies up to `height`; the last step has no height.
struct KernStep {
  std::int32_t height = 0;
  std::int32_t kern = 0;
};

struct GlyphVariant {
  std::uint16_t glyph = 0;
  std::int32_t advance = 0;  // the variant's height, font units
};

struct AssemblyPart {
  std::uint16_t glyph = 0;
  std::int32_t start_connector = 0, end_connector = 0, full_advance = 0;
  bool extender = false;
};

class MathFont {
 public:
  // Nothing when the bytes do not hold a usable face.
  static std::optional<MathFont> parse(const FontData& font);

  const FontData& font() const { return font_; }
  float units_per_em() const { return upem_; }
  std::uint32_t glyph_count() const { return hb_face_get_glyph_count(hb_font_get_face(hb_.get())); }
  // True when the face has MATH constants; otherwise every constant takes its fallback.
  bool has_math() const { return has_constants_; }

  // The character map's glyph; none when no Unicode subtable maps the character.
  std::optional<std::uint16_t> glyph(char32_t c) const;
  float advance(std::uint16_t glyph, float size) const;
  // None for a glyph without outline.
  std::optional<GlyphBounds> bounds(std::uint16_t glyph) const;
  // The outline scaled to `size`, y down, placed at `origin`.
  Path outline(std::uint16_t glyph, float size, Point origin) const;

  // Lengths in points at `size`; the three percentages as fractions (0.7 for 70).
  float constant(MathConstant c, float size) const;
  // The stored value (font units or percent); none without MATH constants.
  std::optional<std::int32_t> raw_constant(MathConstant c) const;

  float italic(std::uint16_t glyph, float size) const;
  // Where an accent above the glyph attaches; half the advance when the face says nothing.
  float top_accent(std::uint16_t glyph, float size) const;
  // The kern at `corner` for `height` (points, y up from the glyph's baseline).
  float math_kern(std::uint16_t glyph, KernCorner corner, float height, float size) const;
  // The first vertical variant at least `target` points tall, else the largest; the glyph
  // itself when it has none.
  std::uint16_t vertical_variant(std::uint16_t glyph, float size, float target) const;

  // Whole tables, written into the caller's storage; each returns the total count, which
  // may exceed what `out` holds.
  std::size_t kern_steps(std::uint16_t glyph, KernCorner corner, std::span<KernStep> out) const;
  std::size_t vertical_variants(std::uint16_t glyph, std::span<GlyphVariant> out) const;
  std::size_t vertical_assembly(std::uint16_t glyph, std::span<AssemblyPart> out,
                                std::int32_t* italic) const;
  // The least overlap between the connectors of neighbouring parts, font units.
  std::int32_t min_connector_overlap() const;

 private:
  MathFont(FontData font, text::CharMap cmap, float upem, bool has_constants);
  float scale(float size) const { return size / upem_; }

  FontData font_;
  text::HbFont hb_;
  text::CharMap cmap_;
  float upem_ = 1000.0f;
  bool has_constants_ = false;
};

}  // namespace kx::math
