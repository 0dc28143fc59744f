// The math engine: the faces of one math call, parsed once, and the layout operations that
// need them: glyph selection and glyph boxes, runs, script sizes and script placement.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Lists nest (groups, arguments, scripts, delimited bodies, cells) at most this deep. The
// reader recurses once per level, so the bound keeps hostile input off the end of the stack;
// deeper input fails with kTooDeep.
inline constexpr int kMaxNesting = 100;
inline constexpr std::string_view kTooDeep = "math nested more than 100 levels deep";

// What every nested list is read with.
struct ReadState {
  MathStyle style = MathStyle::Default;
  int level = 0;  // 0 text, 1 script, 2 script-script
  float size = 0.0f;
  bool display = false;
};

// A range [start, end) of the segment and the position after what was read.
struct ArgRange {
  std::size_t start = 0, end = 0, next = 0;
};

struct CommandName {
  std::u32string_view name;
  std::size_t next = 0;
};

struct DelimRead {
  char32_t delim = kEmptyDelimiter;
  std::size_t next = 0;
};

struct RightRead {
  std::size_t start = 0, end = 0;
  char32_t right = kEmptyDelimiter;
  std::size_t next = 0;
};

struct CommandRead {
  std::optional<Item> item;
  std::size_t next = 0;
};

// The accents, drawn as vector marks over their argument.
enum class Accent : std::uint8_t {
  Hat, WideHat, Check, Tilde, WideTilde, Acute, Grave, Breve, Bar, Overline, Vec, Dot, Ddot,
};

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

  // Reading one math segment. Positions index the segment's characters.
  void begin_segment(std::u32string text);
  std::vector<Item> parse_items(std::size_t start, std::size_t end, ReadState st);
  // `pos` is a backslash.
  CommandRead parse_command(std::size_t pos, std::size_t end, ReadState st);
  CommandName read_command(std::size_t pos, std::size_t end) const;
  ArgRange read_arg(std::size_t pos, std::size_t end) const;
  DelimRead read_delim(std::size_t pos, std::size_t end) const;
  RightRead read_until_right(std::size_t pos, std::size_t end) const;
  // parse_items then assemble, at the state's level and size.
  Layout read_list(std::size_t start, std::size_t end, ReadState st);
  // Unknown command names of every segment read so far, in order, duplicates kept.
  const std::vector<std::string>& unknown() const { return unknown_; }
  // The first failure of the segments read so far (too deep, a face that does not shape);
  // reading stops at it.
  const std::optional<Error>& error() const { return error_; }

  // Constructs.
  Layout fraction(Layout&& num, Layout&& den, bool ruled, float size) const;
  Layout make_radical(Layout&& radicand, std::optional<Layout>&& degree, float size) const;
  Layout make_delim(Layout&& inner, char32_t left, char32_t right, float size) const;
  Layout stretchy_delim(char32_t c, float size, float target, float axis) const;
  Layout op_glyph(char32_t c, bool display, float size) const;
  Layout accent(Accent kind, Layout&& body, float size) const;
  // Rows of cells; `name` picks delimiters and alignment.
  Layout environment(std::u32string_view name, std::vector<std::vector<Layout>>&& rows,
                     float size) const;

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

  // The face that draws `c` as a big glyph: the math face, else the secondary one when only
  // it covers the character.
  std::pair<const MathFont*, std::uint16_t> big_glyph(char32_t c) const;
  // A vertical variant (or the base glyph) centred on the axis.
  Layout centred_glyph(const MathFont& face, std::uint16_t base, std::uint16_t chosen,
                       char32_t c, float size, float axis) const;
  std::optional<Layout> assembled_glyph(const MathFont& face, std::uint16_t base, float size,
                                        float target, float axis) const;
  std::vector<std::vector<Layout>> read_cells(std::size_t start, std::size_t end, ReadState st);
  std::optional<Item> unknown_command(std::u32string_view name, float size);
  ArgRange matching_brace(std::size_t open, std::size_t end) const;
  void fail(Error e) {
    if (!error_) error_ = std::move(e);
  }

  std::u32string text_;
  std::vector<std::string> unknown_;
  std::optional<Error> error_;
  int depth_ = 0;
};

void append_utf8(std::string& out, char32_t c);

// Text shaped over `primary` and the fallback chain as one layout: a glyph draw per run,
// ascent and descent the largest of the runs' faces. Needs no math face.
[[nodiscard]] Result<Layout> shaped_layout(const FontData& primary,
                                           std::span<const FontData> fallback,
                                           std::string_view text, float size);

// Whether a command name (or environment name) is the ASCII `word`.
inline bool name_is(std::u32string_view name, std::string_view word) {
  if (name.size() != word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (name[i] != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

// The one-glyph run of a glyph box: the glyph at the origin, the shown character as text.
GlyphRun single_glyph_run(const MathFont& face, std::uint16_t glyph, char32_t shown, float size);

}  // namespace kx::math
