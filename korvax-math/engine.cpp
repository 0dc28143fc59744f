// Glyph selection, glyph boxes, script sizes and script placement over the engine's faces.
#include "korvax-math/engine.hpp"

#include <algorithm>
#include <string>

namespace kx::math {

namespace {

// Yields nothing when the font carries no data, else whatever MathFont::parse returns, which may
// itself be empty; callers therefore record absent and unparseable faces alike as missing.
std::optional<MathFont> parse_if_present(const FontData& font) {
  if (!font.data) return std::nullopt;
  return MathFont::parse(font);
}

}  // namespace

// Encodes one code point in one to four bytes chosen by its range. Example: U+00E9 is below 0x800,
// so it becomes 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | (0xE9 & 0x3F) = 0xA9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

namespace {

// Relies on the numeric order of MathStyle: values 0 to 4 are the body styles that body_italic
// handles, and 5 and above are the styled alphabets.
bool styled_alphabet(MathStyle style) { return static_cast<int>(style) >= 5; }

// Whether a body letter takes the italic body face under `style` (styles 0 to 4).
bool body_italic(MathStyle style, char32_t c, bool want_italic) {
  // Default and Italic defer to the per-letter rule, Roman follows the set's want_italic flag,
  // BoldItalic is always slanted, and every other style is upright.
  switch (style) {
    case MathStyle::Default:
    case MathStyle::Italic:
      return is_body_italic_letter(c);
    case MathStyle::Roman:
      return want_italic;
    case MathStyle::BoldItalic:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The glyph sits at the origin with the face's advance at `size`; the run's text is the shown
// character in UTF-8, which need not be the character the glyph was looked up by.
GlyphRun single_glyph_run(const MathFont& face, std::uint16_t glyph, char32_t shown, float size) {
  GlyphRun run;
  run.glyphs.push_back(PositionedGlyph{glyph, 0.0f, 0.0f, face.advance(glyph, size), 0});
  append_utf8(run.text, shown);
  run.font = face.font();
  run.size = size;
  return run;
}

Engine::Engine(MathFont math, std::optional<MathFont> stix, const fonts::MathFontSet& set)
    : math_(std::move(math)), stix_(std::move(stix)), set_(set) {
  // The order here must match the index that body() computes: bold adds 2 and italic adds 1.
  body_ = {parse_if_present(set.regular), parse_if_present(set.italic),
           parse_if_present(set.bold), parse_if_present(set.bold_italic)};
  symbol_ = parse_if_present(set.symbol);
}

// Only the math face is required; a secondary face that fails to parse leaves `stix` empty instead
// of failing the whole engine.
std::optional<Engine> Engine::from_set(const fonts::MathFontSet& set) {
  auto math = MathFont::parse(set.math);
  if (!math) return std::nullopt;
  std::optional<MathFont> stix;
  if (set.stix) stix = parse_if_present(*set.stix);
  return Engine(std::move(*math), std::move(stix), set);
}

const MathFont* Engine::body(bool bold, bool italic) const {
  // Example: bold with italic false gives index 2, the bold face; a missing face comes back as
  // null.
  const auto& f = body_[(bold ? 2 : 0) + (italic ? 1 : 0)];
  return f ? &*f : nullptr;
}

// Returns the set's raw font data whether or not that face parsed in the constructor.
const FontData& Engine::body_font(bool bold, bool italic) const {
  if (bold) return italic ? set_.bold_italic : set_.bold;
  return italic ? set_.italic : set_.regular;
}

ScriptChild Engine::script_child(int level, float size) const {
  const float p = math_.constant(MathConstant::ScriptPercentScaleDown, size);
  const float q = math_.constant(MathConstant::ScriptScriptPercentScaleDown, size);
  float child = size;
  if (level <= 0) {
    child = size * p;
  } else if (level == 1) {
    child = size * q / p;
  }
  return {std::min(level + 1, 2), std::max(child, kMinScriptSize)};
}

Layout Engine::glyph_box(const MathFont& face, std::uint16_t glyph, char32_t shown, float size,
                         float italic, bool primary) const {
  Layout l;
  // `s` converts font units to the requested size.
  const float s = size / face.units_per_em();
  GlyphRun run = single_glyph_run(face, glyph, shown, size);
  l.width = run.glyphs.front().advance;
  if (const auto b = face.bounds(glyph)) {
    // Ascent and depth are clamped at zero, so a glyph lying wholly below the baseline has no
    // ascent. A glyph without bounds keeps the Layout defaults.
    l.ascent = std::max(static_cast<float>(b->y_max) * s, 0.0f);
    l.depth = std::max(-(static_cast<float>(b->y_min) * s), 0.0f);
  }
  l.draws.reserve(1);
  l.draws.push_back(GlyphDraw{std::move(run), 0.0f, 0.0f, std::nullopt});
  l.italic = italic;
  // Both ends name the glyph so that kerning on either side can query it; `primary` marks glyphs
  // of the main math face.
  l.leading = l.trailing = GlyphRef{primary, glyph, size};
  return l;
}

Layout Engine::math_glyph_box(char32_t c, float size) const {
  const MathFont* face = &math_;
  std::uint16_t glyph = 0;  // .notdef of the math face when nothing covers the character
  // The secondary face is tried only when the math face lacks the character. `primary` is true
  // only for math-face glyphs, because kern() reads the math face's table by glyph id.
  if (const auto g = math_.glyph(c)) {
    glyph = *g;
  } else if (const MathFont* stix = this->stix()) {
    if (const auto sg = stix->glyph(c)) {
      face = stix;
      glyph = *sg;
    }
  }
  return glyph_box(*face, glyph, c, size, face->italic(glyph, size), face == &math_);
}

std::optional<Layout> Engine::plain_glyph_box(const MathFont* face, char32_t c, bool slanted,
                                              float size) const {
  if (face == nullptr) return std::nullopt;
  const auto g = face->glyph(c);
  if (!g) return std::nullopt;
  float italic = 0.0f;
  if (slanted) {
    // A slanted glyph leans past its advance by as much as its ink reaches beyond it.
    const auto b = face->bounds(*g);
    // Example: at size 10 with 1000 units per em, an x_max of 600 gives 6.0. Against an advance of
    // 5.5 that leaves an italic correction of 0.5; ink that stays within the advance gives 0.
    const float x_max = b ? static_cast<float>(b->x_max) * (size / face->units_per_em()) : 0.0f;
    italic = std::max(x_max - face->advance(*g, size), 0.0f);
  }
  return glyph_box(*face, *g, c, size, italic, false);
}

Layout Engine::styled_glyph_box(char32_t c, MathStyle style, float size) const {
  const char32_t styled = styled_char(style, c);
  // Under "stix" every character comes from the math face, styled.
  if (set_.stix_mode) return math_glyph_box(styled, size);
  const MathFont* symbol = symbol_ ? &*symbol_ : nullptr;
  // In styled alphabets, a character the style remaps always comes from the math face. Unmapped
  // body letters stay there too. Other characters try the symbol face first.
  if (styled_alphabet(style)) {
    if (styled != c) return math_glyph_box(styled, size);
    if (is_body_letter(c) || symbol == nullptr) return math_glyph_box(c, size);
    if (auto l = plain_glyph_box(symbol, c, false, size)) return std::move(*l);
    return math_glyph_box(c, size);
  }
  // Bold applies when the set asks for it or the style is Bold or BoldItalic.
  const bool bold = set_.want_bold || style == MathStyle::Bold || style == MathStyle::BoldItalic;
  if (is_body_letter(c)) {
    const bool italic = body_italic(style, c, set_.want_italic);
    // Letters fall back from the body face to the symbol face, then to the math face with the
    // styled character.
    if (auto l = plain_glyph_box(body(bold, italic), c, italic, size)) return std::move(*l);
    if (auto l = plain_glyph_box(symbol, c, false, size)) return std::move(*l);
    return math_glyph_box(styled, size);
  }
  if (is_body_digit(c) || is_body_symbol(c)) {
    // Digits and body symbols are never slanted, even under italic styles.
    if (auto l = plain_glyph_box(body(bold, false), c, false, size)) return std::move(*l);
    if (auto l = plain_glyph_box(symbol, c, false, size)) return std::move(*l);
    return math_glyph_box(styled, size);
  }
  if (auto l = plain_glyph_box(symbol, c, false, size)) return std::move(*l);
  return math_glyph_box(styled, size);
}

Layout Engine::upright_run(std::u32string_view text, float size) const {
  Hbuild hb(text.size());
  // Each character is chosen independently under Roman, so no kerning or spacing is added between
  // them.
  for (const char32_t c : text) hb.push(styled_glyph_box(c, MathStyle::Roman, size));
  return std::move(hb).finish();
}

float Engine::kern(const GlyphRef& g, KernCorner corner, float height) const {
  // Glyphs from faces other than the math face get no cut-in kern.
  if (!g.primary) return 0.0f;
  return math_.math_kern(g.glyph, corner, height, g.size);
}

Item Engine::attach_scripts(Item&& nucleus, std::optional<Layout>&& sup,
                            std::optional<Layout>&& sub, bool display, float size) const {
  // An explicit Above always stacks. An Op with default limits stacks only in display style.
  // Everything else sets its scripts beside the nucleus. The result's limits are reset to Default.
  bool limits = nucleus.limits == Limits::Above;
  if (nucleus.cls == AtomClass::Op && nucleus.limits == Limits::Default) limits = display;
  Item out;
  out.cls = nucleus.cls;
  out.limits = Limits::Default;
  out.layout = limits ? limits_layout(std::move(nucleus.layout), std::move(sup), std::move(sub), size)
                      : scripts_layout(std::move(nucleus.layout), std::move(sup), std::move(sub), size);
  return out;
}

Layout Engine::limits_layout(Layout&& nucleus, std::optional<Layout>&& sup,
                             std::optional<Layout>&& sub, float size) const {
  // The box is as wide as its widest part, and put centres each part in that width.
  float w = nucleus.width;
  if (sup) w = std::max(w, sup->width);
  if (sub) w = std::max(w, sub->width);
  Layout out;
  out.width = w;
  out.ascent = nucleus.ascent;
  out.depth = nucleus.depth;
  out.draws.reserve(nucleus.draws.size() + (sup ? sup->draws.size() : 0) +
                    (sub ? sub->draws.size() : 0));
  const auto put = [&](Layout& l, float y) {
    place(l.draws, (w - l.width) / 2.0f, y);
    for (Draw& d : l.draws) out.draws.push_back(std::move(d));
  };
  const float n_ascent = nucleus.ascent, n_depth = nucleus.depth;
  put(nucleus, 0.0f);
  if (sup) {
    // Negative y is upward, so the superscript is raised by the larger of a gap-based and a
    // rise-based shift. Example: nucleus ascent 7, gap 2 and superscript depth 1 give 10; a rise
    // of 3 gives 10.
    const float shift =
        std::max(n_ascent + math_.constant(MathConstant::UpperLimitGapMin, size) + sup->depth,
                 math_.constant(MathConstant::UpperLimitBaselineRiseMin, size) + n_ascent);
    put(*sup, -shift);
    out.ascent = std::max(n_ascent, shift + sup->ascent);
  }
  if (sub) {
    // The subscript drops by the larger of the two lower-limit rules, measured from the nucleus
    // depth.
    const float shift =
        std::max(n_depth + math_.constant(MathConstant::LowerLimitGapMin, size) + sub->ascent,
                 math_.constant(MathConstant::LowerLimitBaselineDropMin, size) + n_depth);
    put(*sub, shift);
    out.depth = std::max(n_depth, shift + sub->depth);
  }
  // The nucleus is centred, so neither end of the box is a glyph to kern against.
  return out;
}

Layout Engine::scripts_layout(Layout&& nucleus, std::optional<Layout>&& sup,
                              std::optional<Layout>&& sub, float size) const {
  const auto c = [&](MathConstant k) { return math_.constant(k, size); };
  const float w = nucleus.width;
  float sup_shift = 0.0f, sub_shift = 0.0f;
  if (sup) {
    // The superscript shift satisfies all three minimums at once by taking their largest.
    sup_shift = std::max({c(MathConstant::SuperscriptShiftUp),
                          nucleus.ascent - c(MathConstant::SuperscriptBaselineDropMax),
                          sup->depth + c(MathConstant::SuperscriptBottomMin)});
  }
  // Only a lone subscript uses SubscriptTopMax; with a superscript present, the gap rule below
  // governs instead.
  if (sub && !sup) {
    sub_shift = std::max({c(MathConstant::SubscriptShiftDown),
                          nucleus.depth + c(MathConstant::SubscriptBaselineDropMin),
                          sub->ascent - c(MathConstant::SubscriptTopMax)});
  } else if (sub) {
    sub_shift = std::max(c(MathConstant::SubscriptShiftDown),
                         nucleus.depth + c(MathConstant::SubscriptBaselineDropMin));
    const float gap_min = c(MathConstant::SubSuperscriptGapMin);
    // The gap is the superscript's bottom minus the subscript's top, both relative to the
    // baseline. Example: a shift of 4 with depth 1 puts the bottom at 3; ascent 2 with a drop of 1
    // puts the top at 1, so the gap is 2.
    const float gap = (sup_shift - sup->depth) - (sub->ascent - sub_shift);
    if (gap < gap_min) {
      sub_shift += gap_min - gap;
      // When the superscript's bottom sits below the allowed maximum, both scripts move up by the
      // difference, which keeps the gap unchanged.
      const float d = c(MathConstant::SuperscriptBottomMaxWithSubscript) - (sup_shift - sup->depth);
      if (d > 0.0f) {
        sup_shift += d;
        sub_shift -= d;
      }
    }
  }

  // The box starts with the nucleus but ends in its scripts: no italics correction and no
  // trailing glyph to kern against.
  Layout out;
  out.ascent = nucleus.ascent;
  out.depth = nucleus.depth;
  out.leading = nucleus.leading;
  out.draws.reserve(nucleus.draws.size() + (sup ? sup->draws.size() : 0) +
                    (sub ? sub->draws.size() : 0));
  for (Draw& d : nucleus.draws) out.draws.push_back(std::move(d));
  // The first script sets `right` directly, so a negative overhang from negative kerns is kept
  // rather than masked by the starting zero.
  float right = 0.0f;  // how far the scripts reach beyond the nucleus
  bool any = false;
  const auto put = [&](Layout& l, float x, float y) {
    place(l.draws, x, y);
    for (Draw& d : l.draws) out.draws.push_back(std::move(d));
    const float edge = x + l.width - w;
    right = any ? std::max(right, edge) : edge;
    any = true;
  };
  if (sup) {
    // Only the superscript receives the nucleus's italic correction; the subscript stays tucked
    // under a slanted nucleus. Both kerns are read at the script's shift height.
    const float x = w + nucleus.italic + kern(nucleus.trailing, KernCorner::TopRight, sup_shift) +
                    kern(sup->leading, KernCorner::BottomLeft, sup_shift);
    put(*sup, x, -sup_shift);
    out.ascent = std::max(out.ascent, sup_shift + sup->ascent);
    // The superscript adds depth only when its own depth exceeds its shift.
    out.depth = std::max(out.depth, sup->depth - sup_shift);
  }
  if (sub) {
    const float x = w + kern(nucleus.trailing, KernCorner::BottomRight, -sub_shift) +
                    kern(sub->leading, KernCorner::TopLeft, -sub_shift);
    put(*sub, x, sub_shift);
    out.ascent = std::max(out.ascent, sub->ascent - sub_shift);
    out.depth = std::max(out.depth, sub_shift + sub->depth);
  }
  // With no scripts, the width stays the nucleus width and no SpaceAfterScript is added.
  out.width = w + (any ? right : 0.0f) + (any ? c(MathConstant::SpaceAfterScript) : 0.0f);
  return out;
}

}  // namespace kx::math
