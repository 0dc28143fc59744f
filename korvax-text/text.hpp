// Text shaping into glyph runs, the split of a string across a fallback chain of faces,
// character coverage, and vertical and decoration metrics with their process-wide cache.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "korvax-core/result.hpp"
#include "korvax-core/scene.hpp"

namespace kx::text {

// Whitespace and control characters: never missing, never decide a fallback run's face.
bool is_skippable(char32_t cp);

// Decodes UTF-8 into (code point, byte offset) pairs; an invalid byte reads as U+FFFD.
struct CodePoint {
  char32_t cp;
  std::uint32_t offset;
};
std::vector<CodePoint> decode_utf8(std::string_view text);

// One run for the whole string in one face; "invalid font data" when the bytes do not parse.
[[nodiscard]] Result<GlyphRun> shape_text(const FontData& font, std::string_view text, float size);

// The sum of a run's glyph advances, added in glyph order: the width of the run.
float run_advance(const GlyphRun& run);

// Runs laid end to end along the baseline, and the pen position after the last of them.
struct ShapedText {
  std::vector<GlyphRun> runs;
  float width = 0.0f;
};

// Runs laid end to end: each character goes to the first face (primary, then `fallbacks`)
// that covers it; skippable characters stay in the current run.
[[nodiscard]] Result<ShapedText> shape_split(const FontData& primary,
                                             std::span<const FontData> fallbacks,
                                             std::string_view text, float size);
// The runs of shape_split alone.
[[nodiscard]] Result<std::vector<GlyphRun>> shape_with_fallback(
    const FontData& primary, std::span<const FontData> fallbacks, std::string_view text,
    float size);

// The non-skippable characters the face's character map lacks, once each, in order of first
// appearance. Bytes that do not parse lack every character.
std::vector<char32_t> missing_glyphs(std::span<const std::uint8_t> data, std::uint32_t index,
                                     std::string_view text);

// The characters missing from the primary face that no fallback face covers either.
std::vector<char32_t> missing_from_chain(const FontData& primary,
                                         std::span<const FontData> fallbacks,
                                         std::string_view text);

// One face's metrics in design units; ascender, descender and the positions are y-up.
struct RawVMetrics {
  float units_per_em = 0.0f;
  float ascender = 0.0f;
  float descender = 0.0f;
  float line_gap = 0.0f;
  float underline_position = 0.0f;
  float underline_thickness = 0.0f;
  float strikeout_position = 0.0f;
  float strikeout_thickness = 0.0f;
};

// Metrics in points at a size, y-down where a sign matters.
struct VMetrics {
  float ascent = 0.0f;
  float descent = 0.0f;
  float line_gap = 0.0f;
  float underline_offset = 0.0f;
  float underline_thickness = 0.0f;
  float strikeout_offset = 0.0f;
  float strikeout_thickness = 0.0f;
};

// Nothing usable when the bytes do not parse.
[[nodiscard]] Result<RawVMetrics> raw_vmetrics(std::span<const std::uint8_t> data,
                                               std::uint32_t index);
// Through the process-wide cache keyed on the font buffer's identity (64 entries, then
// cleared whole).
[[nodiscard]] Result<VMetrics> font_vmetrics(const FontData& font, float size);
// Entries currently held by the metrics cache.
std::size_t raw_vmetrics_cache_size();

}  // namespace kx::text
