// Glyph outlines for renderers: one glyph of a face as a path in points, y down, placed at an
// origin, unhinted, at the face's default instance (TrueType quadratics, CFF cubics).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "korvax-core/scene.hpp"
#include "korvax-text/hb_font.hpp"

namespace kx::text {

// The outline of `glyph` at `size` points: font units times size / units per em, y flipped,
// offset by `origin` (each point is (origin.x + px, origin.y - py)). Every contour starts with
// a move and ends with one close. Empty when the face has no outline for the glyph (spaces)
// or the bytes do not parse. Parses the face on every call; renderers use OutlineCache.
Path glyph_outline(const FontData& font, std::uint16_t glyph, float size, Point origin = {});
// The same over a face the caller has already parsed (and keeps alive).
Path glyph_outline(const HbFont& font, std::uint16_t glyph, float size, Point origin = {});

// Parsed faces for one render, keyed on the identity of the font's byte buffer and the face
// index. Safe to share between the threads of one render.
class OutlineCache {
 public:
  Path glyph_outline(const FontData& font, std::uint16_t glyph, float size, Point origin = {});

 private:
  struct Entry {
    const Bytes* key;
    std::uint32_t index;
    SharedBytes hold;  // keeps the bytes the parsed face reads alive
    std::shared_ptr<HbFont> font;
  };
  std::shared_ptr<HbFont> font_for(const FontData& font);

  std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace kx::text
