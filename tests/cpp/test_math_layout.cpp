// The math box model: inter-atom spacing and binary-operator demotion, script sizes and the
// 4 pt floor, script and limit placement with cut-in kerns, glyph face selection under the
// "sans" and "stix" sets, runs, and the scene nodes a layout becomes.
#include <gtest/gtest.h>

#include <cmath>

#include "fonts/registry.hpp"
#include "korvax-math/engine.hpp"
#include "korvax-text/text.hpp"
#include "math_test_support.hpp"

namespace {

using kx::FontData;
using kx::math::AtomClass;
using kx::math::Engine;
using kx::math::Item;
using kx::math::Layout;
using kx::math::Limits;
using kx::math::MathStyle;

// A box with one filled rectangle whose top-left corner tells where the box was placed.
Layout box(float width, float ascent, float depth, float italic = 0.0f) {
  Layout l;
  l.width = width;
  l.ascent = ascent;
  l.depth = depth;
  l.italic = italic;
  // The rectangle is one unit tall whatever the extents. Ascent and depth come only from the
  // fields, and the path only marks the origin.
  l.draws.push_back(kx::math::FillDraw{kx::math::rect_path(0, 0, width, 1), std::nullopt});
  return l;
}

// One point wide at 18 pt, with ascent 1 and no depth.
Item atom(AtomClass cls, float width = 1.0f) {
  Item it;
  it.layout = box(width, 1.0f, 0.0f);
  it.cls = cls;
  return it;
}

// A space item has width but no draws, and is flagged so class spacing skips it.
Item space(float width) {
  Item it;
  it.layout.width = width;
  it.is_space = true;
  return it;
}

// At 18 pt one eighteenth of an em is one point.
constexpr float kSize = 18.0f;

// Each pair is checked at levels 0, 1 and 2, with level 2 expected to match level 1. Only the thin
// space before or after Op survives in scripts.
TEST(MathAssemble, InterAtomSpacingByClassAndLevel) {
  struct Case {
    AtomClass prev, next;
    float level0, level1;  // the gap in points at 18 pt
  };
  const Case cases[] = {
      {AtomClass::Ord, AtomClass::Op, 3, 3},      {AtomClass::Ord, AtomClass::Rel, 5, 0},
      {AtomClass::Ord, AtomClass::Ord, 0, 0},     {AtomClass::Ord, AtomClass::Inner, 3, 0},
      {AtomClass::Op, AtomClass::Op, 3, 3},       {AtomClass::Op, AtomClass::Rel, 5, 0},
      {AtomClass::Rel, AtomClass::Open, 5, 0},    {AtomClass::Rel, AtomClass::Rel, 0, 0},
      {AtomClass::Open, AtomClass::Op, 0, 0},     {AtomClass::Close, AtomClass::Op, 3, 3},
      {AtomClass::Close, AtomClass::Open, 0, 0},  {AtomClass::Punct, AtomClass::Ord, 3, 0},
      {AtomClass::Punct, AtomClass::Punct, 3, 0}, {AtomClass::Inner, AtomClass::Op, 3, 3},
      {AtomClass::Inner, AtomClass::Close, 0, 0}, {AtomClass::Inner, AtomClass::Inner, 3, 0},
  };
  for (const auto& c : cases) {
    for (const int level : {0, 1, 2}) {
      const Layout l = kx::math::assemble({atom(c.prev), atom(c.next)}, level, kSize);
      EXPECT_FLOAT_EQ(l.width, 2.0f + (level == 0 ? c.level0 : c.level1))
          << static_cast<int>(c.prev) << " " << static_cast<int>(c.next) << " level " << level;
      // The second atom's origin is the first atom's width of 1 plus the gap.
      EXPECT_FLOAT_EQ(origin(l.draws[1]).x, 1.0f + (level == 0 ? c.level0 : c.level1));
    }
  }
  // The em is the list's size.
  EXPECT_FLOAT_EQ(kx::math::assemble({atom(AtomClass::Ord), atom(AtomClass::Op)}, 0, 9.0f).width,
                  2.0f + 1.5f);
}

TEST(MathAssemble, BinaryOperatorsNeedTwoOperands) {
  using C = AtomClass;
  struct Case {
    std::vector<Item> items;
    int level;
    float width;  // every atom is 1 pt wide, at 18 pt
  };
  std::vector<Case> cases;
  // a - b: medium space on both sides at level 0, none in a script.
  cases.push_back({{atom(C::Ord), atom(C::Bin), atom(C::Ord)}, 0, 3 + 8});
  cases.push_back({{atom(C::Ord), atom(C::Bin), atom(C::Ord)}, 1, 3});
  // -b and a-: no operand on one side, so an ordinary atom.
  cases.push_back({{atom(C::Bin), atom(C::Ord)}, 0, 2});
  cases.push_back({{atom(C::Ord), atom(C::Bin)}, 0, 2});
  cases.push_back({{atom(C::Bin)}, 0, 1});
  // After an operator, relation, opening or punctuation; before a relation, closing or
  // punctuation.
  cases.push_back({{atom(C::Op), atom(C::Bin), atom(C::Ord)}, 0, 3 + 3});
  cases.push_back({{atom(C::Open), atom(C::Bin), atom(C::Ord)}, 0, 3});
  cases.push_back({{atom(C::Punct), atom(C::Bin), atom(C::Ord)}, 0, 3 + 3});
  // The Bin becomes Ord before the relation, so two thick spaces of 5 remain: 4 + 10.
  cases.push_back({{atom(C::Ord), atom(C::Bin), atom(C::Rel), atom(C::Ord)}, 0, 4 + 10});
  cases.push_back({{atom(C::Ord), atom(C::Bin), atom(C::Close)}, 0, 3});
  // a + + b: the second sees a binary operator before it, after the first kept its class.
  cases.push_back({{atom(C::Ord), atom(C::Bin), atom(C::Bin), atom(C::Ord)}, 0, 4 + 8});
  // Spacing items are skipped when looking for operands, but hide the class before them.
  cases.push_back({{atom(C::Ord), space(1), atom(C::Bin), atom(C::Ord)}, 0, 4 + 4});
  cases.push_back({{atom(C::Ord), space(1), atom(C::Rel), atom(C::Ord)}, 0, 4 + 5});
  // A trailing space is no operand, so the Bin is demoted and no gap is added.
  cases.push_back({{atom(C::Ord), atom(C::Bin), space(1)}, 0, 3});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_FLOAT_EQ(kx::math::assemble(std::move(cases[i].items), cases[i].level, kSize).width,
                    cases[i].width)
        << "case " << i;
  }
}

