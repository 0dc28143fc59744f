// Glyph outlines through HarfBuzz's draw callbacks.
#include "korvax-text/outline.hpp"

#include <cmath>

#include "korvax-text/sfnt.hpp"

namespace kx::text {

namespace {

// Carries per-call drawing state through HarfBuzz's void* user data: `scale` converts font units
// to points, `ox`/`oy` is the origin, and `open` records that a contour has had a move but no
// close yet.
struct Pen {
  Path* path;
  float scale;
  float ox, oy;
  bool open = false;

  // Font units are y up and the path is y down, so y is subtracted from the origin; with upem 1000
  // and size 12, scale is 0.012, and (500, 700) at origin (10, 20) becomes (16, 11.6).
  Point at(float x, float y) const {
    return {static_cast<double>(ox + x * scale), static_cast<double>(oy - y * scale)};
  }
};

Pen& pen_of(void* data) { return *static_cast<Pen*>(data); }

void move_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  Pen& p = pen_of(data);
  p.path->push_back(SegMove{p.at(x, y)});
  // Marks the contour open so that `close_path` or `draw` appends exactly one close for it.
  p.open = true;
}

void line_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  Pen& p = pen_of(data);
  p.path->push_back(SegLine{p.at(x, y)});
}

void quad_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy, float x, float y,
             void*) {
  Pen& p = pen_of(data);
  p.path->push_back(SegQuad{p.at(cx, cy), p.at(x, y)});
}

void cubic_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x,
              float c2y, float x, float y, void*) {
  Pen& p = pen_of(data);
  p.path->push_back(SegCubic{p.at(c1x, c1y), p.at(c2x, c2y), p.at(x, y)});
}

void close_path(hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) {
  Pen& p = pen_of(data);
  // A contour is closed once, however the reader reports its end.
  if (p.open) p.path->push_back(SegClose{});
  p.open = false;
}

// Built once; C++ function-local static initialisation runs once even with concurrent callers, and
// the table is made immutable before any thread uses it.
hb_draw_funcs_t* draw_funcs() {
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(f, move_to, nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(f, line_to, nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(f, quad_to, nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(f, cubic_to, nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(f, close_path, nullptr, nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

Path draw(hb_font_t* font, std::uint16_t glyph, float size, Point origin) {
  Path path;
  const unsigned int upem = hb_face_get_upem(hb_font_get_face(font));
  // A zero upem would make the scale divide by zero, and an out-of-range glyph id has no outline,
  // so both yield an empty path.
  if (upem == 0 || glyph >= hb_face_get_glyph_count(hb_font_get_face(font))) return path;
  Pen pen{&path, size / static_cast<float>(upem), static_cast<float>(origin.x),
          static_cast<float>(origin.y)};
  // The callbacks run during this call, so a stack-allocated pen is enough.
  hb_font_get_glyph_shape(font, glyph, draw_funcs(), &pen);
  // Closes a final contour that the reader left open, so every contour ends with a close.
  if (pen.open) path.push_back(SegClose{});
  return path;
}

// Checks the bytes with the sfnt parser before HarfBuzz sees them: missing data, a bad table
// directory, missing or short head/hhea/maxp tables, or an out-of-range upem all give false.
bool parses(const FontData& font) {
  if (!font.data) return false;
  const auto face = FaceTables::parse(*font.data, font.index);
  return face && is_usable_face(*face);
}

}  // namespace

Path glyph_outline(const FontData& font, std::uint16_t glyph, float size, Point origin) {
  if (!parses(font)) return {};
  HbFont hb(font);
  return draw(hb.get(), glyph, size, origin);
}

// Linear search under the lock, keyed on the buffer's address plus the face index; a face that
// fails to parse is cached as a null font, so it is not parsed again. The entry holds the shared
// bytes, so a cached address cannot be reused by another buffer.
std::shared_ptr<HbFont> OutlineCache::font_for(const FontData& font) {
  std::lock_guard lock(mutex_);
  for (const auto& e : entries_) {
    if (e.key == font.data.get() && e.index == font.index) return e.font;
  }
  std::shared_ptr<HbFont> hb;
  if (parses(font)) hb = std::make_shared<HbFont>(font);
  entries_.push_back({font.data.get(), font.index, font.data, hb});
  return hb;
}

Path glyph_outline(const HbFont& font, std::uint16_t glyph, float size, Point origin) {
  return draw(font.get(), glyph, size, origin);
}

Path OutlineCache::glyph_outline(const FontData& font, std::uint16_t glyph, float size,
                                 Point origin) {
  // The lock is released here; the returned shared_ptr keeps the face alive while it is drawn.
  const auto hb = font_for(font);
  if (!hb) return {};
  return draw(hb->get(), glyph, size, origin);
}

}  // namespace kx::text
