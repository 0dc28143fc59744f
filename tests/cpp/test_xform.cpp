// Data-mapped lines, bands and markers; scale names.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "korvax-core/xform.hpp"

namespace {

using kx::Point;

// Splits a path into one point list per move: each SegMove opens a new list and each SegLine
// extends the newest one, so the path must begin with a move. Any other segment kind fails the
// test, which keeps closes and cubics out of the compared paths.
std::vector<std::vector<Point>> subpaths(const kx::Path& path) {
  std::vector<std::vector<Point>> out;
  for (const auto& seg : path) {
    if (const auto* m = std::get_if<kx::SegMove>(&seg)) {
      out.push_back({m->p});
    } else if (const auto* l = std::get_if<kx::SegLine>(&seg)) {
      out.back().push_back(l->p);
    } else {
      ADD_FAILURE() << "unexpected segment kind";
    }
  }
  return out;
}

// The table shows that parse matches names case-sensitively and falls back to Linear with
// threshold 1 for unknown names. Only "symlog" takes a ":value" suffix; a suffix that is not a
// positive finite number, or has trailing characters, leaves the threshold at 1.
TEST(ScaleFn, Names) {
  using K = kx::ScaleFn::Kind;
  struct Case {
    const char* name;
    K kind;
    double threshold;
  };
  const Case cases[] = {
      {"linear", K::Linear, 1},       {"Log", K::Linear, 1},          {"log", K::Log, 1},
      {"logit", K::Logit, 1},         {"symlog", K::Symlog, 1},       {"symlog:0.5", K::Symlog, 0.5},
      {"symlog:+2e1", K::Symlog, 20}, {"symlog:-2", K::Symlog, 1},    {"symlog:abc", K::Symlog, 1},
      {"symlog:", K::Symlog, 1},      {"symlog:0", K::Symlog, 1},     {"symlog:inf", K::Symlog, 1},
      {"symlog:nan", K::Symlog, 1},   {"symlog:1x", K::Symlog, 1},    {"Symlog:2", K::Linear, 1},
      {"log:2", K::Linear, 1},        {"symlog :2", K::Linear, 1},    {"", K::Linear, 1},
  };
  for (const auto& c : cases) {
    const auto s = kx::ScaleFn::parse(c.name);
    EXPECT_EQ(s.kind, c.kind) << c.name;
    EXPECT_EQ(s.threshold, c.threshold) << c.name;
  }
}

TEST(ScaleFn, Values) {
  const auto sym = kx::ScaleFn::parse("symlog:0.5");
  // For |x| at or below t the result is x times the constant; at |x| = 5 = 10t it is t times (1 +
  // the constant), with the sign mirrored for negative x.
  EXPECT_DOUBLE_EQ(sym(0.25), 0.25 * 1.1111111111111112);
  EXPECT_DOUBLE_EQ(sym(5.0), 0.5 * (1.0 + 1.1111111111111112));
  EXPECT_DOUBLE_EQ(sym(-5.0), -0.5 * (1.0 + 1.1111111111111112));
  EXPECT_DOUBLE_EQ(sym(0.5), 0.5 * 1.1111111111111112);  // the branches meet at t
  EXPECT_TRUE(std::isnan(sym(NAN)));
  const auto log = kx::ScaleFn::parse("log");
  // The log scale is base 10, and the logit scale is log10(p/(1-p)); inputs outside their domains
  // (at most 0 for log, 0 or 1 for logit) map to NaN rather than infinity.
  EXPECT_DOUBLE_EQ(log(100.0), 2.0);
  EXPECT_TRUE(std::isnan(log(0.0)));
  EXPECT_TRUE(std::isnan(log(-1.0)));
  const auto logit = kx::ScaleFn::parse("logit");
  EXPECT_DOUBLE_EQ(logit(0.5), 0.0);
  EXPECT_DOUBLE_EQ(logit(0.9), std::log10(0.9 / (1 - 0.9)));
  EXPECT_TRUE(std::isnan(logit(0.0)));
  EXPECT_TRUE(std::isnan(logit(1.0)));
}

TEST(Simplify, Cases) {
  struct Case {
    std::vector<Point> in;
    double tau;
    std::vector<Point> out;
  };
  const Case cases[] = {
      {{{0, 0}, {5, 0}, {10, 0}}, 0.1, {{0, 0}, {10, 0}}},                     // collinear
      {{{0, 0}, {0.01, 0.02}, {0.05, 0}, {0.03, 0.03}}, 0.1, {{0, 0}, {0.03, 0.03}}},  // all near start
      {{{0, 0}, {10, 0}, {-5, 0}}, 0.1, {{0, 0}, {10, 0}, {-5, 0}}},           // passes its origin
      {{{0, 0}, {10, 0}, {5, 0}}, 0.1, {{0, 0}, {5, 0}}},                      // turns back short
      {{{0, 0}, {10, 0}, {10, 10}}, 0.1, {{0, 0}, {10, 0}, {10, 10}}},         // corner kept
      {{{0, 0}, {10, 0.05}, {20, 0}}, 0.1, {{0, 0}, {20, 0}}},                 // within tolerance
      // 0.06 on each side of the direction: neither alone exceeds tau, their sum does.
      {{{0, 0}, {10, 0}, {20, 0.06}, {30, -0.06}, {40, 0}}, 0.1,
       {{0, 0}, {20, 0.06}, {30, -0.06}, {40, 0}}},
      // Deviation is measured across the direction only: an exact retrace collapses.
      {{{0, 0}, {10, 0}, {0, 0}}, 0.1, {{0, 0}}},
  };
  // simplify_run works in place, so each case simplifies a copy of its input.
  for (const auto& c : cases) {
    auto run = c.in;
    kx::simplify_run(run, c.tau);
    EXPECT_EQ(run, c.out);
  }
}

// The input is 10,001 samples with x stepping by 0.01 up to 100 and y = 50 sin(x/10), so the
// output must keep both ends while dropping most points.
TEST(Simplify, KeepsSineShapeWithinTolerance) {
  std::vector<Point> run;
  for (int i = 0; i <= 10000; ++i) run.push_back({i * 0.01, 50 * std::sin(i * 0.001)});
  auto out = run;
  kx::simplify_run(out, 0.1);
  EXPECT_LT(out.size(), 400u);
  EXPECT_GT(out.size(), 10u);
  EXPECT_EQ(out.front(), run.front());
  EXPECT_EQ(out.back(), run.back());
  // Every input point lies close to the simplified polyline (the bound holds against the
  // direction each segment started with, so allow a little more than tau on each side).
  std::size_t seg = 0;
  // Because x rises through both sequences, the segment index only moves forward. The bound keeps
  // seg + 1 at or below the last index, so trailing points are compared against the final segment.
  for (const auto& p : run) {
    while (seg + 1 < out.size() - 1 && out[seg + 1].x < p.x) ++seg;
    const Point a = out[seg], b = out[seg + 1];
    // The interpolation divides by the segment's x span, which is non-zero because the kept points
    // keep the input's strictly rising x.
    const double t = (p.x - a.x) / (b.x - a.x);
    EXPECT_NEAR(p.y, a.y + t * (b.y - a.y), 0.3) << p.x;
  }
}

// Builds a line request from the given coordinates; the stroke colour is arbitrary but set,
// because the line tests expect a stroke.
kx::LineRequest line(const std::vector<double>& xs, const std::vector<double>& ys) {
  kx::LineRequest r;
  r.xs = xs;
  r.ys = ys;
  r.stroke_color = kx::Color{1, 2, 3, 255};
  return r;
}

// The NaN x ends the first run after (1, 1) and a new move starts at (3, 3). Lines are stroked
// with round caps and joins and never filled.
TEST(Line, BreaksAtNonFinitePoints) {
  const std::vector<double> xs{0, 1, NAN, 3, 4}, ys{0, 1, 2, 3, 4};
  const auto node = kx::build_line_node(line(xs, ys));
  EXPECT_EQ(subpaths(node.path), (std::vector<std::vector<Point>>{{{0, 0}, {1, 1}}, {{3, 3}, {4, 4}}}));
  ASSERT_TRUE(node.stroke);
  EXPECT_EQ(node.stroke->cap, kx::CapStyle::Round);
  EXPECT_EQ(node.stroke->join, kx::JoinStyle::Round);
  EXPECT_FALSE(node.fill);
}

TEST(Line, LogScaleDropsLeadingInvalidWithoutEmptyRun) {
  const std::vector<double> xs{-1, 0, 1, 10}, ys{5, 6, 7, 8};
  auto req = line(xs, ys);
  // With a log x scale, -1 and 0 become NaN and are skipped before any move is emitted; 1 and 10
  // map to 0 and 1 and pair with y values 7 and 8.
  req.map.sx = kx::ScaleFn::parse("log");
  EXPECT_EQ(subpaths(kx::build_line_node(req).path),
            (std::vector<std::vector<Point>>{{{0, 7}, {1, 8}}}));
}

TEST(Line, MapTruncationSimplifyAndLonePoints) {
  // ys has three entries, so the fourth x (99) is ignored. The map is a*v + b: x 0 gives 2*0+1 = 1
  // and x 10 gives 21, while every y gives -1*0+3 = 3. The collinear middle point is simplified
  // away.
  const std::vector<double> xs{0, 5, 10, 99}, ys{0, 0, 0};
  auto req = line(xs, ys);
  req.map.ax = 2;
  req.map.bx = 1;
  req.map.ay = -1;
  req.map.by = 3;
  EXPECT_EQ(subpaths(kx::build_line_node(req).path), (std::vector<std::vector<Point>>{{{1, 3}, {21, 3}}}));
  req.simplify = false;
  // With simplification off or a zero threshold, all three points stay as one move and two lines.
  EXPECT_EQ(kx::build_line_node(req).path.size(), 3u);
  req.simplify = true;
  req.simplify_threshold = 0.0;
  EXPECT_EQ(kx::build_line_node(req).path.size(), 3u);
  const std::vector<double> lone_x{1, NAN, 2}, lone_y{1, 1, 2};
  const auto lone = kx::build_line_node(line(lone_x, lone_y));
  // Each isolated finite point becomes a bare move with no line.
  ASSERT_EQ(lone.path.size(), 2u);  // two lone moves
  EXPECT_TRUE(std::holds_alternative<kx::SegMove>(lone.path[1]));
  const std::vector<double> none;
  EXPECT_TRUE(kx::build_line_node(line(none, none)).path.empty());
}

TEST(Band, Polygons) {
  kx::BandRequest req;
  const std::vector<double> seq{0, 1}, lo{0, 0}, hi{2, 3};
  req.seq = seq;
  req.lo = lo;
  req.hi = hi;
  // With swap_axes the band uses (value, seq) points, otherwise (seq, value). The polygon follows
  // lo forward and hi backward, then closes, giving a move, three lines and a close, five segments
  // for two samples.
  req.swap_axes = true;
  auto node = kx::build_band_node(req);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->path.size(), 5u);
  EXPECT_TRUE(std::holds_alternative<kx::SegClose>(node->path.back()));
  node->path.pop_back();
  EXPECT_EQ(subpaths(node->path), (std::vector<std::vector<Point>>{{{0, 0}, {0, 1}, {3, 1}, {2, 0}}}));
  req.swap_axes = false;
  node = kx::build_band_node(req);
  node->path.pop_back();
  EXPECT_EQ(subpaths(node->path), (std::vector<std::vector<Point>>{{{0, 0}, {1, 0}, {1, 3}, {0, 2}}}));