// An empty list gives zero width and no draws.
TEST(MathAssemble, ExtentsAndEndGlyphs) {
  EXPECT_EQ(kx::math::assemble({}, 0, 10.0f).width, 0.0f);
  EXPECT_TRUE(kx::math::assemble({}, 0, 10.0f).draws.empty());

  std::vector<Item> items;
  items.push_back(atom(AtomClass::Ord, 2.0f));
  items.back().layout.ascent = NAN;
  items.back().layout.leading = {true, 7, 10.0f};
  items.push_back(atom(AtomClass::Ord, 3.0f));
  items.back().layout.ascent = -4.0f;
  items.back().layout.depth = 2.5f;
  items.push_back(space(-0.5f));
  items.push_back(atom(AtomClass::Ord, 1.0f));
  items.back().layout.italic = 0.25f;
  items.back().layout.trailing = {true, 9, 10.0f};
  const Layout l = kx::math::assemble(std::move(items), 0, 10.0f);
  // The NaN ascent of the first atom and the −4 of the second both lose to the last atom's ascent
  // of 1.
  EXPECT_EQ(l.ascent, 1.0f);  // a NaN never wins; negative extents give way to 0
  EXPECT_EQ(l.depth, 2.5f);
  // 2 + 3 − 0.5 + 1 = 5.5. The space draws nothing, so the last atom is draws[2], at 2 + 3 − 0.5 =
  // 4.5.
  EXPECT_FLOAT_EQ(l.width, 5.5f);  // a negative space pulls back
  // Leading comes from the first item; trailing and italic come from the last.
  EXPECT_EQ(l.leading.glyph, 7);
  EXPECT_EQ(l.trailing.glyph, 9);
  EXPECT_EQ(l.italic, 0.25f);
  ASSERT_EQ(l.draws.size(), 3u);
  EXPECT_FLOAT_EQ(origin(l.draws[2]).x, 4.5f);
}

