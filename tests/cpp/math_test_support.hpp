// Face sets and engines over the embedded fonts for the math tests, and small readers of
// where a layout put its draws.
#pragma once

#include <gtest/gtest.h>

#include "fonts/registry.hpp"
#include "korvax-math/engine.hpp"

using kx::FontData;
using kx::math::Engine;
using kx::math::Layout;

inline FontData body(bool bold, bool italic) {
  // The embedded faces directly: no host fonts involved.
  return kx::fonts::resolve_from_host({}, bold, italic).font;
}

inline kx::fonts::MathFontSet font_set(bool stix_mode) {
  kx::fonts::MathFontSet set;
  set.regular = body(false, false);
  set.bold = body(true, false);
  set.italic = body(false, true);
  set.bold_italic = body(true, true);
  set.symbol = kx::fonts::math_symbol_font();
  if (!stix_mode) set.stix = kx::fonts::stix_math_font();
  set.math = stix_mode ? kx::fonts::stix_math_font() : kx::fonts::fira_math_font();
  set.stix_mode = stix_mode;
  return set;
}

inline Engine engine(const kx::fonts::MathFontSet& set) {
  auto e = Engine::from_set(set);
  EXPECT_TRUE(e);
  return std::move(*e);
}

// An engine whose math face has no MATH table, so every constant is its documented fallback.
inline Engine fallback_engine() {
  auto set = font_set(false);
  set.math = body(false, false);
  set.stix.reset();
  return engine(set);
}

// Where a draw was placed: a glyph's origin, a path's first point.
inline kx::math::Vec2 origin(const kx::math::Draw& d) {
  if (const auto* g = std::get_if<kx::math::GlyphDraw>(&d)) return {g->x, g->y};
  const kx::Path& p = std::holds_alternative<kx::math::FillDraw>(d)
                          ? std::get<kx::math::FillDraw>(d).path
                          : std::get<kx::math::StrokeDraw>(d).path;
  const kx::Point first = std::get<kx::SegMove>(p.front()).p;
  return {static_cast<float>(first.x), static_cast<float>(first.y)};
}

inline const kx::GlyphRun& run_of(const Layout& l) {
  return std::get<kx::math::GlyphDraw>(l.draws.front()).run;
}

