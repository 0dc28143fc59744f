// Text shaped for a font selector ("body", "bold italic", "math", ...): the face the
// selector names, the glyph fallback chain and the split across them, in one call.
#pragma once

#include <string_view>
#include <vector>

#include "korvax-core/result.hpp"
#include "korvax-text/text.hpp"

namespace kx::fonts {

// The runs and width of `text` in the face font_for_kind(kind) selects, with the characters
// that face lacks taken from the fallback chain.
[[nodiscard]] Result<text::ShapedText> shape_for_kind(std::string_view kind,
                                                      std::string_view text, float size);

// The width of `text` in the selected face alone, without the fallback chain: characters
// that face lacks count at the width of its .notdef glyph.
[[nodiscard]] Result<float> measure_for_kind(std::string_view kind, std::string_view text,
                                             float size);

// The characters of `text` that neither the selected face nor any face of the fallback
// chain covers, once each, in order of first appearance.
std::vector<char32_t> missing_for_kind(std::string_view kind, std::string_view text);

}  // namespace kx::fonts
