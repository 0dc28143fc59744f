// Math font access on the embedded faces: MATH constants and their fallbacks, italics
// corrections, cut-in kerns, vertical variants, and faces whose MATH table is absent or broken.
#include <gtest/gtest.h>

#include <memory>

#include "fonts/registry.hpp"
#include "korvax-math/font.hpp"
#include "korvax-text/sfnt.hpp"

namespace {

using kx::FontData;
using kx::math::KernCorner;
using kx::math::MathConstant;
using kx::math::MathFont;

MathFont parsed(const FontData& f) {
  auto m = MathFont::parse(f);
  EXPECT_TRUE(m);
  return std::move(*m);
}

FontData liberation() { return kx::fonts::resolve_from_host({}, false, false).font; }

// A copy of `font` whose MATH table's MathConstants offset is replaced.
FontData with_constants_offset(const FontData& font, std::uint16_t offset) {
  auto bytes = std::make_shared<kx::Bytes>(*font.data);
  const auto face = kx::text::FaceTables::parse(*bytes, 0);
  const auto math = face->table(kx::text::tag("MATH"));
  const std::size_t at = static_cast<std::size_t>(math->data() - bytes->data()) + 4;
  (*bytes)[at] = static_cast<std::uint8_t>(offset >> 8);
  (*bytes)[at + 1] = static_cast<std::uint8_t>(offset & 0xFF);
  return {bytes, 0};
}

float units(std::int32_t v, float size) { return static_cast<float>(v) * (size / 1000.0f); }

TEST(MathFont, ParseRefusesWhatIsNotAFace) {
  EXPECT_FALSE(MathFont::parse(FontData{}));
  const auto junk = std::make_shared<kx::Bytes>(kx::Bytes(64, 0x5A));
  EXPECT_FALSE(MathFont::parse(FontData{junk, 0}));
  EXPECT_FALSE(MathFont::parse(FontData{kx::fonts::stix_math_font().data, 3}));
}

TEST(MathFont, FaceWithoutMathTableTakesTheFallbacks) {
  const MathFont f = parsed(liberation());
  EXPECT_FALSE(f.has_math());
  EXPECT_EQ(f.units_per_em(), 2048.0f);
  struct Case {
    MathConstant c;
    float factor;  // times the size; the percentages as the fraction used
    bool percent;
  };
  const Case cases[] = {
      {MathConstant::ScriptPercentScaleDown, 0.7f, true},
      {MathConstant::ScriptScriptPercentScaleDown, 0.5f, true},
      {MathConstant::DisplayOperatorMinHeight, 1.4f, false},
      {MathConstant::AxisHeight, 0.25f, false},
      {MathConstant::SubscriptShiftDown, 0.15f, false},
      {MathConstant::SubscriptTopMax, 0.4f, false},
      {MathConstant::SubscriptBaselineDropMin, 0.05f, false},
      {MathConstant::SuperscriptShiftUp, 0.45f, false},
      {MathConstant::SuperscriptBottomMin, 0.125f, false},
      {MathConstant::SuperscriptBaselineDropMax, 0.3f, false},
      {MathConstant::SubSuperscriptGapMin, 0.2f, false},
      {MathConstant::SuperscriptBottomMaxWithSubscript, 0.35f, false},
      {MathConstant::SpaceAfterScript, 0.04f, false},
      {MathConstant::UpperLimitGapMin, 0.1f, false},
      {MathConstant::UpperLimitBaselineRiseMin, 0.15f, false},
      {MathConstant::LowerLimitGapMin, 0.1f, false},
      {MathConstant::LowerLimitBaselineDropMin, 0.3f, false},
      {MathConstant::FractionNumeratorShiftUp, 0.4f, false},
      {MathConstant::FractionDenominatorShiftDown, 0.4f, false},
      {MathConstant::FractionNumeratorGapMin, 0.04f, false},
      {MathConstant::FractionRuleThickness, 0.04f, false},
      {MathConstant::FractionDenominatorGapMin, 0.04f, false},
      {MathConstant::RadicalVerticalGap, 0.05f, false},
      {MathConstant::RadicalRuleThickness, 0.04f, false},
      {MathConstant::RadicalExtraAscender, 0.04f, false},
      {MathConstant::RadicalKernBeforeDegree, 0.05f, false},
      {MathConstant::RadicalKernAfterDegree, -0.1f, false},
      {MathConstant::RadicalDegreeBottomRaisePercent, 0.6f, true},
  };
  static_assert(std::size(cases) == kx::math::kMathConstantCount);
  // Multiples of the list size, never of the font's em.
  for (const float size : {4.0f, 10.0f, 12.5f, 100.0f}) {
    for (const auto& c : cases) {
      EXPECT_EQ(f.constant(c.c, size), c.percent ? c.factor : c.factor * size)
          << kx::math::constant_name(c.c) << " at " << size;
      EXPECT_FALSE(f.raw_constant(c.c));
    }
  }
  const auto x = f.glyph(U'x');
  ASSERT_TRUE(x);
  EXPECT_EQ(f.italic(*x, 10.0f), 0.0f);
  EXPECT_EQ(f.math_kern(*x, KernCorner::TopRight, 1.0f, 10.0f), 0.0f);
  const auto paren = f.glyph(U'(');
  EXPECT_EQ(f.vertical_variant(*paren, 10.0f, 100.0f), *paren);
}

TEST(MathFont, EmbeddedFacesScaleDownScripts) {
  struct Case {
    FontData font;
    float p, q;
  };
  const Case cases[] = {{kx::fonts::fira_math_font(), 0.72f, 0.58f},
                        {kx::fonts::stix_math_font(), 0.70f, 0.55f}};
  for (const auto& c : cases) {
    const MathFont f = parsed(c.font);
    EXPECT_TRUE(f.has_math());
    EXPECT_FLOAT_EQ(f.constant(MathConstant::ScriptPercentScaleDown, 10.0f), c.p);
    EXPECT_FLOAT_EQ(f.constant(MathConstant::ScriptScriptPercentScaleDown, 10.0f), c.q);
  }
  const MathFont fira = parsed(kx::fonts::fira_math_font());
  EXPECT_EQ(fira.constant(MathConstant::AxisHeight, 10.0f), units(280, 10.0f));
  EXPECT_EQ(fira.constant(MathConstant::DisplayOperatorMinHeight, 12.0f), units(1500, 12.0f));
  EXPECT_FLOAT_EQ(fira.constant(MathConstant::RadicalDegreeBottomRaisePercent, 10.0f), 0.64f);
}

TEST(MathFont, StixItalicsAndKernsScaleBySizeOverUnitsPerEm) {
  const MathFont f = parsed(kx::fonts::stix_math_font());
  const auto italic_f = f.glyph(0x1D453);  // MATHEMATICAL ITALIC SMALL F
  ASSERT_TRUE(italic_f);
  EXPECT_EQ(f.italic(*italic_f, 10.0f), units(20, 10.0f));
  // Bottom-right kern of f: heights 156 and 283, kerns -199, -148 and 16.
  struct Case {
    float height;  // points at 10 pt
    std::int32_t kern;
  };
  const Case cases[] = {
      {-5.0f, -199},  // below the first height: the first kern
      {1.5f, -199},
      {1.56f, -148},  // a height equal to a correction height takes the next kern
      {2.0f, -148},
      {2.83f, 16},
      {50.0f, 16},    // above every height: the last kern
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f.math_kern(*italic_f, KernCorner::BottomRight, c.height, 10.0f), units(c.kern, 10.0f))
        << "height " << c.height;
  }
  // No table for that corner.
  EXPECT_EQ(f.math_kern(*italic_f, KernCorner::TopLeft, 1.0f, 10.0f), 0.0f);
  std::array<kx::math::KernStep, 8> steps;
  ASSERT_EQ(f.kern_steps(*italic_f, KernCorner::BottomRight, steps), 3u);
  EXPECT_EQ(steps[0].height, 156);
  EXPECT_EQ(steps[2].kern, 16);
}