TEST(MathScripts, ScaleDownPerFontSetAndFourPointFloor) {
  struct Case {
    const char* name;
    Engine e;
    float p, q;
  };
  // p and q are the first- and second-level scale factors. The sans set scales 10 pt to 7.2 and
  // 5.8.
  Case cases[] = {{"sans", engine(font_set(false)), 0.72f, 0.58f},
                  {"stix", engine(font_set(true)), 0.70f, 0.55f},
                  {"no MATH table", fallback_engine(), 0.7f, 0.5f}};
  for (auto& c : cases) {
    const auto first = c.e.script_child(0, 10.0f);
    EXPECT_EQ(first.level, 1) << c.name;
    EXPECT_NEAR(first.size, 10.0f * c.p, 1e-5f) << c.name;
    const auto second = c.e.script_child(first.level, first.size);
    EXPECT_EQ(second.level, 2) << c.name;
    EXPECT_NEAR(second.size, 10.0f * c.q, 1e-5f) << c.name;
    const auto third = c.e.script_child(second.level, second.size);
    // The level stops at 2, and a further script keeps the second-level size.
    EXPECT_EQ(third.level, 2) << c.name;
    EXPECT_EQ(third.size, second.size) << c.name;
    // Never below 4 points, at any level.
    EXPECT_EQ(c.e.script_child(0, 5.0f).size, 4.0f) << c.name;
    EXPECT_EQ(c.e.script_child(1, 4.0f).size, 4.0f) << c.name;
    EXPECT_EQ(c.e.script_child(2, 3.0f).size, 4.0f) << c.name;
  }
  // The script glyph carries its size into the scene.
  const Engine sans = engine(font_set(false));
  const auto child = sans.script_child(0, 10.0f);
  const Layout two = sans.styled_glyph_box(U'2', MathStyle::Default, child.size);
  // The sans first script size, 10 × 0.72, reaches the glyph run.
  EXPECT_NEAR(run_of(two).size, 7.2f, 1e-5f);
}

TEST(MathScripts, BesidePlacementWithFallbackConstants) {
  const Engine e = fallback_engine();
  // At 10 pt: superscriptShiftUp 4.5, superscriptBottomMin 1.25, superscriptBaselineDropMax
  // 3, subscriptShiftDown 1.5, subscriptBaselineDropMin 0.5, subscriptTopMax 4,
  // subSuperscriptGapMin 2, superscriptBottomMaxWithSubscript 3.5, spaceAfterScript 0.4.
  {
    // The superscript shift is max(4.5, 7 − 3 = 4, 1.25 + 1 = 2.25) = 4.5. The width is 5 + 0.5
    // italic + 2 + 0.4 = 7.9, and the ascent 4.5 + 3 = 7.5.
    const Layout l = e.scripts_layout(box(5, 7, 1, 0.5f), box(2, 3, 1), std::nullopt, 10.0f);
    ASSERT_EQ(l.draws.size(), 2u);
    EXPECT_FLOAT_EQ(origin(l.draws[1]).x, 5.5f);  // after the italics correction
    EXPECT_FLOAT_EQ(origin(l.draws[1]).y, -4.5f);
    EXPECT_FLOAT_EQ(l.width, 5.0f + 2.5f + 0.4f);
    EXPECT_FLOAT_EQ(l.ascent, 7.5f);
    EXPECT_FLOAT_EQ(l.depth, 1.0f);
  }
  {
    // A tall subscript is pushed down by subscriptTopMax; no italics correction.
    const Layout l = e.scripts_layout(box(5, 7, 1, 0.5f), std::nullopt, box(2, 6, 1), 10.0f);
    EXPECT_FLOAT_EQ(origin(l.draws[1]).x, 5.0f);
    EXPECT_FLOAT_EQ(origin(l.draws[1]).y, 2.0f);
    EXPECT_FLOAT_EQ(l.width, 7.4f);
    EXPECT_FLOAT_EQ(l.ascent, 7.0f);
    EXPECT_FLOAT_EQ(l.depth, 3.0f);
  }
  {
    // Both, too close: the subscript moves down by the missing gap, then both move so the
    // superscript's bottom reaches superscriptBottomMaxWithSubscript.
    const Layout l = e.scripts_layout(box(5, 7, 1, 0.5f), box(2, 3, 2), box(2, 4, 0.5f), 10.0f);
    ASSERT_EQ(l.draws.size(), 3u);
    EXPECT_FLOAT_EQ(origin(l.draws[1]).y, -5.5f);
    EXPECT_FLOAT_EQ(origin(l.draws[1]).x, 5.5f);
    EXPECT_FLOAT_EQ(origin(l.draws[2]).y, 2.5f);
    EXPECT_FLOAT_EQ(origin(l.draws[2]).x, 5.0f);
    EXPECT_FLOAT_EQ(l.width, 7.9f);
    EXPECT_FLOAT_EQ(l.ascent, 8.5f);
    EXPECT_FLOAT_EQ(l.depth, 3.0f);
  }
  {
    // Both, far enough apart: the shifts stay.
    const Layout l = e.scripts_layout(box(5, 7, 1), box(2, 3, 1), box(2, 3, 0.5f), 10.0f);
    EXPECT_FLOAT_EQ(origin(l.draws[1]).y, -4.5f);
    EXPECT_FLOAT_EQ(origin(l.draws[2]).y, 1.5f);
  }
}