  const std::vector<double> one{1};
  req.seq = one;
  req.lo = one;
  req.hi = one;
  // A single sample gives no node.
  EXPECT_FALSE(kx::build_band_node(req));

  const std::vector<double> s3{0, 1, 2}, nan3{NAN, NAN, NAN}, h3{5, 6, 7}, h2{5, NAN, 7};
  req.seq = s3;
  req.lo = nan3;
  req.hi = h3;
  // When every lo value is NaN, only the reversed upper edge remains. These cases show three
  // finite points still make a node and two do not.
  node = kx::build_band_node(req);  // the upper edge alone, three points
  ASSERT_TRUE(node);
  node->path.pop_back();
  EXPECT_EQ(subpaths(node->path), (std::vector<std::vector<Point>>{{{2, 7}, {1, 6}, {0, 5}}}));
  req.hi = h2;
  EXPECT_FALSE(kx::build_band_node(req));  // only two finite points left
}

// Counts cubic segments, which is how circles are told apart from straight-edged markers.
int arcs(const kx::Path& p) {
  int n = 0;
  for (const auto& s : p) n += std::holds_alternative<kx::SegCubic>(s);
  return n;
}

TEST(Markers, ShapesByCode) {
  struct Case {
    const char* code;
    std::size_t segments;
    int cubics;
  };
  // Unknown, empty or multi-character codes draw the circle, as "o" does: a move, four cubics and
  // a close. Triangles use a move, two lines and a close; "+" and "x" use two moves and two lines.
  const Case cases[] = {{"^", 4, 0}, {"v", 4, 0}, {"s", 5, 0}, {"D", 5, 0}, {"+", 4, 0},
                        {"x", 4, 0}, {"o", 6, 4}, {"oo", 6, 4}, {"", 6, 4}, {"*", 6, 4}};
  for (const auto& c : cases) {
    kx::Path p;
    kx::append_marker(p, c.code, 5.0);
    EXPECT_EQ(p.size(), c.segments) << c.code;
    EXPECT_EQ(arcs(p), c.cubics) << c.code;
  }
  kx::Path tri;
  kx::append_marker(tri, "^", 10.0);
  EXPECT_EQ(std::get<kx::SegLine>(tri[1]).p, (Point{9.5, 8.0}));
  // Circle tolerance 0.2: r = 250 is still four arcs, r = 1050 five.
  for (auto [d, n] : {std::pair{10.0, 4}, {500.0, 4}, {2100.0, 5}}) {
    kx::Path c;
    kx::append_marker(c, "o", d / 2);
    EXPECT_EQ(arcs(c), n) << d;
    EXPECT_EQ(std::get<kx::SegCubic>(c[static_cast<std::size_t>(n)]).p3, (Point{d / 2, 0}));
  }
  kx::Path neg;
  kx::append_marker(neg, "o", -5.0);
  // A negative radius is used as given, so the circle starts at (-5, 0).
  EXPECT_EQ(std::get<kx::SegMove>(neg[0]).p, (Point{-5, 0}));
}

