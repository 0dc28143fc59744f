// The math engine: the faces of one math call, parsed once, and the layout operations that
// need them: glyph selection and glyph boxes, runs, script sizes and script placement.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "fonts/registry.hpp"
#include "korvax-core/result.hpp"
#include "korvax-math/font.hpp"
#include "korvax-math/layout.hpp"
#include "korvax-math/tables.hpp"

namespace kx::math {

struct ScriptChild {
  int level = 0;  // 0 text, 1 script, 2 script-script
  float size = 0.0f;
};

// No script is set smaller than this many points.
inline constexpr float kMinScriptSize = 4.0f;

class Engine {
 public:
  // Parses every face of the set once. `math` is the set's math face already parsed; `stix`
  // the secondary math face (under the "sans" set). Body and symbol faces that are absent or
  // do not parse are recorded as missing.
  Engine(MathFont math, std::optional<MathFont> stix, const fonts::MathFontSet& set);
  // Nothing when the set's math face does not parse.
  static std::optional<Engine> from_set(const fonts::MathFontSet& set);

  const MathFont& math() const { return math_; }
  const MathFont* stix() const { return stix_ ? &*stix_ : nullptr; }
  const fonts::MathFontSet& fonts() const { return set_; }

  // The level and size of the scripts (and fraction parts) of a list.
  ScriptChild script_child(int level, float size) const;

  // One glyph each; see the face selection rules in engine.cpp.
  Layout styled_glyph_box(char32_t c, MathStyle style, float size) const;
  Layout math_glyph_box(char32_t c, float size) const;
  // None when the face is missing or lacks the character.
  std::optional<Layout> plain_glyph_box(const MathFont* face, char32_t c, bool slanted,
                                        float size) const;

  // Characters side by side in style Roman, without spacing.
  Layout upright_run(std::u32string_view text, float size) const;
  // `\text`: shaped in the body face the call's font selector names, without fallback.
  Result<Layout> text_run(std::string_view text, float size) const;
  // A plain segment: shaped over `primary` and the fallback chain.
  Result<Layout> shaped_text_layout(const FontData& primary, std::span<const FontData> fallback,
                                    std::string_view text, float size) const;
  // The body face (regular, italic, bold or bold italic) as FontData.
  const FontData& body_font(bool bold, bool italic) const;

  // Attaches scripts to a nucleus of a list at `size`: above and below for limits, else
  // beside with cut-in kerning. The result keeps the nucleus's class, with default limits.
  Item attach_scripts(Item&& nucleus, std::optional<Layout>&& sup, std::optional<Layout>&& sub,
                      bool display, float size) const;
  Layout limits_layout(Layout&& nucleus, std::optional<Layout>&& sup,
                       std::optional<Layout>&& sub, float size) const;
  Layout scripts_layout(Layout&& nucleus, std::optional<Layout>&& sup,
                        std::optional<Layout>&& sub, float size) const;

 private:
  const MathFont* body(bool bold, bool italic) const;
  Layout glyph_box(const MathFont& face, std::uint16_t glyph, char32_t shown, float size,
                   float italic, bool primary) const;
  float kern(const GlyphRef& g, KernCorner corner, float height) const;

  MathFont math_;
  std::optional<MathFont> stix_;
  std::array<std::optional<MathFont>, 4> body_;  // regular, italic, bold, bold italic
  std::optional<MathFont> symbol_;
  fonts::MathFontSet set_;
};

// The one-glyph run of a glyph box: the glyph at the origin, the shown character as text.
GlyphRun single_glyph_run(const MathFont& face, std::uint16_t glyph, char32_t shown, float size);

}  // namespace kx::math