TEST(MathScripts, LimitsAboveAndBelow) {
  const Engine e = fallback_engine();
  // At 10 pt: upperLimitGapMin 1, upperLimitBaselineRiseMin 1.5, lowerLimitGapMin 1,
  // lowerLimitBaselineDropMin 3.
  const Layout l = e.limits_layout(box(10, 7, 2), box(4, 3, 1), box(14, 3, 1), 10.0f);
  ASSERT_EQ(l.draws.size(), 3u);
  EXPECT_FLOAT_EQ(l.width, 14.0f);
  EXPECT_FLOAT_EQ(origin(l.draws[0]).x, 2.0f);
  EXPECT_FLOAT_EQ(origin(l.draws[1]).x, 5.0f);
  EXPECT_FLOAT_EQ(origin(l.draws[1]).y, -9.0f);
  EXPECT_FLOAT_EQ(origin(l.draws[2]).x, 0.0f);
  EXPECT_FLOAT_EQ(origin(l.draws[2]).y, 6.0f);
  EXPECT_FLOAT_EQ(l.ascent, 12.0f);
  EXPECT_FLOAT_EQ(l.depth, 7.0f);
}

// Op with Default goes above only in display style, and Beside or Above override the class. Above
// keeps the base width of 10; beside gives 10 + 4 + 0.4 = 14.4.
TEST(MathScripts, PlacementModeByClassLimitsAndDisplay) {
  const Engine e = fallback_engine();
  struct Case {
    AtomClass cls;
    Limits limits;
    bool display;
    bool above;
  };
  const Case cases[] = {
      {AtomClass::Op, Limits::Default, true, true},   {AtomClass::Op, Limits::Default, false, false},
      {AtomClass::Op, Limits::Beside, true, false},   {AtomClass::Op, Limits::Above, false, true},
      {AtomClass::Ord, Limits::Default, true, false}, {AtomClass::Ord, Limits::Above, false, true},
      {AtomClass::Ord, Limits::Beside, true, false},
  };
  for (const auto& c : cases) {
    Item nucleus;
    nucleus.layout = box(10, 7, 2);
    nucleus.cls = c.cls;
    nucleus.limits = c.limits;
    const Item out = e.attach_scripts(std::move(nucleus), box(4, 3, 1), std::nullopt, c.display, 10.0f);
    EXPECT_FLOAT_EQ(out.layout.width, c.above ? 10.0f : 14.4f)
        << static_cast<int>(c.cls) << " " << static_cast<int>(c.limits) << " " << c.display;
    EXPECT_EQ(out.cls, c.cls);
    // The result keeps its class but its limits reset to Default.
    EXPECT_EQ(out.limits, Limits::Default);
  }
}

