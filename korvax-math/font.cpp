// MATH data through HarfBuzz at the face's own scale (font units), scaled here in single
// precision; the character map through the shared reader so every caller agrees on coverage.
#include "korvax-math/font.hpp"

#include <array>
#include <hb-ot.h>

#include "korvax-text/outline.hpp"

namespace kx::math {

namespace {

// Selects how constant() treats a stored value that is missing or unusable: Length scales the
// fallback by the size, Percent returns the fallback as a fraction, and DisplayHeight also falls
// back when the scaled value is not positive.
enum class Fallback : std::uint8_t { Length, Percent, DisplayHeight };

// One row per MathConstant, joining the MATH-table name, the HarfBuzz selector and the fallback
// rule that constant() applies.
struct ConstantInfo {
  std::string_view name;
  hb_ot_math_constant_t hb;
  Fallback kind;
  float fallback;  // times the size for lengths; the fraction for percentages
};

// Rows must stay in MathConstant order, because info() indexes this array by the enumerator's
// value; a row moved or inserted here without the same change in the enum makes every later lookup
// return the wrong constant. For example, AxisHeight has value 3, so kConstants[3] must be the
// axisHeight row, whose Length fallback at size 10 gives 2.5 points.
constexpr std::array<ConstantInfo, kMathConstantCount> kConstants = {{
    {"scriptPercentScaleDown", HB_OT_MATH_CONSTANT_SCRIPT_PERCENT_SCALE_DOWN, Fallback::Percent, 0.7f},
    {"scriptScriptPercentScaleDown", HB_OT_MATH_CONSTANT_SCRIPT_SCRIPT_PERCENT_SCALE_DOWN, Fallback::Percent, 0.5f},
    {"displayOperatorMinHeight", HB_OT_MATH_CONSTANT_DISPLAY_OPERATOR_MIN_HEIGHT, Fallback::DisplayHeight, 1.4f},
    {"axisHeight", HB_OT_MATH_CONSTANT_AXIS_HEIGHT, Fallback::Length, 0.25f},
    {"subscriptShiftDown", HB_OT_MATH_CONSTANT_SUBSCRIPT_SHIFT_DOWN, Fallback::Length, 0.15f},
    {"subscriptTopMax", HB_OT_MATH_CONSTANT_SUBSCRIPT_TOP_MAX, Fallback::Length, 0.4f},
    {"subscriptBaselineDropMin", HB_OT_MATH_CONSTANT_SUBSCRIPT_BASELINE_DROP_MIN, Fallback::Length, 0.05f},
    {"superscriptShiftUp", HB_OT_MATH_CONSTANT_SUPERSCRIPT_SHIFT_UP, Fallback::Length, 0.45f},
    {"superscriptBottomMin", HB_OT_MATH_CONSTANT_SUPERSCRIPT_BOTTOM_MIN, Fallback::Length, 0.125f},
    {"superscriptBaselineDropMax", HB_OT_MATH_CONSTANT_SUPERSCRIPT_BASELINE_DROP_MAX, Fallback::Length, 0.3f},
    {"subSuperscriptGapMin", HB_OT_MATH_CONSTANT_SUB_SUPERSCRIPT_GAP_MIN, Fallback::Length, 0.2f},
    {"superscriptBottomMaxWithSubscript", HB_OT_MATH_CONSTANT_SUPERSCRIPT_BOTTOM_MAX_WITH_SUBSCRIPT, Fallback::Length, 0.35f},
    {"spaceAfterScript", HB_OT_MATH_CONSTANT_SPACE_AFTER_SCRIPT, Fallback::Length, 0.04f},
    {"upperLimitGapMin", HB_OT_MATH_CONSTANT_UPPER_LIMIT_GAP_MIN, Fallback::Length, 0.1f},
    {"upperLimitBaselineRiseMin", HB_OT_MATH_CONSTANT_UPPER_LIMIT_BASELINE_RISE_MIN, Fallback::Length, 0.15f},
    {"lowerLimitGapMin", HB_OT_MATH_CONSTANT_LOWER_LIMIT_GAP_MIN, Fallback::Length, 0.1f},
    {"lowerLimitBaselineDropMin", HB_OT_MATH_CONSTANT_LOWER_LIMIT_BASELINE_DROP_MIN, Fallback::Length, 0.3f},
    {"fractionNumeratorShiftUp", HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_SHIFT_UP, Fallback::Length, 0.4f},
    {"fractionDenominatorShiftDown", HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_SHIFT_DOWN, Fallback::Length, 0.4f},
    {"fractionNumeratorGapMin", HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_GAP_MIN, Fallback::Length, 0.04f},
    {"fractionRuleThickness", HB_OT_MATH_CONSTANT_FRACTION_RULE_THICKNESS, Fallback::Length, 0.04f},
    {"fractionDenominatorGapMin", HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_GAP_MIN, Fallback::Length, 0.04f},
    {"radicalVerticalGap", HB_OT_MATH_CONSTANT_RADICAL_VERTICAL_GAP, Fallback::Length, 0.05f},
    {"radicalRuleThickness", HB_OT_MATH_CONSTANT_RADICAL_RULE_THICKNESS, Fallback::Length, 0.04f},
    {"radicalExtraAscender", HB_OT_MATH_CONSTANT_RADICAL_EXTRA_ASCENDER, Fallback::Length, 0.04f},
    {"radicalKernBeforeDegree", HB_OT_MATH_CONSTANT_RADICAL_KERN_BEFORE_DEGREE, Fallback::Length, 0.05f},
    {"radicalKernAfterDegree", HB_OT_MATH_CONSTANT_RADICAL_KERN_AFTER_DEGREE, Fallback::Length, -0.1f},
    {"radicalDegreeBottomRaisePercent", HB_OT_MATH_CONSTANT_RADICAL_DEGREE_BOTTOM_RAISE_PERCENT, Fallback::Percent, 0.6f},
}};

// Checked at compile time. If the array had fewer initialisers than kMathConstantCount, the rows
// left over would be value-initialised with empty names and fail the first test. The second test
// ties the count to the enum's last enumerator, so an enumerator added without raising the count
// also fails.
constexpr bool every_constant_listed() {
  for (const auto& c : kConstants) {
    if (c.name.empty()) return false;
  }
  return static_cast<std::size_t>(MathConstant::RadicalDegreeBottomRaisePercent) + 1 ==
         kMathConstantCount;
}
static_assert(every_constant_listed());

// No bounds check: c must be one of the listed enumerators, and the static_assert keeps their
// count equal to the array length.
const ConstantInfo& info(MathConstant c) { return kConstants[static_cast<std::size_t>(c)]; }

// HarfBuzz hands out glyph tables a page at a time into the caller's storage; a page on the
// stack keeps lookups free of allocation. `fetch(start, &count, page)` returns the total;
// `visit(index, total, entry)` returns false to stop. Returns the total.
template <class Entry, class Fetch, class Visit>
unsigned int each_paged(Fetch fetch, Visit visit) {
  // Sixteen entries per call, so a longer table takes several fetches into the same stack page.
  constexpr unsigned int kPage = 16;
  std::array<Entry, kPage> page;
  for (unsigned int start = 0;; start += kPage) {
    unsigned int n = kPage;
    // n goes in as the room in the page and comes back as the number of entries written; total is
    // the full table length whatever start is. With 20 entries, the first call writes 16, the
    // second (start 16) writes 4, and 16 + 4 >= 20 ends the loop.
    const unsigned int total = fetch(start, &n, page.data());
    for (unsigned int i = 0; i < n; ++i) {
      if (!visit(start + i, total, page[i])) return total;
    }
    // A fetch that writes nothing also stops the loop, so an empty table (total 0) returns after a
    // single call instead of asking again.
    if (n == 0 || start + n >= total) return total;
  }
}

// The cast relies on KernCorner's values 0 to 3 following the same top-right, top-left,
// bottom-right, bottom-left order as hb_ot_math_kern_t.
hb_ot_math_kern_t hb_corner(KernCorner c) { return static_cast<hb_ot_math_kern_t>(c); }

}  // namespace

std::string_view constant_name(MathConstant c) { return info(c).name; }

// Only parse() calls this. hb_ is built from the member font_ and not from the moved-from
// parameter, which works because font_ is declared before hb_ in the class; reordering those
// members would hand HarfBuzz an empty FontData.
MathFont::MathFont(FontData font, text::CharMap cmap, float upem, bool has_constants)
    : font_(std::move(font)),
      hb_(font_),
      cmap_(std::move(cmap)),
      upem_(upem),
      has_constants_(has_constants) {
  // Values come back in font units; the scaling to points happens here.
  const int units = static_cast<int>(upem);
  // With the scale set to the em size on both axes, HarfBuzz returns unscaled font units, and each
  // method multiplies by scale(size) = size / upem. With upem 1000 at size 12, an advance of 500
  // units becomes 6 points.
  hb_font_set_scale(hb_.get(), units, units);
}

std::optional<MathFont> MathFont::parse(const FontData& font) {
  if (!font.data) return std::nullopt;
  const auto face = text::FaceTables::parse(*font.data, font.index);
  if (!face || !text::is_usable_face(*face)) return std::nullopt;
  // unitsPerEm is the 16-bit field at byte 18 of the head table.
  const float upem = static_cast<float>(text::read_u16(*face->table(text::tag("head")), 18));
  // The constants apply when the MATH table points at a MathConstants subtable; a table
  // that is present but does not parse reads as zeros.
  const auto math = face->table(text::tag("MATH"));
  // Byte 4 of the MATH header holds the offset of the MathConstants subtable; zero means the face
  // has no constants, so each one takes its fallback.
  const bool has_constants = math && text::read_u16(*math, 4) != 0;
  return MathFont(font, text::CharMap(*face), upem, has_constants);
}

std::optional<std::uint16_t> MathFont::glyph(char32_t c) const {
  // Glyph 0 (.notdef) counts as unmapped. Values above 0xFFFF cannot fit the 16-bit glyph id, so
  // they are rejected rather than truncated.
  const std::uint32_t g = cmap_.glyph(c);
  if (g == 0 || g > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(g);
}

float MathFont::advance(std::uint16_t glyph, float size) const {
  return static_cast<float>(hb_font_get_glyph_h_advance(hb_.get(), glyph)) * scale(size);
}

std::optional<GlyphBounds> MathFont::bounds(std::uint16_t glyph) const {
  hb_glyph_extents_t e{};
  if (!hb_font_get_glyph_extents(hb_.get(), glyph, &e)) return std::nullopt;
  // Zero-sized extents, as for a space glyph, count as having no outline, so callers see the same
  // nothing as for a failed lookup.
  if (e.width == 0 && e.height == 0) return std::nullopt;
  // HarfBuzz gives the top-left corner and a downward (negative) height.
  return GlyphBounds{e.x_bearing, e.y_bearing + e.height, e.x_bearing + e.width, e.y_bearing};
}

Path MathFont::outline(std::uint16_t glyph, float size, Point origin) const {
  return text::glyph_outline(hb_, glyph, size, origin);
}

// Percent constants come back as the stored integer (70 for 70 percent). Lengths come back in font
// units because of the scale set in the constructor.
std::optional<std::int32_t> MathFont::raw_constant(MathConstant c) const {
  if (!has_constants_) return std::nullopt;
  return hb_ot_math_get_constant(hb_.get(), info(c).hb);
}

float MathFont::constant(MathConstant c, float size) const {
  const ConstantInfo& ci = info(c);
  const auto raw = raw_constant(c);
  switch (ci.kind) {
    case Fallback::Percent:
      // A face without constants gets the table's fraction directly, for example 0.7 for
      // scriptPercentScaleDown.
      if (!raw) return ci.fallback;
      // The two scale-downs must shrink something; the degree raise may be 0.
      if (c != MathConstant::RadicalDegreeBottomRaisePercent && *raw <= 0) return ci.fallback;
      // A stored 70 becomes 0.7. A degree raise of 0 stays 0.
      return static_cast<float>(*raw) / 100.0f;
    case Fallback::DisplayHeight: {
      // A missing value counts as 0, so any result that is not positive takes the fallback. At
      // size 10, a face storing 0 gets 1.4 * 10 = 14 points.
      const float v = raw ? static_cast<float>(*raw) * scale(size) : 0.0f;
      return v > 0.0f ? v : ci.fallback * size;
    }
    case Fallback::Length:
      break;
  }
  // Only a missing value falls back here; a Length constant stored as 0 is returned as 0. At size
  // 10 without constants, axisHeight is 0.25 * 10 = 2.5 points.
  if (!raw) return ci.fallback * size;
  return static_cast<float>(*raw) * scale(size);
}

float MathFont::italic(std::uint16_t glyph, float size) const {
  // The italics correction in font units, scaled to points; HarfBuzz returns 0 for a glyph the
  // table does not list.
  return static_cast<float>(hb_ot_math_get_glyph_italics_correction(hb_.get(), glyph)) *
         scale(size);
}

float MathFont::top_accent(std::uint16_t glyph, float size) const {
  return static_cast<float>(hb_ot_math_get_glyph_top_accent_attachment(hb_.get(), glyph)) *
         scale(size);
}

std::size_t MathFont::kern_steps(std::uint16_t glyph, KernCorner corner,
                                 std::span<KernStep> out) const {
  // The raw font-unit steps are copied unscaled. The visitor stops once out is full, but the
  // returned count is still the whole table: with room for 2 and 5 steps, two are written and 5 is
  // returned.
  return each_paged<hb_ot_math_kern_entry_t>(
      [&](unsigned int start, unsigned int* n, hb_ot_math_kern_entry_t* page) {
        return hb_ot_math_get_glyph_kernings(hb_.get(), glyph, hb_corner(corner), start, n, page);
      },
      [&](unsigned int i, unsigned int, const hb_ot_math_kern_entry_t& e) {
        if (i >= out.size()) return false;
        out[i] = {e.max_correction_height, e.kern_value};
        return true;
      });
}

float MathFont::math_kern(std::uint16_t glyph, KernCorner corner, float height,
                          float size) const {
  // The heights come in increasing order; the last step carries no height and answers for
  // everything above the others.
  const float s = scale(size);
  // Stays 0 when the glyph has no kern at that corner, because the visitor is never called.
  float kern = 0.0f;
  each_paged<hb_ot_math_kern_entry_t>(
      [&](unsigned int start, unsigned int* n, hb_ot_math_kern_entry_t* page) {
        return hb_ot_math_get_glyph_kernings(hb_.get(), glyph, hb_corner(corner), start, n, page);
      },
      [&](unsigned int i, unsigned int total, const hb_ot_math_kern_entry_t& e) {
        // Steps whose scaled limit is at or below height are passed over, and the first step above
        // it supplies the kern. The last step always answers, whatever limit it carries. With
        // limits of 100 and 300 units at upem 1000 and size 10 (1 and 3 points), a height of 2
        // takes the second step and a height of 5 takes the third.
        if (i + 1 < total && static_cast<float>(e.max_correction_height) * s <= height) return true;
        kern = static_cast<float>(e.kern_value) * s;
        return false;
      });
  return kern;
}

std::size_t MathFont::vertical_variants(std::uint16_t glyph, std::span<GlyphVariant> out) const {
  return each_paged<hb_ot_math_glyph_variant_t>(
      [&](unsigned int start, unsigned int* n, hb_ot_math_glyph_variant_t* page) {
        // HB_DIRECTION_BTT requests the vertical variants. They are copied as they come, with
        // font-unit advances, and the list is cut off where out ends, as in kern_steps.
        return hb_ot_math_get_glyph_variants(hb_.get(), glyph, HB_DIRECTION_BTT, start, n, page);
      },
      [&](unsigned int i, unsigned int, const hb_ot_math_glyph_variant_t& v) {
        if (i >= out.size()) return false;
        out[i] = {static_cast<std::uint16_t>(v.glyph), v.advance};
        return true;
      });
}

std::uint16_t MathFont::vertical_variant(std::uint16_t glyph, float size, float target) const {
  const float s = scale(size);
  // Starting from the glyph itself means a glyph without variants is returned unchanged.
  hb_codepoint_t chosen = glyph;
  each_paged<hb_ot_math_glyph_variant_t>(
      [&](unsigned int start, unsigned int* n, hb_ot_math_glyph_variant_t* page) {
        return hb_ot_math_get_glyph_variants(hb_.get(), glyph, HB_DIRECTION_BTT, start, n, page);
      },
      [&](unsigned int, unsigned int, const hb_ot_math_glyph_variant_t& v) {
        // Each visited variant becomes the choice, and the walk goes on only while that variant is
        // shorter than the target. The result is the first variant that reaches the target, or the
        // last one when none does. With heights of 1000, 1500 and 2000 units at upem 1000 and size
        // 10, a target of 12 points picks the 1500-unit variant.
        chosen = v.glyph;
        return static_cast<float>(v.advance) * s < target;
      });
  return static_cast<std::uint16_t>(chosen);
}

std::size_t MathFont::vertical_assembly(std::uint16_t glyph, std::span<AssemblyPart> out,
                                        std::int32_t* italic) const {
  // Written by HarfBuzz on each fetch; stays 0 when the glyph has no assembly.
  hb_position_t ic = 0;
  const std::size_t total = each_paged<hb_ot_math_glyph_part_t>(
      [&](unsigned int start, unsigned int* n, hb_ot_math_glyph_part_t* page) {
        return hb_ot_math_get_glyph_assembly(hb_.get(), glyph, HB_DIRECTION_BTT, start, n, page,
                                             &ic);
      },
      [&](unsigned int i, unsigned int, const hb_ot_math_glyph_part_t& p) {
        if (i >= out.size()) return false;
        // Connector lengths and advances stay in font units; the flag bit becomes a plain extender
        // boolean.
        out[i] = {static_cast<std::uint16_t>(p.glyph), p.start_connector_length,
                  p.end_connector_length, p.full_advance,
                  (p.flags & HB_OT_MATH_GLYPH_PART_FLAG_EXTENDER) != 0};
        return true;
      });
  // italic may be null when the caller does not need the assembly's italics correction.
  if (italic != nullptr) *italic = ic;
  return total;
}

std::int32_t MathFont::min_connector_overlap() const {
  // The overlap for vertical assemblies, in font units, matching the direction the assembly and
  // variant lookups use.
  return hb_ot_math_get_min_connector_overlap(hb_.get(), HB_DIRECTION_BTT);
}

}  // namespace kx::math
