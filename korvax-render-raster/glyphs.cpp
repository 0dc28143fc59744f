// Glyph outlines through HarfBuzz's drawing callbacks (TrueType quadratics, CFF cubics).
#include "korvax-render-raster/glyphs.hpp"

#include <hb.h>

#include <vector>

namespace kx::raster {

namespace {

// Carried as the user data of hb_font_get_glyph_shape into the callbacks below. It maps font units
// to points about the pen origin, remembers whether a contour is open so that each contour gets
// exactly one Close, and counts the commands it appends so that outline can report a glyph with no
// contours.
struct Pen {
  RasterPath* out;
  float ox, oy, k;  // origin and font units to points
  bool open = false;
  std::size_t added = 0;

  float x(float px) const { return ox + px * k; }
  // Font units grow upwards but the output grows downwards, so y is subtracted. For example, at 12
  // pt and upem 1000, k is 0.012, so the point (500, 700) maps to (ox + 6, oy - 8.4).
  float y(float py) const { return oy - py * k; }
  void close() {
    if (open) {
      out->cmds.push_back({Op::Close, {}});
      open = false;
    }
  }
};

void move_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  Pen& p = *static_cast<Pen*>(data);
  // The open contour is closed before a new Move, so every subpath ends with Close even when the
  // font sends no close_path between contours.
  p.close();
  p.out->cmds.push_back({Op::Move, {p.x(x), p.y(y), 0, 0, 0, 0}});
  p.open = true;
  ++p.added;
}

void line_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  Pen& p = *static_cast<Pen*>(data);
  p.out->cmds.push_back({Op::Line, {p.x(x), p.y(y), 0, 0, 0, 0}});
  ++p.added;
}

void quad_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy, float x, float y, void*) {
  Pen& p = *static_cast<Pen*>(data);
  p.out->cmds.push_back({Op::Quad, {p.x(cx), p.y(cy), p.x(x), p.y(y), 0, 0}});
  ++p.added;
}

void cubic_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y,
              float x, float y, void*) {
  Pen& p = *static_cast<Pen*>(data);
  p.out->cmds.push_back({Op::Cubic, {p.x(c1x), p.y(c1y), p.x(c2x), p.y(c2y), p.x(x), p.y(y)}});
  ++p.added;
}

// This goes through Pen::close, so a close_path after a contour that is already closed appends
// nothing.
void close_path(hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) { static_cast<Pen*>(data)->close(); }

hb_draw_funcs_t* draw_funcs() {
  // The callbacks are built once, under the thread-safe initialisation of a function-local static.
  // They are made immutable so every GlyphOutlines can share them.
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

}  // namespace

// Faces are cached per (bytes pointer, face index). A face that could not be opened is kept with a
// null font, so repeated runs in it fail at once without reparsing. `current` points into `faces`
// and is set only after push_back, so a reallocation cannot leave it stale.
struct GlyphOutlines::State {
  struct Face {
    const void* bytes;
    std::uint32_t index;
    hb_font_t* font;
    unsigned upem;
  };
  std::vector<Face> faces;
  Face* current = nullptr;

  ~State() {
    for (auto& f : faces) hb_font_destroy(f.font);
  }
};

GlyphOutlines::GlyphOutlines() : state_(std::make_unique<State>()) {}
GlyphOutlines::~GlyphOutlines() = default;

bool GlyphOutlines::use(const FontData& font) {
  state_->current = nullptr;
  if (!font.data || font.data->empty()) return false;
  for (auto& f : state_->faces) {
    if (f.bytes == font.data.get() && f.index == font.index) {
      state_->current = &f;
      return f.font != nullptr;
    }
  }
  // The scene keeps the bytes alive for the whole render, so HarfBuzz may read them in place.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(font.data->data()),
                                   static_cast<unsigned>(font.data->size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, font.index);
  // The blob and the face are released once the font exists; HarfBuzz reference counting keeps
  // them alive inside the font.
  hb_blob_destroy(blob);
  const unsigned upem = hb_face_get_upem(face);
  // A face with no glyphs gets no font, so use returns false and outline draws nothing.
  hb_font_t* hb = hb_face_get_glyph_count(face) > 0 ? hb_font_create(face) : nullptr;
  hb_face_destroy(face);
  // With the scale equal to upem, HarfBuzz reports coordinates in font units, and Pen's factor
  // size / upem turns them into points.
  if (hb != nullptr) hb_font_set_scale(hb, static_cast<int>(upem), static_cast<int>(upem));
  // An upem of 0 is stored as 1000 so that the factor computed in outline never divides by zero.
  state_->faces.push_back({font.data.get(), font.index, hb, upem == 0 ? 1000u : upem});
  state_->current = &state_->faces.back();
  return hb != nullptr;
}

bool GlyphOutlines::outline(std::uint16_t glyph, float size, float ox, float oy, RasterPath& out) {
  State::Face* f = state_->current;
  if (f == nullptr || f->font == nullptr) return false;
  Pen pen{&out, ox, oy, size / static_cast<float>(f->upem)};
  hb_font_get_glyph_shape(f->font, glyph, draw_funcs(), &pen);
  pen.close();
  // A glyph that has no contours, such as a space, appends nothing and returns false.
  return pen.added > 0;
}

}  // namespace kx::raster