TEST(MathScripts, CutInKernsApplyToPrimaryMathGlyphsOnly) {
  const Engine e = engine(font_set(true));
  // The italic f in the stix math face.
  const Layout f = e.math_glyph_box(0x1D453, 10.0f);  // italic f: bottom-right kerns
  ASSERT_TRUE(f.leading.primary);
  const float w = f.width;
  // The third argument is the subscript. Its downward shift becomes the negative height, −shift,
  // at which the bottom-right kern is read.
  const Layout with = e.scripts_layout(Layout(f), std::nullopt, box(2, 1, 0), 10.0f);
  const float shift = origin(with.draws[1]).y;
  const float k = e.math().math_kern(f.trailing.glyph, kx::math::KernCorner::BottomRight, -shift, 10.0f);
  EXPECT_LT(k, 0.0f);
  EXPECT_FLOAT_EQ(origin(with.draws[1]).x, w + k);
  // The scripted box starts with the glyph but ends in a script: nothing to kern against.
  EXPECT_TRUE(with.leading.primary);
  EXPECT_FALSE(with.trailing.primary);
  // The italics correction is not added before a subscript, and the scripted box's own italic is
  // 0.
  EXPECT_EQ(with.italic, 0.0f);
  // With the trailing glyph marked non-primary, no kern applies and the subscript starts at the
  // advance.
  Layout plain = f;
  plain.trailing.primary = false;
  const Layout without = e.scripts_layout(std::move(plain), std::nullopt, box(2, 1, 0), 10.0f);
  EXPECT_FLOAT_EQ(origin(without.draws[1]).x, w);
}

TEST(MathGlyphs, FaceSelectionUnderSansAndStix) {
  const auto sans = font_set(false);
  const auto stix = font_set(true);
  auto sans_bold = sans;
  sans_bold.want_bold = true;
  auto sans_italic = sans;
  sans_italic.want_italic = true;
  struct Case {
    const char* what;
    const kx::fonts::MathFontSet* set;
    char32_t c;
    MathStyle style;
    FontData face;
    char32_t shown;
  };
  // shown is the code point put in the run. It differs from c where the set substitutes a styled
  // character, and the last case falls to the math face's .notdef.
  const Case cases[] = {
      {"stix letter", &stix, U'x', MathStyle::Default, stix.math, 0x1D465},
      {"stix h", &stix, U'h', MathStyle::Italic, stix.math, 0x210E},
      {"stix digit", &stix, U'2', MathStyle::Default, stix.math, U'2'},
      {"stix double-struck", &stix, U'R', MathStyle::DoubleStruck, stix.math, 0x211D},
      {"sans letter", &sans, U'x', MathStyle::Default, sans.italic, U'x'},
      {"sans roman", &sans, U'x', MathStyle::Roman, sans.regular, U'x'},
      {"sans roman, italic font", &sans_italic, U'x', MathStyle::Roman, sans.italic, U'x'},
      {"sans bold", &sans, U'x', MathStyle::Bold, sans.bold, U'x'},
      {"sans bold italic", &sans, U'x', MathStyle::BoldItalic, sans.bold_italic, U'x'},
      {"sans, bold font", &sans_bold, U'x', MathStyle::Default, sans.bold_italic, U'x'},
      {"sans Greek small", &sans, 0x03B1, MathStyle::Default, sans.italic, 0x03B1},
      {"sans Greek capital", &sans, 0x0393, MathStyle::Default, sans.regular, 0x0393},
      {"sans digit", &sans, U'2', MathStyle::Default, sans.regular, U'2'},
      {"sans bold digit", &sans, U'2', MathStyle::Bold, sans.bold, U'2'},
      {"sans body symbol", &sans, U'+', MathStyle::Default, sans.regular, U'+'},
      {"sans minus", &sans, 0x2212, MathStyle::Italic, sans.regular, 0x2212},
      {"sans other symbol", &sans, 0x2200, MathStyle::Default, sans.symbol, 0x2200},
      {"sans symbol only stix has", &sans, 0x2A04, MathStyle::Default, *sans.stix, 0x2A04},
      {"sans double-struck", &sans, U'R', MathStyle::DoubleStruck, sans.math, 0x211D},
      {"sans double-struck Greek", &sans, 0x03B1, MathStyle::DoubleStruck, sans.math, 0x03B1},
      {"sans double-struck symbol", &sans, 0x2200, MathStyle::DoubleStruck, sans.symbol, 0x2200},
      {"sans sans-serif digit", &sans, U'0', MathStyle::SansSerif, *sans.stix, 0x1D7E2},
      {"nothing has it", &sans, 0x0378, MathStyle::Default, sans.math, 0x0378},
  };
  for (const auto& c : cases) {
    const Engine e = engine(*c.set);
    const Layout l = e.styled_glyph_box(c.c, c.style, 10.0f);
    ASSERT_EQ(l.draws.size(), 1u) << c.what;
    const kx::GlyphRun& run = run_of(l);
    EXPECT_EQ(run.font.data, c.face.data) << c.what;
    EXPECT_EQ(kx::text::decode_utf8(run.text).front().cp, c.shown) << c.what;
    ASSERT_EQ(run.glyphs.size(), 1u);
    EXPECT_EQ(run.glyphs[0].advance, l.width) << c.what;
    // leading.primary is true exactly when the chosen face is the set's math face.
    EXPECT_EQ(l.leading.primary, c.face.data == c.set->math.data) << c.what;
  }
  // The .notdef box of the math face when no face covers the character.
  EXPECT_EQ(run_of(engine(sans).styled_glyph_box(0x0378, MathStyle::Default, 10.0f)).glyphs[0].glyph_id, 0);
}

