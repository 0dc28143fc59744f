// Math input and constructs: label splitting, colour arguments, the command reader and what
// each construct draws where (fractions, radicals, delimiters, operators, accents, matrices,
// colour), on the embedded faces and on a face without a MATH table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "korvax-math/input.hpp"
#include "korvax-text/text.hpp"
#include "math_test_support.hpp"

namespace {

using kx::math::Draw;
using kx::math::FillDraw;
using kx::math::GlyphDraw;
using kx::math::ReadState;
using kx::math::StrokeDraw;

constexpr float kSize = 20.0f;

// Builds a whole label through build_layout with the sans set, or the stix set when stix is true.
// A failed build records a test failure and returns an empty Layout, so the assertions after it
// still run instead of reading an error's value.
Layout layout(const std::string& label, bool stix = false) {
  auto l = kx::math::build_layout(font_set(stix), label, kSize);
  EXPECT_TRUE(l.ok());
  return l.ok() ? std::move(l.value()) : Layout{};
}

// The engine's layout of one math list, read at level 0 in text style.
Layout read(Engine& e, const std::u32string& text) {
  // read_list reads offsets 0 to text.size() of the segment started here, so begin_segment has to
  // come first.
  e.begin_segment(text);
  return e.read_list(0, text.size(), ReadState{kx::math::MathStyle::Default, 0, kSize, false});
}

// Concatenates the text of every GlyphDraw in draw order and skips fills and strokes. Expectations
// such as "x12" or "∑ni=1" therefore list glyphs in the order the engine emitted them, not their
// visual order.
std::string glyph_text(const Layout& l) {
  std::string out;
  for (const Draw& d : l.draws) {
    if (const auto* g = std::get_if<GlyphDraw>(&d)) out += g->run.text;
  }
  return out;
}

struct Box {
  // Starts inverted, so the first point sets both edges; a path with no points leaves width() and
  // height() at -2e300.
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
};

// Covers every end point and control point, so for curves the box can be larger than the ink.
// SegClose contributes nothing.
Box path_box(const kx::Path& p) {
  Box b;
  const auto add = [&](kx::Point q) {
    b.x0 = std::min(b.x0, q.x);
    b.y0 = std::min(b.y0, q.y);
    b.x1 = std::max(b.x1, q.x);
    b.y1 = std::max(b.y1, q.y);
  };
  for (const auto& seg : p) {
    std::visit([&](const auto& s) {
      using S = std::decay_t<decltype(s)>;
      if constexpr (std::is_same_v<S, kx::SegMove> || std::is_same_v<S, kx::SegLine>) add(s.p);
      else if constexpr (std::is_same_v<S, kx::SegQuad>) { add(s.p1); add(s.p2); }
      else if constexpr (std::is_same_v<S, kx::SegCubic>) { add(s.p1); add(s.p2); add(s.p3); }
    }, seg);
  }
  return b;
}

template <class D>
std::vector<const D*> all(const Layout& l) {
  std::vector<const D*> out;
  for (const Draw& d : l.draws) {
    if (const auto* x = std::get_if<D>(&d)) out.push_back(x);
  }
  return out;
}

// Each unescaped dollar toggles between plain and math, starting in plain text. Empty plain
// segments at either end are kept, so "$a$$b$" yields five segments.
TEST(MathInput, SplitSegments) {
  struct Case {
    std::string text;
    std::vector<std::pair<bool, std::string>> want;
  };
  const Case cases[] = {
      {"a$b$c", {{false, "a"}, {true, "b"}, {false, "c"}}},
      {"$x$", {{false, ""}, {true, "x"}, {false, ""}}},
      {"$a$$b$", {{false, ""}, {true, "a"}, {false, ""}, {true, "b"}, {false, ""}}},
      {"Cost: \\$5", {{false, "Cost: $5"}}},
      {"a$b", {{false, "a"}, {true, "b"}}},  // odd count: the rest is math
      {"\\\\$x$", {{false, "\\$x"}, {true, ""}}},  // the second backslash escapes
      {"x\\", {{false, "x\\"}}},
  };
  for (const Case& c : cases) {
    const auto segs = kx::math::split_segments(c.text);
    ASSERT_EQ(segs.size(), c.want.size()) << c.text;
    for (std::size_t i = 0; i < segs.size(); ++i) {
      EXPECT_EQ(segs[i].math, c.want[i].first) << c.text << " " << i;
      EXPECT_EQ(segs[i].text, c.want[i].second) << c.text << " " << i;
    }
  }
}

// Accepts 3, 4, 6 or 8 hex digits, ignoring case, surrounding spaces and one leading '#'. In the
// short forms each digit is doubled (1234 gives 0x11 0x22 0x33 0x44), and a missing alpha becomes
// 255.
TEST(MathInput, HexColours) {
  using kx::Color;
  struct Case {
    std::u32string text;
    std::optional<Color> want;
  };
  const Case cases[] = {
      {U"F00", Color{255, 0, 0, 255}},
      {U" #f00 ", Color{255, 0, 0, 255}},
      {U"1234", Color{0x11, 0x22, 0x33, 0x44}},
      {U"00ff80", Color{0, 255, 128, 255}},
      {U"00FF8040", Color{0, 255, 128, 64}},
      {U"F0", std::nullopt},
      {U"red", std::nullopt},
      {U"+F0", std::nullopt},
      {U"##F00", std::nullopt},
      {U"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(kx::math::parse_hex_color(c.text), c.want);
}

// With no math, the whole label is shaped as one plain run. An empty label has zero width but
// still takes the regular face's ascent and descent.
TEST(MathInput, PlainLabelIsOneShapedLayout) {
  const auto set = font_set(false);
  const Layout l = layout("Cost: \\$5");
  EXPECT_EQ(glyph_text(l), "Cost: $5");  // one plain segment with a literal dollar sign
  const Layout m = layout("a $x$ b");
  EXPECT_EQ(glyph_text(m), "a x b");
  const Layout e = layout("");
  EXPECT_EQ(e.width, 0.0f);
  const auto vm = kx::text::font_vmetrics(set.regular, kSize);
  ASSERT_TRUE(vm.ok());
  EXPECT_EQ(e.ascent, vm.value().ascent);
  EXPECT_EQ(e.depth, vm.value().descent);
}

TEST(MathInput, CharacterClassesAndSubstitutes) {
  const Layout l = layout("$a-b*c$");
  EXPECT_EQ(glyph_text(l), "a\u2212b\u2217c");
  // a - b spaces the minus as a binary operator; -b demotes it.
  const float ab = layout("$a-b$").width, mb = layout("$-b$").width;
  const float a = layout("$a$").width;
  // The only difference is the two medium spaces around the binary minus: 2 × 4/18 × 20 ≈ 8.889
  // units.
  EXPECT_NEAR(ab - mb - a, 2.0f * 4.0f / 18.0f * kSize, 1e-3f);
}

// Lists each command a math segment does not know, in order and with repeats, and ignores plain
// text. Where drawn is set, the unknown command is drawn as its name; "\\{" is reported as "{" yet
// drawn as a brace.
TEST(MathInput, UnknownCommands) {
  struct Case {
    std::string label;
    std::vector<std::string> names;
    std::string drawn;
  };
  const Case cases[] = {
      {"$\\sfrac{1}{2}$", {"sfrac"}, "sfrac12"},
      {"$\\sfrac \\sfrac$", {"sfrac", "sfrac"}, "sfracsfrac"},
      {"$\\{x\\}$", {"{", "}"}, "{x}"},
      {"$a\\\\b$", {"\\"}, "a\\b"},
      {"$\\alpha\\foo$ and $\\bar$", {"foo"}, ""},
      {"no math \\foo", {}, ""},
  };
  for (const Case& c : cases) {
    const auto names = kx::math::unknown_commands(font_set(false), c.label, kSize);
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(names.value(), c.names) << c.label;
    // An empty drawn string means the label's drawing is not checked.
    if (!c.drawn.empty()) {
      EXPECT_EQ(glyph_text(layout(c.label)), c.drawn) << c.label;
    }
  }
}

// Offsets into the segment: 0 is the backslash of alpha, 8 the backslash before ",", 11 the
// opening brace, 25 the '('. The name of alpha stops at the digit, so next is 6.
TEST(MathInput, ReaderPrimitives) {
  Engine e = engine(font_set(false));
  e.begin_segment(U"\\alpha2 \\, {a{b}c}d \\left( x \\right] \\Vert");
  const auto cmd = e.read_command(0, 100);
  EXPECT_EQ(cmd.name, U"alpha");
  EXPECT_EQ(cmd.next, 6u);
  const auto sp = e.read_command(8, 100);
  EXPECT_EQ(sp.name, U",");
  // The group's contents run from 12 up to the matching brace at 17, past the inner {b}, and next
  // is 18, just after it.
  const auto group = e.read_arg(10, 100);  // spaces skipped, nested braces counted
  EXPECT_EQ(group.start, 12u);
  EXPECT_EQ(group.end, 17u);
  EXPECT_EQ(group.next, 18u);
  EXPECT_EQ(e.read_arg(0, 100).end, 6u);  // a command is its name alone
  const auto left = e.read_delim(25, 100);
  EXPECT_EQ(left.delim, U'(');
  const auto right = e.read_until_right(left.next, 100);
  EXPECT_EQ(right.right, U']');
  // \Vert reads as the double vertical bar code point.
  EXPECT_EQ(e.read_delim(right.next, 100).delim, U'\u2016');
  EXPECT_EQ(e.read_arg(5, 5).next, 5u);  // nothing left: an empty argument
}

// The rule is the fraction's width minus its two 0.03 insets, (0.24 − 0.06) × the script size,
// where 0.24 is the fraction padding with empty parts.
TEST(MathInput, ScriptIsTheCommandTokenAlone) {
  // x^\frac{1}{2}: a fraction with empty parts (a bare short rule) and two ordinary groups.
  const Layout l = layout("$x^\\frac{1}{2}$");
  EXPECT_EQ(glyph_text(l), "x12");
  const auto rules = all<FillDraw>(l);
  ASSERT_EQ(rules.size(), 1u);
  const Engine e = engine(font_set(false));
  const float child = e.script_child(0, kSize).size;
  EXPECT_NEAR(path_box(rules[0]->path).width(), 0.18f * child, 1e-3f);
}

TEST(MathInput, NestingIsBounded) {
  // 10,000 unclosed openers of each kind must fail with kTooDeep as a Value error rather than
  // recurse without limit. Fifty nested braces must still lay out.
  for (const std::string open : {"{", "\\frac{", "\\sqrt{", "\\left(", "x^{"}) {
    std::string deep = "$";
    for (int i = 0; i < 10000; ++i) deep += open;
    const auto l = kx::math::build_layout(font_set(false), deep + "$", kSize);
    ASSERT_FALSE(l.ok()) << open;
    EXPECT_EQ(l.error().message, kx::math::kTooDeep);
    EXPECT_EQ(l.error().kind, kx::Error::Kind::Value);
  }
  std::string ok = "$";
  for (int i = 0; i < 50; ++i) ok += "{";
  EXPECT_TRUE(kx::math::build_layout(font_set(false), ok + "x$", kSize).ok());
}

// The rule is inset 0.03 of the size at each end, 0.6 units at 20 pt.
TEST(MathConstructs, FractionWidthRuleAndKin) {
  const Layout f = layout("$\\frac{a}{b}$");
  const auto rules = all<FillDraw>(f);
  ASSERT_EQ(rules.size(), 1u);
  const Box r = path_box(rules[0]->path);
  EXPECT_NEAR(r.x0, 0.03 * kSize, 1e-4);
  EXPECT_NEAR(r.x1, f.width - 0.03 * kSize, 1e-4);
  // Width: the wider part (read at script size) plus 0.24 of the size.
  Engine e2 = engine(font_set(false));
  // Level 1 at the first script size, the state the fraction reads its numerator and denominator
  // in.
  const ReadState cs{kx::math::MathStyle::Default, 1, e2.script_child(0, kSize).size, false};
  e2.begin_segment(U"a");
  const float wa = e2.read_list(0, 1, cs).width;
  e2.begin_segment(U"b");
  const float wb = e2.read_list(0, 1, cs).width;
  EXPECT_NEAR(f.width, std::max(wa, wb) + 0.24f * kSize, 1e-4f);
  // dfrac and tfrac are expected to give exactly the metrics and draw count of frac here.
  for (const char* kin : {"$\\dfrac{a}{b}$", "$\\tfrac{a}{b}$"}) {
    const Layout k = layout(kin);
    EXPECT_EQ(k.width, f.width);
    EXPECT_EQ(k.ascent, f.ascent);
    EXPECT_EQ(k.depth, f.depth);
    EXPECT_EQ(k.draws.size(), f.draws.size());
  }
}

// With no MATH table, the rule is 0.04 × 20 = 0.8 thick and centred at y = −5. Negative y is above
// the baseline.
TEST(MathConstructs, FractionRuleWithoutMathTable) {
  Engine e = fallback_engine();
  const Layout f = read(e, U"\\frac{a}{b}");
  const auto rules = all<FillDraw>(f);
  ASSERT_EQ(rules.size(), 1u);
  const Box r = path_box(rules[0]->path);
  EXPECT_NEAR(r.height(), 0.04 * kSize, 1e-4);
  EXPECT_NEAR((r.y0 + r.y1) / 2.0, -0.25 * kSize, 1e-4);
}

// In text style, the scripts sit beside the sign, and the sign stays a glyph run at x 0. The
// superscript n is emitted before the subscript.
TEST(MathConstructs, LargeOperatorLimits) {
  Engine e = engine(font_set(false));
  const Layout sum = read(e, U"\\sum");
  const Layout text_style = read(e, U"\\sum_{i=1}^n");
  // Beside: the scripts start right of the sign; the sign stays a glyph run.
  EXPECT_GT(text_style.width, sum.width);
  EXPECT_EQ(glyph_text(text_style), "\u2211ni=1");
  const auto first = std::get_if<GlyphDraw>(&text_style.draws.front());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->x, 0.0f);

  // In display style, the sign becomes one filled outline. The upper limit's baseline lies above
  // half the ascent, and the lower limit's below the baseline.
  const Layout display = read(e, U"\\displaystyle\\sum_{i=1}^n");
  // Above and below: the sign is the display variant, a filled outline without text, and the
  // limits are centred over it, one above the axis and one below the baseline.
  const auto fills = all<FillDraw>(display);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(glyph_text(display), "ni=1");
  const auto glyphs = all<GlyphDraw>(display);
  float n_y = 0, i_y = 0;
  for (const auto* g : glyphs) {
    if (g->run.text == "n") n_y = g->y;
    if (g->run.text == "i") i_y = g->y;
  }
  EXPECT_LT(n_y, -display.ascent / 2.0f);
  EXPECT_GT(i_y, 0.0f);
  EXPECT_GT(display.ascent, sum.ascent);

  // Integrals keep their scripts beside even in display style.
  const Layout integral = read(e, U"\\displaystyle\\int_0^1");
  const Layout integral_sign = read(e, U"\\displaystyle\\int");
  float zero_x = 0.0f;
  for (const auto* g : all<GlyphDraw>(integral)) {
    if (g->run.text == "0") zero_x = g->x;
  }
  // The subscript 0 starts at or right of the sign's width, with half a unit of tolerance.
  EXPECT_GE(zero_x, integral_sign.width - 0.5f);
}

// \right. draws nothing: only the parenthesis and x appear, with x 0.05 × 20 = 1 unit after the
// parenthesis advance.
TEST(MathConstructs, LeftWithEmptyRight) {
  Engine e = engine(font_set(false));
  const Layout l = read(e, U"\\left( x \\right.");
  const Layout x = read(e, U"x");
  const auto glyphs = all<GlyphDraw>(l);
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_EQ(glyphs[0]->run.text, "(");
  const float paren = glyphs[0]->run.glyphs.front().advance;
  EXPECT_NEAR(glyphs[1]->x, paren + 0.05f * kSize, 1e-4f);
  EXPECT_NEAR(l.width, paren + 0.05f * kSize + x.width, 1e-4f);
}

TEST(MathConstructs, DelimitersGrowWithContent) {
  // A short body keeps the base glyph; a tall one a larger variant or an assembly, each at
  // least as tall as the body around the axis.
  for (const bool stix : {false, true}) {
    Engine e = engine(font_set(stix));
    const Layout small = read(e, U"\\left( x \\right)");
    EXPECT_EQ(all<GlyphDraw>(small).size(), 3u);
    std::u32string tall = U"\\left[\\begin{matrix}";
    for (int i = 0; i < 12; ++i) tall += U"a\\\\";
    tall += U"\\end{matrix}\\right]";
    const Layout big = read(e, tall);
    const auto fills = all<FillDraw>(big);
    ASSERT_GE(fills.size(), 2u) << stix;
    Box ink;
    for (const auto* f : fills) {
      const Box b = path_box(f->path);
      ink.y0 = std::min(ink.y0, b.y0);
      ink.y1 = std::max(ink.y1, b.y1);
    }
    EXPECT_GT(ink.height(), 0.95 * (big.ascent + big.depth)) << stix;
  }
}

// On the face without a MATH table, fills[0] is the sign and fills[1] the overbar rule. The sign
// must start within [0, 4) units, and the rule must end at the layout's right edge, 0.8 units
// thick.
TEST(MathConstructs, RadicalSignStartsAtZero) {
  Engine e = fallback_engine();
  // Without degree, and with an empty degree whose kerns add up to less than nothing.
  for (const std::u32string text : {U"\\sqrt{x}", U"\\sqrt[]{x}"}) {
    const Layout r = read(e, text);
    const auto fills = all<FillDraw>(r);
    ASSERT_EQ(fills.size(), 2u);
    const Box rule = path_box(fills[1]->path);
    const Box sign = path_box(fills[0]->path);
    EXPECT_GE(sign.x0, -1e-3);
    EXPECT_LT(sign.x0, 0.2 * kSize);
    // The rule starts one sign advance from x 0 and covers the radicand.
    EXPECT_NEAR(rule.x1, r.width, 1e-3);
    EXPECT_NEAR(rule.height(), 0.04 * kSize, 1e-4);
  }
  Engine f = engine(font_set(false));
  const Layout with_degree = read(f, U"\\sqrt[3]{x}");
  const Layout plain = read(f, U"\\sqrt{x}");
  EXPECT_GT(with_degree.width, plain.width);
  // The radicand is emitted before the degree, and the degree widens the layout.
  EXPECT_EQ(glyph_text(with_degree), "x3");
}

// Accents over an empty base. The stroke span is compared for near equality with min_width × 20,
// so \hat spans 6 units, \acute 3.36 and \bar 8.
TEST(MathConstructs, AccentMarks) {
  Engine e = engine(font_set(false));
  struct Case {
    std::u32string cmd;
    float min_width;
  };
  const Case cases[] = {{U"\\hat", 0.3f}, {U"\\check", 0.3f}, {U"\\tilde", 0.3f},
                        {U"\\acute", 0.3f * 0.56f}, {U"\\breve", 0.3f}, {U"\\bar", 0.4f},
                        {U"\\vec", 0.4f}, {U"\\widehat", 0.4f}, {U"\\overline", 0.4f},
                        {U"\\widetilde", 0.4f}};
  for (const Case& c : cases) {
    const Layout l = read(e, c.cmd + U"{}");
    const auto strokes = all<StrokeDraw>(l);
    ASSERT_FALSE(strokes.empty());
    Box b;
    for (const auto* s : strokes) {
      const Box sb = path_box(s->path);
      b.x0 = std::min(b.x0, sb.x0);
      b.x1 = std::max(b.x1, sb.x1);
      b.y0 = std::min(b.y0, sb.y0);
      // Stroke width is 0.055 × size with a floor of 0.7, giving 1.1 at 20 pt.
      EXPECT_EQ(s->width, std::max(0.055f * kSize, 0.7f));
    }
    EXPECT_NEAR(b.width(), c.min_width * kSize, 1e-3) << std::string(c.cmd.begin(), c.cmd.end());
    // Every accent here gives an ascent of 0.21 × 20 = 4.2.
    EXPECT_NEAR(l.ascent, 0.21f * kSize, 1e-4f);
  }
  // Dots are fills, not strokes: two for \ddot and one for \dot.
  const Layout dots = read(e, U"\\ddot{x}");
  EXPECT_EQ(all<FillDraw>(dots).size(), 2u);
  EXPECT_EQ(all<FillDraw>(read(e, U"\\dot{x}")).size(), 1u);
}

// The axis height comes from the MATH table at 20 pt. A single cell is centred on it, and the
// layout adds 0.32 × 20 = 6.4 units of padding to the cell width.
TEST(MathConstructs, Environments) {
  Engine e = engine(font_set(false));
  const float axis = e.math().constant(kx::math::MathConstant::AxisHeight, kSize);
  // One cell: centred on the axis, and an unknown name draws no delimiters.
  const Layout one = read(e, U"\\begin{foo}x\\end{foo}");
  const Layout x = read(e, U"x");
  ASSERT_EQ(one.draws.size(), 1u);
  const float h = x.ascent + x.depth;
  EXPECT_NEAR(one.ascent, axis + h / 2.0f, 1e-4f);
  // Depth is the half-height below the axis, clamped at zero when the axis is higher than that
  // half.
  EXPECT_EQ(one.depth, std::max(h / 2.0f - axis, 0.0f));
  // The cell's top sits at −(axis + h/2), and its baseline lies x.ascent below that.
  EXPECT_NEAR(std::get<GlyphDraw>(one.draws[0]).y, -axis - h / 2.0f + x.ascent, 1e-4f);
  EXPECT_NEAR(one.width, x.width + 0.32f * kSize, 1e-4f);

  // A trailing row break adds no row: two rows of two cells between two parentheses.
  const Layout p = read(e, U"\\begin{pmatrix}1&2\\\\3&4\\\\\\end{pmatrix}");
  EXPECT_EQ(glyph_text(p), "1234");
  EXPECT_EQ(all<FillDraw>(p).size(), 2u);  // parentheses of two rows: larger variants
  std::vector<float> baselines;
  for (const auto* g : all<GlyphDraw>(p)) {
    if (g->run.text != "(" && g->run.text != ")") baselines.push_back(g->y);
  }
  std::sort(baselines.begin(), baselines.end());
  baselines.erase(std::unique(baselines.begin(), baselines.end()), baselines.end());
  EXPECT_EQ(baselines.size(), 2u);

  // An escaped ampersand is not a separator; nested environments count.
  EXPECT_EQ(glyph_text(read(e, U"\\begin{matrix}a\\&b\\end{matrix}")), "a&b");
  EXPECT_EQ(glyph_text(read(e, U"\\begin{matrix}\\begin{matrix}a&b\\end{matrix}&c\\end{matrix}")),
            "abc");
  struct Delims {
    std::u32string name;
    std::string text;
  };
  const Delims delims[] = {{U"cases", "{x"}, {U"bmatrix", "[x]"}, {U"Bmatrix", "{x}"},
                           {U"vmatrix", "|x|"}, {U"Vmatrix", "\u2016x\u2016"}, {U"matrix", "x"}};
  for (const Delims& d : delims) {
    EXPECT_EQ(glyph_text(read(e, U"\\begin{" + d.name + U"}x\\end{" + d.name + U"}")), d.text);
  }
  // Cases are left-aligned; matrices centre their cells.
  const Layout cases = read(e, U"\\begin{cases}x\\\\xxx\\end{cases}");
  const Layout mat = read(e, U"\\begin{matrix}x\\\\xxx\\end{matrix}");
  // Collects the x of each "x" glyph that begins a row: the first one, and any at or left of the
  // previous one. This relies on cells being drawn row by row from left to right.
  const auto row_starts = [](const Layout& l) {
    std::vector<float> xs;
    for (const auto* g : all<GlyphDraw>(l)) {
      if (g->run.text == "x" && (xs.empty() || g->x <= xs.back())) xs.push_back(g->x);
    }
    return xs;
  };
  const auto c_x = row_starts(cases), m_x = row_starts(mat);
  ASSERT_EQ(c_x.size(), 2u);
  ASSERT_EQ(m_x.size(), 2u);
  // Cases rows start at the same x. In the matrix, the single-x row is centred right of the
  // three-x row's start.
  EXPECT_EQ(c_x[0], c_x[1]);
  EXPECT_GT(m_x[0], m_x[1]);
}

// The inner colour overrides the outer one for its own content only.
TEST(MathConstructs, Colour) {
  const Layout l = layout("$\\textcolor{00F}{a \\textcolor{F00}{b}}$");
  const auto glyphs = all<GlyphDraw>(l);
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_EQ(glyphs[0]->color, (kx::Color{0, 0, 255, 255}));
  EXPECT_EQ(glyphs[1]->color, (kx::Color{255, 0, 0, 255}));
  // A colour that fails to parse leaves the glyph uncoloured, but its content is still drawn.
  const Layout bad = layout("$\\textcolor{F0}{a}$");
  EXPECT_FALSE(all<GlyphDraw>(bad)[0]->color);
  EXPECT_EQ(glyph_text(bad), "a");

  Engine e = engine(font_set(false));
  const Layout body = read(e, U"x");
  const Layout box = read(e, U"\\colorbox{FF0}{x}");
  // The background fill comes first, so it lies under the body. It extends 0.1 × 20 = 2 units past
  // the body on each side, yet the layout keeps the body's width and ascent, and the glyph stays
  // uncoloured.
  ASSERT_EQ(box.draws.size(), 2u);
  const auto* fill = std::get_if<FillDraw>(&box.draws[0]);
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->color, (kx::Color{255, 255, 0, 255}));
  const Box b = path_box(fill->path);
  EXPECT_NEAR(b.x0, -0.1 * kSize, 1e-4);
  EXPECT_NEAR(b.x1, body.width + 0.1 * kSize, 1e-4);
  EXPECT_NEAR(b.y0, -(body.ascent + 0.1 * kSize), 1e-4);
  EXPECT_EQ(box.width, body.width);
  EXPECT_EQ(box.ascent, body.ascent);
  EXPECT_FALSE(std::get<GlyphDraw>(box.draws[1]).color);
}

}  // namespace
