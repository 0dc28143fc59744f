// Drawing rules every renderer shares: path clean-up with the single-precision finite check,
// the stored dash rule, and group opacity with the treatment of values below 0 left to each
// renderer, since the formats differ there. Image sizing is not here: the raster renderer
// and the vector renderers (vector_image.hpp) size images by different rules.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "korvax-core/scene.hpp"

namespace kx {

// Hands `sink` the commands of `path` with every coordinate narrowed to single precision,
// cleaned up as the raster and PDF renderers both do: a `Move` directly
// followed by another `Move` is dropped (the later one replaces it) and a `Close` directly
// after an emitted `Close` is dropped. The sink has
//   move(float x, float y), line(x, y), quad(x1, y1, x2, y2), cubic(x1, y1, x2, y2, x3, y3),
//   close().
// Returns false when any coordinate of the path (dropped moves included) is not finite in
// single precision: such a path is not drawn at all, and the caller discards what it got.
// What else makes a path undrawable (too few commands) differs per renderer and stays theirs.
template <class Sink>
[[nodiscard]] bool emit_clean_path(const Path& path, Sink& sink) {
  bool finite = true;
  auto f = [&finite](double v) {
    const float x = static_cast<float>(v);
    if (!std::isfinite(x)) finite = false;
    return x;
  };
  bool after_close = false;
  const std::size_t n = path.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::visit(
        [&](const auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, SegMove>) {
            const float x = f(s.p.x), y = f(s.p.y);
            if (i + 1 < n && std::holds_alternative<SegMove>(path[i + 1])) return;
            sink.move(x, y);
            after_close = false;
          } else if constexpr (std::is_same_v<T, SegLine>) {
            const float x = f(s.p.x), y = f(s.p.y);
            sink.line(x, y);
            after_close = false;
          } else if constexpr (std::is_same_v<T, SegQuad>) {
            const float x1 = f(s.p1.x), y1 = f(s.p1.y), x2 = f(s.p2.x), y2 = f(s.p2.y);
            sink.quad(x1, y1, x2, y2);
            after_close = false;
          } else if constexpr (std::is_same_v<T, SegCubic>) {
            const float x1 = f(s.p1.x), y1 = f(s.p1.y), x2 = f(s.p2.x), y2 = f(s.p2.y);
            const float x3 = f(s.p3.x), y3 = f(s.p3.y);
            sink.cubic(x1, y1, x2, y2, x3, y3);
            after_close = false;
          } else {
            if (!after_close) sink.close();
            after_close = true;
          }
        },
        path[i]);
  }
  return finite;
}

// A dash list is a pattern only with at least two entries; fewer mean solid. The
// scene stores nothing else, and every renderer may rely on it for stored strokes.
inline bool is_dash_pattern(const std::vector<float>& dash) { return dash.size() >= 2; }

// What a renderer does with a group opacity below 0.
enum class NegativeOpacity {
  Transparent,  // raster: clamped to 0
  Opaque,       // PDF: drawn as 1 (a transparency group at full opacity)
  Unchanged,    // SVG: written as stored; the viewer clamps it
};

// A group opacity that is not below 1 (not-a-number included) is fully opaque and
// gives nothing: the children are drawn directly. Below 1 it gives the opacity the group is
// blended with, values below 0 treated by `rule`.
inline std::optional<float> group_opacity(float opacity, NegativeOpacity rule) {
  if (!(opacity < 1.0f)) return std::nullopt;
  if (opacity >= 0.0f) return opacity;
  switch (rule) {
    case NegativeOpacity::Transparent: return 0.0f;
    case NegativeOpacity::Opaque: return 1.0f;
    case NegativeOpacity::Unchanged: break;
  }
  return opacity;
}

// A drawing opacity clamped to [0, 1], not-a-number counting as 1 (the raster rule for any
// opacity it composites with).
inline float clamp_opacity(float opacity) {
  return std::clamp(std::isnan(opacity) ? 1.0f : opacity, 0.0f, 1.0f);
}

}  // namespace kx