TEST(MathGlyphs, MissingBodyFacesAreSkipped) {
  auto set = font_set(false);
  // An empty FontData counts as a missing face, so lookup moves on to the next face.
  set.italic = FontData{};
  const Engine e = engine(set);
  // No italic body face, and the symbol face has no Latin letters: the math italic x.
  const Layout x = e.styled_glyph_box(U'x', MathStyle::Default, 10.0f);
  EXPECT_EQ(run_of(x).font.data, set.math.data);
  EXPECT_EQ(kx::text::decode_utf8(run_of(x).text).front().cp, 0x1D465u);
  EXPECT_TRUE(x.leading.primary);
  // With the symbol face also gone, that symbol falls through to the math face.
  set.symbol = FontData{};
  const Layout forall = engine(set).styled_glyph_box(0x2200, MathStyle::Default, 10.0f);
  EXPECT_EQ(run_of(forall).font.data, set.math.data);
}

TEST(MathGlyphs, GlyphBoxMetrics) {
  const Engine e = engine(font_set(false));
  const auto& math = e.math();
  const Layout sigma = e.math_glyph_box(0x2211, 10.0f);
  const auto g = *math.glyph(0x2211);
  const auto b = *math.bounds(g);
  // Math face bounds are scaled by 1000 units per em here, the italic body face's by 2048.
  const float s = 10.0f / 1000.0f;
  EXPECT_EQ(sigma.width, math.advance(g, 10.0f));
  EXPECT_EQ(sigma.ascent, static_cast<float>(b.y_max) * s);
  // Depth is the ink below the baseline, clamped at zero for glyphs wholly above it.
  EXPECT_EQ(sigma.depth, std::max(-(static_cast<float>(b.y_min) * s), 0.0f));
  EXPECT_EQ(sigma.italic, math.italic(g, 10.0f));
  EXPECT_EQ(sigma.trailing.glyph, g);
  EXPECT_EQ(sigma.trailing.size, 10.0f);
  const kx::GlyphRun& run = run_of(sigma);
  EXPECT_EQ(run.text, "\xE2\x88\x91");
  EXPECT_EQ(run.glyphs[0].cluster, 0u);
  EXPECT_EQ(run.glyphs[0].x, 0.0f);
  EXPECT_EQ(run.size, 10.0f);
  // An empty glyph has no extent.
  const Layout sp = e.math_glyph_box(U' ', 10.0f);
  EXPECT_EQ(sp.ascent, 0.0f);
  EXPECT_EQ(sp.depth, 0.0f);
  EXPECT_GT(sp.width, 0.0f);
  // A slanted body glyph's italics correction is how far its ink passes its advance.
  const auto italic_face = kx::math::MathFont::parse(e.fonts().italic);
  const auto fg = *italic_face->glyph(U'f');
  const float reach = static_cast<float>(italic_face->bounds(fg)->x_max) * (10.0f / 2048.0f) -
                      italic_face->advance(fg, 10.0f);
  ASSERT_GT(reach, 0.0f);
  // The correction applies only when requested and when the ink passes the advance, as with f; o
  // gets none.
  EXPECT_EQ(e.plain_glyph_box(&*italic_face, U'f', true, 10.0f)->italic, reach);
  EXPECT_EQ(e.plain_glyph_box(&*italic_face, U'f', false, 10.0f)->italic, 0.0f);
  EXPECT_EQ(e.plain_glyph_box(&*italic_face, U'o', true, 10.0f)->italic, 0.0f);
  EXPECT_FALSE(e.plain_glyph_box(&*italic_face, U'f', true, 10.0f)->leading.primary);
  // A null face, or a character the face lacks, yields no box.
  EXPECT_FALSE(e.plain_glyph_box(nullptr, U'f', false, 10.0f));
  EXPECT_FALSE(e.plain_glyph_box(&math, 0x0378, false, 10.0f));
}

