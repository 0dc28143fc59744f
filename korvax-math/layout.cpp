// Box model operations that need no face: spacing, placement, path helpers, the horizontal
// builder, list assembly and the conversion into scene nodes.
#include "korvax-math/layout.hpp"

#include <array>

namespace kx::math {

namespace {

// Rows: previous class; columns: this class (Ord Op Bin Rel Open Close Punct Inner).
constexpr std::array<std::array<std::int8_t, 8>, 8> kAtomSpace = {{
    {0, 1, -2, -3, 0, 0, 0, -1},
    {1, 1, 0, -3, 0, 0, 0, -1},
    {-2, -2, 0, 0, -2, 0, 0, -2},
    {-3, -3, 0, 0, -3, 0, 0, -3},
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, -2, -3, 0, 0, 0, -1},
    {-1, -1, 0, -1, -1, -1, -1, -1},
    {-1, 1, -2, -3, -1, 0, -1, -1},
}};

// The classes after which a Bin atom has no left operand.
bool bin_after(AtomClass prev) {
  return prev == AtomClass::Op || prev == AtomClass::Bin || prev == AtomClass::Rel ||
         prev == AtomClass::Open || prev == AtomClass::Punct;
}

// The classes before which a Bin atom has no right operand.
bool bin_before(AtomClass next) {
  return next == AtomClass::Rel || next == AtomClass::Close || next == AtomClass::Punct;
}

// A binary operator keeps its class only between two operands.
void demote_binary_operators(std::vector<Item>& items) {
  // prev tracks the last non-space item, so an explicit space between two atoms never causes a
  // demotion. The pointer stays valid because the vector is not resized during the walk.
  const Item* prev = nullptr;
  for (std::size_t i = 0; i < items.size(); ++i) {
    Item& it = items[i];
    if (it.is_space) continue;
    if (it.cls == AtomClass::Bin) {
      const Item* next = nullptr;
      for (std::size_t j = i + 1; j < items.size(); ++j) {
        if (!items[j].is_space) {
          next = &items[j];
          break;
        }
      }
      // A demoted Bin is seen as Ord by the next atom, so in "a + - b" the '+' stays Bin (Ord
      // before it, Bin after it), while the '-' follows a Bin and becomes Ord.
      if (prev == nullptr || bin_after(prev->cls) || next == nullptr || bin_before(next->cls)) {
        it.cls = AtomClass::Ord;
      }
    }
    prev = &it;
  }
}

Point moved(Point p, double dx, double dy) { return {p.x + dx, p.y + dy}; }

}  // namespace

// No range check: both classes must be among the eight the table covers.
int atom_space(AtomClass prev, AtomClass next) {
  return kAtomSpace[static_cast<std::size_t>(prev)][static_cast<std::size_t>(next)];
}

void translate_path(Path& path, double dx, double dy) {
  // SegClose carries no point and is left as it is.
  for (PathSegment& seg : path) {
    std::visit(
        [&](auto& s) {
          using S = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<S, SegMove> || std::is_same_v<S, SegLine>) {
            s.p = moved(s.p, dx, dy);
          } else if constexpr (std::is_same_v<S, SegQuad>) {
            s.p1 = moved(s.p1, dx, dy);
            s.p2 = moved(s.p2, dx, dy);
          } else if constexpr (std::is_same_v<S, SegCubic>) {
            s.p1 = moved(s.p1, dx, dy);
            s.p2 = moved(s.p2, dx, dy);
            s.p3 = moved(s.p3, dx, dy);
          }
        },
        seg);
  }
}

void place(std::span<Draw> draws, float dx, float dy) {
  // A move of zero leaves the draws untouched and skips re-walking every path.
  if (dx == 0.0f && dy == 0.0f) return;
  for (Draw& d : draws) {
    if (auto* g = std::get_if<GlyphDraw>(&d)) {
      g->x += dx;
      g->y += dy;
    } else if (auto* f = std::get_if<FillDraw>(&d)) {
      translate_path(f->path, dx, dy);
    } else {
      translate_path(std::get<StrokeDraw>(d).path, dx, dy);
    }
  }
}

Path rect_path(float x0, float y0, float x1, float y1) {
  const double l = x0, t = y0, r = x1, b = y1;
  // The rectangle is closed explicitly, so a fill covers it whichever corner is given first.
  return {SegMove{{l, t}}, SegLine{{r, t}}, SegLine{{r, b}}, SegLine{{l, b}}, SegClose{}};
}

