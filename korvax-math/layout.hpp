// The math box model: layouts of positioned glyph, fill and stroke draws, atoms with their
// classes, inter-atom spacing and the horizontal builder that concatenates boxes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "korvax-core/scene.hpp"
#include "korvax-math/tables.hpp"

namespace kx::math {

// All geometry is in points, single precision, x right and y down from the baseline of the
// construct being built.

// A glyph at either end of a construct, for cut-in kerning against scripts.
struct GlyphRef {
  bool primary = false;  // from the primary math face; kerns apply only then
  std::uint16_t glyph = 0;
  float size = 0.0f;
};

struct GlyphDraw {
  GlyphRun run;
  float x = 0.0f, y = 0.0f;  // origin of the run
  std::optional<Color> color;
};

struct FillDraw {
  Path path;
  std::optional<Color> color;
};

struct StrokeDraw {
  Path path;
  float width = 0.0f;
  std::optional<Color> color;
};

// A draw without a colour takes the colour of the call that adds the math to a scene.
using Draw = std::variant<GlyphDraw, FillDraw, StrokeDraw>;

struct Layout {
  std::vector<Draw> draws;  // in painting order
  float width = 0.0f;
  float ascent = 0.0f;
  float depth = 0.0f;
  float italic = 0.0f;  // italics correction of the last glyph
  GlyphRef leading, trailing;
};

struct Item {
  Layout layout;
  bool is_space = false;  // explicit spacing: takes no inter-atom space, hides the class before
  Limits limits = Limits::Default;
  AtomClass cls = AtomClass::Ord;
};

// The inter-atom space code for (previous class, this class): 1 thin, 2 medium, 3 thick;
// negative codes apply only at script level 0.
int atom_space(AtomClass prev, AtomClass next);

// Moves every draw by (dx, dy): glyph draws by their origin, paths point by point.
void place(std::span<Draw> draws, float dx, float dy);
void translate_path(Path& path, double dx, double dy);

// The closed rectangle move (x0, y0), line (x1, y0), line (x1, y1), line (x0, y1), close.
Path rect_path(float x0, float y0, float x1, float y1);
struct Vec2 {
  float x = 0.0f, y = 0.0f;
};
// An open polyline stroked at `width`, without colour.
Draw stroke_poly(std::span<const Vec2> points, float width);

// Concatenates boxes left to right along the baseline.
class Hbuild {
 public:
  explicit Hbuild(std::size_t draws_hint = 0) { draws_.reserve(draws_hint); }
  // Places the layout at the pen and advances the pen by its width.
  void push(Layout&& layout);
  // Moves the pen without placing anything.
  void skip(float dx) { x_ += dx; }
  float x() const { return x_; }
  // Width is the pen position; ascent and depth the maxima over the boxes and 0.
  Layout finish() &&;

 private:
  std::vector<Draw> draws_;
  float x_ = 0.0f, ascent_ = 0.0f, depth_ = 0.0f, italic_ = 0.0f;
  GlyphRef leading_, trailing_;
  bool empty_ = true;
};

// A list of atoms laid out with inter-atom spacing (binary operators demoted to Ord where
// they have no operands), at the list's script level and size.
Layout assemble(std::vector<Item>&& items, int level, float size);

// The scene nodes for a layout drawn at (x, y): one text node per glyph draw and one path
// node per fill or stroke, in painting order; uncoloured draws take `color`.
std::vector<Node> scene_nodes(Layout&& layout, double x, double y, Color color);

}  // namespace kx::math
