// The font registry: embedded fonts, the preferred body families and their resolved faces,
// the math font set and the glyph fallback chain, as text and math calls select them.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvax-core/result.hpp"
#include "korvax-core/scene.hpp"

namespace kx::fonts {

// One of the four body faces; the key of the body cache.
struct FaceStyle {
  bool bold = false;
  bool italic = false;
};

struct ResolvedFace {
  std::string family;     // the family the face was found under
  std::string face_name;  // its PostScript name
  FontData font;
};

// The fonts one math call works with; everything is shared with the registry.
struct MathFontSet {
  FontData regular, italic, bold, bold_italic;
  std::span<const FontData> fallback;
  FontData symbol;
  std::optional<FontData> stix;  // only under the "sans" set
  FontData math;
  bool want_bold = false;
  bool want_italic = false;
  bool stix_mode = false;
};

std::vector<std::string> default_sans_serif();

// Embedded fonts, each copied into its shared buffer once, on first use.
FontData fira_math_font();
FontData stix_math_font();
FontData math_symbol_font();
// STIX Two Math under the "stix" set, Fira Math under "sans".
FontData math_font();
// The glyph fallback chain: the math font active when it was first built, then installed
// symbol and wide-coverage families. Built once, never rebuilt.
const std::vector<FontData>& fallback_faces();

// The first of `families` the host has, in the requested style; the embedded Liberation Sans
// face when none is found. Never fails.
ResolvedFace resolve_from_host(const std::vector<std::string>& families, bool bold, bool italic);
// resolve_from_host over the preferred families, cached per style until the list changes.
ResolvedFace resolve_body(bool bold, bool italic);
// Regular, bold, italic and bold italic, resolving whichever the cache lacks.
std::array<FontData, 4> body_faces();
// "math" selects the math font; anything else a body face by the substrings "bold",
// "italic" and "oblique".
FontData font_for_kind(std::string_view kind);
MathFontSet math_fonts(const FontData& math, const std::array<FontData, 4>& body,
                       std::string_view kind);

// Module-level settings.
std::vector<std::string> get_sans_serif();
// An empty list restores the default; every call drops the resolved body faces.
void set_sans_serif(std::vector<std::string> families);
bool mathtext_fontset_is_stix();
// Accepts exactly "sans" or "stix"; anything else is a value error and changes nothing.
[[nodiscard]] std::optional<Error> set_mathtext_fontset(std::string_view name);

}  // namespace kx::fonts