Draw stroke_poly(std::span<const Vec2> points, float width) {
  StrokeDraw s;
  s.width = width;
  s.path.reserve(points.size());
  // The first point starts the path with a move and the others add lines; no points give an empty
  // path.
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point p{points[i].x, points[i].y};
    if (i == 0) {
      s.path.push_back(SegMove{p});
    } else {
      s.path.push_back(SegLine{p});
    }
  }
  return s;
}

void Hbuild::push(Layout&& layout) {
  // Only x changes: every box shares the builder's baseline.
  place(layout.draws, x_, 0.0f);
  for (Draw& d : layout.draws) draws_.push_back(std::move(d));
  // Comparisons written so that a NaN extent never wins.
  if (layout.ascent > ascent_) ascent_ = layout.ascent;
  if (layout.depth > depth_) depth_ = layout.depth;
  // leading comes from the first box pushed, while trailing and italic always come from the latest
  // one.
  if (empty_) leading_ = layout.leading;
  trailing_ = layout.trailing;
  italic_ = layout.italic;
  empty_ = false;
  x_ += layout.width;
}

Layout Hbuild::finish() && {
  Layout out;
  out.draws = std::move(draws_);
  out.width = x_;
  out.ascent = ascent_;
  out.depth = depth_;
  out.italic = italic_;
  out.leading = leading_;
  out.trailing = trailing_;
  return out;
}

Layout assemble(std::vector<Item>&& items, int level, float size) {
  // An empty list gives an empty zero-width layout.
  if (items.empty()) return {};
  demote_binary_operators(items);
  std::size_t n_draws = 0;
  for (const Item& it : items) n_draws += it.layout.draws.size();
  Hbuild hb(n_draws);
  std::optional<AtomClass> prev;
  for (Item& it : items) {
    if (it.is_space) {
      hb.push(std::move(it.layout));
      // Clearing prev means the atom after an explicit space gets no inter-atom space from the
      // class before the space.
      prev.reset();
      continue;
    }
    if (prev) {
      const int v = atom_space(*prev, it.cls);
      if (v > 0) {
        // A code maps to (code + 2) / 18 em: thin 3/18, medium 4/18, thick 5/18. At size 18, a
        // thick space is 5 points.
        hb.skip(static_cast<float>(v + 2) * size / 18.0f);
      } else if (v < 0 && level == 0) {
        // Negative codes use the same widths but only at script level 0. Ord followed by Bin (code
        // -2) adds 4/18 em at level 0 and nothing in scripts.
        hb.skip(static_cast<float>(-v + 2) * size / 18.0f);
      }
    }
    hb.push(std::move(it.layout));
    prev = it.cls;
  }
  return std::move(hb).finish();
}

std::vector<Node> scene_nodes(Layout&& layout, double x, double y, Color color) {
  // Glyph origins are summed in single precision like the rest of the layout; path points
  // are moved by the origin rounded to single precision.
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  // The origin is first rounded to float and then widened, so paths move by exactly the amount
  // that is added to the glyph origins.
  const double dx = fx, dy = fy;
  std::vector<Node> nodes;
  nodes.reserve(layout.draws.size());
  for (Draw& d : layout.draws) {
    if (auto* g = std::get_if<GlyphDraw>(&d)) {
      TextNode t;
      t.runs.push_back(std::move(g->run));
      t.x = static_cast<double>(fx + g->x);
      t.y = static_cast<double>(fy + g->y);
      t.color = g->color.value_or(color);
      nodes.push_back(Node{std::move(t)});
    } else if (auto* f = std::get_if<FillDraw>(&d)) {
      PathNode p;
      p.path = std::move(f->path);
      translate_path(p.path, dx, dy);
      p.fill = f->color.value_or(color);
      // Fills use the non-zero winding rule, so overlapping subpaths in one fill are all painted.
      p.fill_rule = WindingRule::NonZero;
      nodes.push_back(Node{std::move(p)});
    } else {
      auto& s = std::get<StrokeDraw>(d);
      PathNode p;
      p.path = std::move(s.path);
      translate_path(p.path, dx, dy);
      StrokeStyle st;
      st.color = s.color.value_or(color);
      st.width = s.width;
      // Rules and polylines get round caps and joins, so their ends extend past the end points by
      // half the width.
      st.cap = CapStyle::Round;
      st.join = JoinStyle::Round;
      p.stroke = st;
      nodes.push_back(Node{std::move(p)});
    }
  }
  return nodes;
}

}  // namespace kx::math
