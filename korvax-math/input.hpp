// Math input: labels split into plain and $...$ segments, colour arguments, and the entry
// points that lay out a whole label or list the commands the engine does not know.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/registry.hpp"
#include "korvax-core/result.hpp"
#include "korvax-core/scene.hpp"
#include "korvax-math/layout.hpp"

namespace kx::math {

struct Segment {
  bool math = false;
  std::string text;
};

// Plain and math segments in order, the first plain; \$ is a literal dollar sign. Empty
// segments are kept.
std::vector<Segment> split_segments(std::string_view text);

// "#RGB", "RGBA", "RRGGBB" or "RRGGBBAA" (the "#" optional, surrounding white space
// ignored); nothing for any other text.
std::optional<Color> parse_hex_color(std::u32string_view text);

// The layout of a whole label at `size` points.
[[nodiscard]] Result<Layout> build_layout(const fonts::MathFontSet& set, std::string_view text,
                                          float size);

// The unknown command names of every math segment, in order, duplicates kept.
[[nodiscard]] Result<std::vector<std::string>> unknown_commands(const fonts::MathFontSet& set,
                                                                std::string_view text,
                                                                float size);

// The face set a math call with font selector `kind` works with.
fonts::MathFontSet math_fonts_for_kind(std::string_view kind);

}  // namespace kx::math
