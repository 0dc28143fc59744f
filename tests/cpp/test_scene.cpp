// Scene records: group stack, clip outlines and the path node add_path builds.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "korvax-core/scene.hpp"

namespace {

using kx::Point;

// Counts the cubic segments of a path; each `holds_alternative` result is a bool that adds 0 or 1,
// so moves, lines and closes count for nothing.
int count_cubics(const kx::Path& p) {
  int n = 0;
  for (const auto& s : p) n += std::holds_alternative<kx::SegCubic>(s);
  return n;
}

// Traced from the formula below: r = 254.99 gives s = 5099.8, under the threshold, so four arcs; r
// = 255 gives s = 5100 and (1.1163 × 5100)^(1/6) ≈ 4.23, rounded up to 5; r = 1e6 gives s = 2e7
// and ≈ 16.8, rounded up to 17. A negative radius uses its absolute value, and zero stays at four.
TEST(CircleClip, ArcCountFollowsRadius) {
  struct Case {
    double r;
    int arcs;
  };
  // s = |r| / 0.05; four arcs below 5099.96, else ceil((1.1163 s)^(1/6)).
  const Case cases[] = {{10.0, 4}, {-10.0, 4}, {0.0, 4}, {254.99, 4}, {255.0, 5}, {300.0, 5},
                        {1e6, 17}};
  for (const auto& c : cases) {
    const kx::Path p = kx::circle_clip_path(1.0, 2.0, c.r);
    EXPECT_EQ(count_cubics(p), c.arcs) << "r=" << c.r;
    // The path is one move, one cubic per arc and one close, so its length is the arc count plus
    // two.
    ASSERT_EQ(p.size(), static_cast<std::size_t>(c.arcs) + 2);
    EXPECT_TRUE(std::holds_alternative<kx::SegMove>(p.front()));
    EXPECT_TRUE(std::holds_alternative<kx::SegClose>(p.back()));
  }
}

// r = 300 gives s = 6000 and (1.1163 × 6000)^(1/6) ≈ 4.34, so five arcs and seven segments.
TEST(CircleClip, GeometryAtRadius300) {
  const double cx = 40.0, cy = 50.0, r = 300.0;
  const kx::Path p = kx::circle_clip_path(cx, cy, r);
  ASSERT_EQ(p.size(), 7u);
  EXPECT_EQ(std::get<kx::SegMove>(p[0]).p, (Point{cx + r, cy}));
  const int n = 5;
  // Handle length for an arc spanning 2π/n, here with n = 5; this formula would give about 0.5523
  // for n = 4, which is why the four-arc case is checked against its own constant further down.
  const double k = 4.0 / 3.0 * std::tan(std::numbers::pi / (2.0 * n));
  for (int i = 1; i <= n; ++i) {
    const auto& c = std::get<kx::SegCubic>(p[static_cast<std::size_t>(i)]);
    const double t0 = (i - 1) * 2.0 * std::numbers::pi / n, t1 = i * 2.0 * std::numbers::pi / n;
    // The first control point is the arc's start pushed k·r along the tangent (−sin t0, cos t0);
    // the second is the arc's end pulled back along the tangent at t1.
    EXPECT_NEAR(c.p1.x, cx + r * (std::cos(t0) - k * std::sin(t0)), 1e-9);
    EXPECT_NEAR(c.p1.y, cy + r * (std::sin(t0) + k * std::cos(t0)), 1e-9);
    EXPECT_NEAR(c.p2.x, cx + r * (std::cos(t1) + k * std::sin(t1)), 1e-9);
    EXPECT_NEAR(c.p2.y, cy + r * (std::sin(t1) - k * std::cos(t1)), 1e-9);
    // The last arc's end point is skipped here because cos and sin of 2π are not exactly 1 and 0
    // in floating point; the exact values are checked below instead.
    if (i < n) {
      EXPECT_NEAR(c.p3.x, cx + r * std::cos(t1), 1e-9);
      EXPECT_NEAR(c.p3.y, cy + r * std::sin(t1), 1e-9);
    }
  }
  // The last arc closes exactly on the start point, and its second control uses sin 0, cos 1.
  const auto& last = std::get<kx::SegCubic>(p[5]);
  EXPECT_EQ(last.p3, (Point{cx + r, cy}));
  EXPECT_EQ(last.p2, (Point{cx + r, cy - r * k}));
}

// With r = 10 the first arc runs from (10, 0) to (0, 10). Its end x is only near zero because
// cos(π/2) times 10 leaves a rounding residue.
TEST(CircleClip, FourArcsUseFixedHandle) {
  const kx::Path p = kx::circle_clip_path(0.0, 0.0, 10.0);
  const auto& first = std::get<kx::SegCubic>(p[1]);
  EXPECT_DOUBLE_EQ(first.p1.x, 10.0);
  EXPECT_DOUBLE_EQ(first.p1.y, 10.0 * 0.551915024494);
  EXPECT_NEAR(first.p3.x, 0.0, 1e-12);
  EXPECT_DOUBLE_EQ(first.p3.y, 10.0);
  // The fourth arc ends exactly on the start point, with no trigonometric rounding.
  EXPECT_EQ(std::get<kx::SegCubic>(p[4]).p3, (Point{10.0, 0.0}));
}

// NaN and both infinities fall back to the four-arc outline, so the arc count never depends on a
// non-finite value.
TEST(CircleClip, NonFiniteAndHugeRadiiStayBounded) {
  for (double r : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
    EXPECT_EQ(count_cubics(kx::circle_clip_path(0, 0, r)), 4);
  }
  // A radius that would ask for ~1e50 arcs is capped instead of exhausting memory.
  EXPECT_EQ(count_cubics(kx::circle_clip_path(0, 0, 1e300)), 4096);
}

// The arguments act as x, y, width and height: the corners are (1, 2), (1 + 3, 2), (4, 2 + 4) and
// (1, 6), followed by a close.
TEST(RectClip, Outline) {
  const kx::Path p = kx::rect_clip_path(1, 2, 3, 4);
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(std::get<kx::SegMove>(p[0]).p, (Point{1, 2}));
  EXPECT_EQ(std::get<kx::SegLine>(p[1]).p, (Point{4, 2}));
  EXPECT_EQ(std::get<kx::SegLine>(p[2]).p, (Point{4, 6}));
  EXPECT_EQ(std::get<kx::SegLine>(p[3]).p, (Point{1, 6}));
  EXPECT_TRUE(std::holds_alternative<kx::SegClose>(p[4]));
}

// When both a rectangle and a circle are given, the circle outline is used; radius 10 is below the
// threshold, so it has four arcs. Matrix and opacity are stored as passed.
TEST(MakeGroup, ClipChoice) {
  const kx::Affine m{2, 0, 0, 2, 5, 6};
  const std::array<double, 4> rect{0, 0, 10, 10};
  const std::array<double, 3> circle{5, 5, 10};
  const kx::Group both = kx::make_group(m, rect, 0.5f, circle);
  ASSERT_TRUE(both.clip);
  EXPECT_EQ(count_cubics(both.clip->path), 4);  // the circle wins
  EXPECT_EQ(both.clip->rule, kx::WindingRule::NonZero);
  EXPECT_EQ(both.matrix, m);
  EXPECT_EQ(both.opacity, 0.5f);
  // A rectangle alone gives the five-segment rectangle outline, and passing neither shape leaves
  // the group without a clip.
  const kx::Group rect_only = kx::make_group(m, rect, 1.0f, std::nullopt);
  ASSERT_TRUE(rect_only.clip);
  EXPECT_EQ(rect_only.clip->path.size(), 5u);
  EXPECT_FALSE(kx::make_group(m, std::nullopt, 1.0f, std::nullopt).clip);
}

// Nodes pushed while groups are open go into the innermost open group. Closing a group hands it to
// its parent, or to the scene's node list once no group is left open. Each `begin_group` result
// here is required to test false.
TEST(SceneStack, GroupsNestAndCloseIntoParents) {
  kx::Scene s(100, 50);
  // With no group open, `end_group` is ignored instead of underflowing the stack.
  s.end_group();  // nothing open: no effect
  EXPECT_TRUE(s.nodes().empty());
  ASSERT_FALSE(s.begin_group(kx::Group{}));
  s.push_node(kx::Node{kx::PathNode{}});
  ASSERT_FALSE(s.begin_group(kx::Group{}));
  s.push_node(kx::Node{kx::PathNode{}});
  s.push_node(kx::Node{kx::PathNode{}});
  EXPECT_TRUE(s.nodes().empty());  // open groups are not part of the tree
  s.end_group();
  EXPECT_TRUE(s.nodes().empty());
  s.end_group();
  ASSERT_EQ(s.nodes().size(), 1u);
  // The outer group's children keep push order: the path pushed before the inner group opened,
  // then the inner group holding its two paths.
  const auto& outer = std::get<kx::Group>(s.nodes()[0].kind);
  ASSERT_EQ(outer.children.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<kx::PathNode>(outer.children[0].kind));
  EXPECT_EQ(std::get<kx::Group>(outer.children[1].kind).children.size(), 2u);
  // A group that is never closed stays on the stack, counted by `open_groups`, and never reaches
  // `nodes()`.
  ASSERT_FALSE(s.begin_group(kx::Group{}));  // never closed: stays out of the picture
  s.push_node(kx::Node{kx::PathNode{}});
  EXPECT_EQ(s.nodes().size(), 1u);
  EXPECT_EQ(s.open_groups(), 1u);
}

// Points become one move followed by one line per further point, and `close` appends a close
// segment. Three closed points give 4 segments and three open ones give 3; with no points the path
// stays empty even when `close` is set.
TEST(BuildPathNode, Geometry) {
  kx::PathRequest req;
  req.stroke_color = kx::Color{1, 2, 3, 4};
  req.close = true;
  EXPECT_TRUE(kx::build_path_node(req).path.empty());  // no points: empty even when closed
  req.points = {{0, 0}, {1, 1}, {2, 0}};
  const kx::PathNode n = kx::build_path_node(req);
  ASSERT_EQ(n.path.size(), 4u);
  EXPECT_EQ(std::get<kx::SegMove>(n.path[0]).p, (Point{0, 0}));
  EXPECT_EQ(std::get<kx::SegLine>(n.path[2]).p, (Point{2, 0}));
  EXPECT_TRUE(std::holds_alternative<kx::SegClose>(n.path[3]));
  req.close = false;
  EXPECT_EQ(kx::build_path_node(req).path.size(), 3u);
}

// Cap, join and fill-rule names are matched as exact lowercase strings. Any other spelling,
// different capitalisation or an empty string falls back to butt caps, round joins and the nonzero
// rule.
TEST(BuildPathNode, StyleNamesMatchExactlyElseDefault) {
  struct Case {
    const char* cap;
    const char* join;
    const char* rule;
    kx::CapStyle want_cap;
    kx::JoinStyle want_join;
    kx::WindingRule want_rule;
  };
  using C = kx::CapStyle;
  using J = kx::JoinStyle;
  using W = kx::WindingRule;
  const Case cases[] = {
      {"butt", "round", "nonzero", C::Butt, J::Round, W::NonZero},
      {"round", "miter", "evenodd", C::Round, J::Miter, W::EvenOdd},
      {"square", "bevel", "nonzero", C::Square, J::Bevel, W::NonZero},
      {"ROUND", "mitre", "even-odd", C::Butt, J::Round, W::NonZero},
      {"Square", "BEVEL", "EvenOdd", C::Butt, J::Round, W::NonZero},
      {"", "", "", C::Butt, J::Round, W::NonZero},
  };
  // A stroke colour is set (the default colour) so that a stroke record exists to carry cap and
  // join, and the fill colour must pass through unchanged.
  for (const auto& c : cases) {
    kx::PathRequest req;
    req.points = {{0, 0}, {1, 0}};
    req.stroke_color = kx::Color{};
    req.fill_color = kx::Color{9, 9, 9, 9};
    req.cap = c.cap;
    req.join = c.join;
    req.fill_rule = c.rule;
    const kx::PathNode n = kx::build_path_node(req);
    ASSERT_TRUE(n.stroke);
    EXPECT_EQ(n.stroke->cap, c.want_cap) << c.cap;
    EXPECT_EQ(n.stroke->join, c.want_join) << c.join;
    EXPECT_EQ(n.fill_rule, c.want_rule) << c.rule;
    EXPECT_EQ(n.fill, (kx::Color{9, 9, 9, 9}));
  }
}

// A dash list is kept only when it has at least two entries; one entry or none leaves no dash. The
// stroke width is not validated.
TEST(BuildPathNode, DashNeedsTwoEntriesAndStrokeIgnoredWithoutColour) {
  kx::PathRequest req;
  req.points = {{0, 0}, {10, 0}};
  req.stroke_color = kx::Color{0, 0, 0, 255};
  req.stroke_width = -3.0;  // stored unchanged
  req.dash = std::vector<float>{4.0f};
  auto n = kx::build_path_node(req);
  ASSERT_TRUE(n.stroke);
  EXPECT_FALSE(n.stroke->dash);
  EXPECT_EQ(n.stroke->width, -3.0);
  req.dash = std::vector<float>{};
  EXPECT_FALSE(kx::build_path_node(req).stroke->dash);
  req.dash = std::vector<float>{4.0f, 2.0f};
  EXPECT_EQ(kx::build_path_node(req).stroke->dash, (std::vector<float>{4.0f, 2.0f}));
  // Without a stroke colour no stroke is built; the fill is also absent because this request never
  // set a fill colour.
  req.stroke_color.reset();
  n = kx::build_path_node(req);
  EXPECT_FALSE(n.stroke);
  EXPECT_FALSE(n.fill);
}

}  // namespace