TEST(Markers, StylesAndCentres) {
  const std::vector<double> xs{1, NAN, 3}, ys{1, 2, 3};
  kx::MarkersRequest req;
  req.xs = xs;
  req.ys = ys;
  req.diameter = 4;
  req.edge_width = 0.5;
  const kx::Color fill{10, 20, 30, 255}, edge{1, 1, 1, 255};

  req.marker = "+";
  // The NaN x point is dropped from the centres. "+" is stroked only, in the fill colour, at width
  // 1.0 rather than edge_width 0.5.
  auto plus = kx::build_markers_node(req, fill);
  EXPECT_EQ(plus.centers, (std::vector<Point>{{1, 1}, {3, 3}}));
  EXPECT_FALSE(plus.fill);
  ASSERT_TRUE(plus.stroke);
  EXPECT_EQ(plus.stroke->color, fill);
  EXPECT_EQ(plus.stroke->width, 1.0);
  EXPECT_EQ(plus.stroke->cap, kx::CapStyle::Round);

  req.marker = "s";
  // A filled shape gets a stroke only once edge_color is set, and that stroke uses edge_width.
  EXPECT_FALSE(kx::build_markers_node(req, fill).stroke);
  req.edge_color = edge;
  auto sq = kx::build_markers_node(req, fill);
  EXPECT_EQ(sq.fill, fill);
  ASSERT_TRUE(sq.stroke);
  EXPECT_EQ(sq.stroke->width, 0.5);
  EXPECT_EQ(sq.stroke->color, edge);
  EXPECT_FALSE(sq.colors);

  const kx::Color c0{1, 0, 0, 255}, c1{2, 0, 0, 255}, c2{3, 0, 0, 255};
  const std::vector<kx::Color> colors{c0, c1, c2};
  // Per-point colours are dropped together with their non-finite points, so c1 goes with the NaN
  // centre, and fill takes the first kept colour.
  auto colored = kx::build_markers_node_colored(req, colors);
  EXPECT_EQ(colored.centers, (std::vector<Point>{{1, 1}, {3, 3}}));
  EXPECT_EQ(*colored.colors, (std::vector<kx::Color>{c0, c2}));
  EXPECT_EQ(colored.fill, c0);
  const std::vector<kx::Color> two{c0, c1};
  const std::vector<double> xs4{1, 2, 3, 4}, ys4{1, 2, 3, 4};
  req.xs = xs4;
  req.ys = ys4;
  // With two colours for four points, only the first two points are kept.
  EXPECT_EQ(kx::build_markers_node_colored(req, two).centers.size(), 2u);
  const std::vector<double> nan1{NAN};
  req.xs = nan1;
  // When no point is finite, the node has no centres and no fill.
  auto empty = kx::build_markers_node_colored(req, two);
  EXPECT_TRUE(empty.centers.empty());
  EXPECT_FALSE(empty.fill);
}

}  // namespace