// upright_run gives one GlyphDraw per character in the regular face, each starting at the sum of
// the advances before it.
TEST(MathRuns, UprightTextAndShapedRuns) {
  const Engine e = engine(font_set(false));
  const Layout sin = e.upright_run(U"sin", 10.0f);
  ASSERT_EQ(sin.draws.size(), 3u);
  float x = 0.0f;
  for (const auto& d : sin.draws) {
    const auto& g = std::get<kx::math::GlyphDraw>(d);
    EXPECT_EQ(g.x, x);
    EXPECT_EQ(g.run.font.data, e.fonts().regular.data);  // upright body letters
    x += g.run.glyphs[0].advance;
  }
  EXPECT_FLOAT_EQ(sin.width, x);

  const auto vm = kx::text::font_vmetrics(e.fonts().regular, 10.0f).value();
  // An empty run still takes the regular face's vertical metrics, but is not primary.
  const auto empty = e.text_run("", 10.0f);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value().width, 0.0f);
  EXPECT_EQ(empty.value().ascent, vm.ascent);
  EXPECT_EQ(empty.value().depth, vm.descent);
  EXPECT_FALSE(empty.value().leading.primary);

  const std::vector<FontData> chain = {kx::fonts::stix_math_font()};
  // Text the primary face lacks is shaped from the chain. The width is the sum of all advances,
  // and the extents are the larger of the two faces' metrics.
  const auto mixed = e.shaped_text_layout(e.fonts().regular, chain, "a \xE2\xA8\x84 b", 10.0f);
  ASSERT_TRUE(mixed.ok());
  ASSERT_EQ(mixed.value().draws.size(), 3u);
  float total = 0.0f;
  for (const auto& d : mixed.value().draws) {
    for (const auto& g : std::get<kx::math::GlyphDraw>(d).run.glyphs) total += g.advance;
  }
  EXPECT_FLOAT_EQ(mixed.value().width, total);
  const auto stix_vm = kx::text::font_vmetrics(chain[0], 10.0f).value();
  EXPECT_EQ(mixed.value().ascent, std::max(vm.ascent, stix_vm.ascent));
  EXPECT_EQ(mixed.value().depth, std::max(vm.descent, stix_vm.descent));
}

