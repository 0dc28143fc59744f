// The engine's only use of text shaping: `\text` runs and plain segments. Kept in one place
// so the shaping call can change without touching the layout.
#include <algorithm>

#include "korvax-math/engine.hpp"
#include "korvax-text/text.hpp"

namespace kx::math {

namespace {

float sum_advances(const GlyphRun& run) {
  float total = 0.0f;
  for (const auto& g : run.glyphs) total += g.advance;
  return total;
}

}  // namespace

Result<Layout> Engine::text_run(std::string_view text, float size) const {
  const FontData& face = body_font(set_.want_bold, set_.want_italic);
  auto run = text::shape_text(face, text, size);
  if (!run.ok()) return run.error();
  const auto vm = text::font_vmetrics(face, size);
  if (!vm.ok()) return vm.error();
  Layout l;
  l.width = sum_advances(run.value());
  l.ascent = vm.value().ascent;
  l.depth = vm.value().descent;
  l.draws.push_back(GlyphDraw{std::move(run.value()), 0.0f, 0.0f, std::nullopt});
  return l;
}

Result<Layout> Engine::shaped_text_layout(const FontData& primary,
                                          std::span<const FontData> fallback,
                                          std::string_view text, float size) const {
  return shaped_layout(primary, fallback, text, size);
}

Result<Layout> shaped_layout(const FontData& primary, std::span<const FontData> fallback,
                             std::string_view text, float size) {
  auto runs = text::shape_with_fallback(primary, fallback, text, size);
  if (!runs.ok()) return runs.error();
  Layout l;
  l.draws.reserve(runs.value().size());
  bool first = true;
  for (GlyphRun& run : runs.value()) {
    const auto vm = text::font_vmetrics(run.font, size);
    if (!vm.ok()) return vm.error();
    l.ascent = first ? vm.value().ascent : std::max(l.ascent, vm.value().ascent);
    l.depth = first ? vm.value().descent : std::max(l.depth, vm.value().descent);
    first = false;
    l.width += sum_advances(run);
    // The runs' glyph positions already continue one another along the baseline.
    l.draws.push_back(GlyphDraw{std::move(run), 0.0f, 0.0f, std::nullopt});
  }
  return l;
}

}  // namespace kx::math