TEST(MathFont, VerticalVariants) {
  const MathFont f = parsed(kx::fonts::stix_math_font());
  const auto paren = f.glyph(U'(');
  ASSERT_TRUE(paren);
  std::array<kx::math::GlyphVariant, 32> vars;
  const std::size_t n = f.vertical_variants(*paren, vars);
  ASSERT_GE(n, 3u);
  ASSERT_LE(n, vars.size());
  // A target below the base glyph's own height gives the first variant, the base itself.
  EXPECT_EQ(vars[0].glyph, *paren);
  EXPECT_EQ(f.vertical_variant(*paren, 10.0f, 0.5f), *paren);
  EXPECT_EQ(f.vertical_variant(*paren, 10.0f, units(vars[0].advance, 10.0f)), *paren);
  // The first variant at least as tall as the target, else the largest.
  EXPECT_EQ(f.vertical_variant(*paren, 10.0f, units(vars[1].advance, 10.0f) + 0.01f), vars[2].glyph);
  EXPECT_EQ(f.vertical_variant(*paren, 10.0f, 1e6f), vars[n - 1].glyph);
  // Without a vertical construction, the glyph itself.
  const auto a = f.glyph(U'a');
  EXPECT_EQ(f.vertical_variant(*a, 10.0f, 100.0f), *a);
  EXPECT_EQ(f.vertical_variants(*a, vars), 0u);
}