TEST(MathDraws, PlaceAndPathHelpers) {
  // The arguments are opposite corners, not a size: the path visits (1,2), (3,2), (3,4), (1,4) and
  // closes.
  const kx::Path r = kx::math::rect_path(1, 2, 3, 4);
  const kx::Path want = {kx::SegMove{{1, 2}}, kx::SegLine{{3, 2}}, kx::SegLine{{3, 4}},
                         kx::SegLine{{1, 4}}, kx::SegClose{}};
  EXPECT_EQ(r, want);
  const kx::math::Vec2 pts[] = {{0, 0}, {1, 1}, {2, 0}};
  auto stroke = kx::math::stroke_poly(pts, 0.7f);
  const auto& s = std::get<kx::math::StrokeDraw>(stroke);
  EXPECT_EQ(s.width, 0.7f);
  EXPECT_FALSE(s.color);
  // Three points give a move and two lines with no close, and no colour.
  ASSERT_EQ(s.path.size(), 3u);  // open: no close

  std::vector<kx::math::Draw> draws;
  draws.push_back(kx::math::GlyphDraw{{}, 1.0f, 2.0f, std::nullopt});
  draws.push_back(kx::math::FillDraw{{kx::SegMove{{0, 0}}, kx::SegQuad{{1, 1}, {2, 2}},
                                      kx::SegCubic{{3, 3}, {4, 4}, {5, 5}}, kx::SegClose{}},
                                     std::nullopt});
  // place shifts every point, control points included. The quad end (2,2) becomes (12,1), and the
  // cubic end (5,5) becomes (15,4).
  kx::math::place(draws, 10.0f, -1.0f);
  EXPECT_EQ(origin(draws[0]).x, 11.0f);
  EXPECT_EQ(origin(draws[0]).y, 1.0f);
  const auto& fill = std::get<kx::math::FillDraw>(draws[1]).path;
  EXPECT_EQ(std::get<kx::SegQuad>(fill[1]).p2, (kx::Point{12.0, 1.0}));
  EXPECT_EQ(std::get<kx::SegCubic>(fill[2]).p3, (kx::Point{15.0, 4.0}));
}

// One node per draw, in order. A draw's own colour wins over the call colour.
TEST(MathDraws, SceneNodes) {
  const kx::Color call{1, 2, 3, 255};
  const kx::Color red{255, 0, 0, 255};
  Layout l;
  kx::GlyphRun run;
  run.text = "x";
  l.draws.push_back(kx::math::GlyphDraw{run, 0.1f, -2.0f, std::nullopt});
  l.draws.push_back(kx::math::GlyphDraw{run, 1.0f, 0.0f, red});
  l.draws.push_back(kx::math::FillDraw{kx::math::rect_path(0, 0, 1, 1), std::nullopt});
  const kx::math::Vec2 pts[] = {{0, 0}, {2, 0}};
  l.draws.push_back(kx::math::stroke_poly(pts, 0.5f));
  std::get<kx::math::StrokeDraw>(l.draws.back()).color = red;

  const double x = 10.1, y = 20.2;
  const auto nodes = kx::math::scene_nodes(std::move(l), x, y, call);
  ASSERT_EQ(nodes.size(), 4u);
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);

  const auto& t0 = std::get<kx::TextNode>(nodes[0].kind);
  ASSERT_EQ(t0.runs.size(), 1u);
  EXPECT_EQ(t0.runs[0].text, "x");
  // The origin is cast to float and the offset added in float, so 10.1f + 0.1f is compared rather
  // than the double sum.
  EXPECT_EQ(t0.x, static_cast<double>(fx + 0.1f));  // summed in single precision
  EXPECT_EQ(t0.y, static_cast<double>(fy - 2.0f));
  EXPECT_EQ(t0.color, call);
  EXPECT_EQ(std::get<kx::TextNode>(nodes[1].kind).color, red);

  const auto& fill = std::get<kx::PathNode>(nodes[2].kind);
  EXPECT_EQ(fill.fill, call);
  EXPECT_FALSE(fill.stroke);
  // Fills use the non-zero winding rule and no stroke. Strokes get round caps and joins, no dash
  // and no fill.
  EXPECT_EQ(fill.fill_rule, kx::WindingRule::NonZero);
  EXPECT_EQ(std::get<kx::SegMove>(fill.path[0]).p, (kx::Point{static_cast<double>(fx), static_cast<double>(fy)}));

  const auto& stroke = std::get<kx::PathNode>(nodes[3].kind);
  EXPECT_FALSE(stroke.fill);
  ASSERT_TRUE(stroke.stroke);
  EXPECT_EQ(stroke.stroke->color, red);
  EXPECT_EQ(stroke.stroke->width, 0.5);
  EXPECT_EQ(stroke.stroke->cap, kx::CapStyle::Round);
  EXPECT_EQ(stroke.stroke->join, kx::JoinStyle::Round);
  EXPECT_FALSE(stroke.stroke->dash);
  EXPECT_EQ(std::get<kx::SegLine>(stroke.path[1]).p, (kx::Point{static_cast<double>(fx) + 2.0, static_cast<double>(fy)}));
}

}  // namespace
