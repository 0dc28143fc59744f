// Shaping for a selector. The selected face is resolved before the fallback chain is
// first built; separate statements fix that order, which call arguments would leave open.
#include "fonts/shape.hpp"

#include "fonts/registry.hpp"

namespace kx::fonts {

Result<text::ShapedText> shape_for_kind(std::string_view kind, std::string_view text,
                                        float size) {
  const FontData primary = font_for_kind(kind);
  const std::vector<FontData>& fallbacks = fallback_faces();
  return text::shape_split(primary, fallbacks, text, size);
}

Result<float> measure_for_kind(std::string_view kind, std::string_view text, float size) {
  auto run = text::shape_text(font_for_kind(kind), text, size);
  if (!run.ok()) return run.error();
  return text::run_advance(run.value());
}

std::vector<char32_t> missing_for_kind(std::string_view kind, std::string_view text) {
  const FontData primary = font_for_kind(kind);
  const std::vector<FontData>& fallbacks = fallback_faces();
  return text::missing_from_chain(primary, fallbacks, text);
}

}  // namespace kx::fonts