TEST(MathFont, BrokenOrEmptyMathConstants) {
  // A MATH table without MathConstants: the fallbacks.
  const MathFont none = parsed(with_constants_offset(kx::fonts::stix_math_font(), 0));
  EXPECT_FALSE(none.has_math());
  EXPECT_EQ(none.constant(MathConstant::AxisHeight, 10.0f), 2.5f);
  // MathConstants that do not parse (they point past the table): every value reads 0, and
  // the scale-downs, which must shrink something, take their fallbacks.
  const MathFont broken = parsed(with_constants_offset(kx::fonts::stix_math_font(), 0xFFF0));
  EXPECT_TRUE(broken.has_math());
  EXPECT_EQ(broken.constant(MathConstant::AxisHeight, 10.0f), 0.0f);
  EXPECT_EQ(broken.constant(MathConstant::SuperscriptShiftUp, 10.0f), 0.0f);
  EXPECT_EQ(broken.constant(MathConstant::ScriptPercentScaleDown, 10.0f), 0.7f);
  EXPECT_EQ(broken.constant(MathConstant::DisplayOperatorMinHeight, 10.0f), 14.0f);
}

TEST(MathFont, GlyphLookupBoundsAndOutlines) {
  const MathFont f = parsed(kx::fonts::fira_math_font());
  EXPECT_FALSE(f.glyph(0x0378));  // unassigned
  const auto space = f.glyph(U' ');
  ASSERT_TRUE(space);
  EXPECT_FALSE(f.bounds(*space));
  EXPECT_TRUE(f.outline(*space, 10.0f, {}).empty());
  const auto x = f.glyph(U'x');
  const auto b = f.bounds(*x);
  ASSERT_TRUE(b);
  EXPECT_LT(b->x_min, b->x_max);
  EXPECT_LT(b->y_min, b->y_max);
  // Outlines are y down from the origin: the glyph's top is at origin y - y_max * s.
  const kx::Path p = f.outline(*x, 10.0f, {5.0, 20.0});
  ASSERT_FALSE(p.empty());
  EXPECT_TRUE(std::holds_alternative<kx::SegMove>(p.front()));
  EXPECT_TRUE(std::holds_alternative<kx::SegClose>(p.back()));
  double top = 1e9;
  for (const auto& seg : p) {
    if (const auto* l = std::get_if<kx::SegLine>(&seg)) top = std::min(top, l->p.y);
    if (const auto* m = std::get_if<kx::SegMove>(&seg)) top = std::min(top, m->p.y);
  }
  EXPECT_NEAR(top, 20.0 - units(b->y_max, 10.0f), 0.02);
}

}  // namespace
