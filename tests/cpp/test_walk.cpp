// The shared scene walk (matrix composition, group hand-over) and the vector image-size rule.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "korvax-core/vector_image.hpp"
#include "korvax-core/walk.hpp"

namespace {

using kx::Affine;

// Records what it is handed; groups can be skipped by a predicate.
struct Recorder {
  std::vector<std::string> log;
  bool skip_translucent = false;
  static std::string tag(const Affine& m) {
    std::string s = "(";
    s += std::to_string(m.a);
    s += ',';
    s += std::to_string(m.e);
    s += ')';
    return s;
  }
  void draw(const kx::PathNode&, const Affine& m) { log.push_back("path" + tag(m)); }
  void draw(const kx::TextNode&, const Affine& m) { log.push_back("text" + tag(m)); }
  void draw(const kx::ImageNode&, const Affine& m) { log.push_back("image" + tag(m)); }
  void draw(const kx::MarkersNode&, const Affine& m) { log.push_back("markers" + tag(m)); }
  template <class Children>
  void group(const kx::Group& g, const Affine& m, Children&& children) {
    if (skip_translucent && g.opacity < 1.0f) return;
    log.push_back("begin" + tag(m));
    children(*this);
    log.push_back("end");
  }
};

kx::Group group_of(Affine m, std::vector<kx::Node> children, float opacity = 1.0f) {
  kx::Group g;
  g.matrix = m;
  g.children = std::move(children);
  g.opacity = opacity;
  return g;
}

TEST(Walk, ComposesGroupMatricesChildFirst) {
  kx::Scene scene(10, 10);
  scene.push_node({kx::PathNode{}});
  ASSERT_FALSE(scene.begin_group(group_of({2, 0, 0, 2, 1, 0}, {})));
  ASSERT_FALSE(scene.begin_group(group_of({3, 0, 0, 3, 5, 0}, {})));
  scene.push_node({kx::TextNode{}});
  scene.end_group();
  scene.push_node({kx::ImageNode{}});
  scene.end_group();
  scene.push_node({kx::MarkersNode{}});
  ASSERT_FALSE(scene.begin_group(group_of({}, {})));  // left open: not walked
  scene.push_node({kx::PathNode{}});

  Recorder r;
  kx::walk_scene(scene, Affine{10, 0, 0, 10, 0, 0}, r);
  // Inner group: root(10) o outer(2, +1) o inner(3, +5) = scale 60, x offset 10 * (2*5 + 1).
  const std::vector<std::string> want = {
      "path(10.000000,0.000000)",   "begin(20.000000,10.000000)", "begin(60.000000,110.000000)",
      "text(60.000000,110.000000)", "end",                        "image(20.000000,10.000000)",
      "end",                        "markers(10.000000,0.000000)"};
  EXPECT_EQ(r.log, want);
}

TEST(Walk, BackendMaySkipASubtree) {
  kx::Scene scene(10, 10);
  ASSERT_FALSE(scene.begin_group(group_of({}, {}, 0.5f)));
  scene.push_node({kx::PathNode{}});
  scene.end_group();
  scene.push_node({kx::TextNode{}});
  Recorder r;
  r.skip_translucent = true;
  kx::walk_scene(scene, Affine{}, r);
  EXPECT_EQ(r.log, std::vector<std::string>{"text(1.000000,0.000000)"});
}

kx::ImageNode image_node(std::uint32_t w, std::uint32_t h, double x0, double y0, double x1, double y1) {
  kx::ImageNode n;
  n.image.width = w;
  n.image.height = h;
  n.image.rgba = std::make_shared<const kx::Bytes>(std::size_t{w} * h * 4, 0);
  n.x0 = x0;
  n.y0 = y0;
  n.x1 = x1;
  n.y1 = y1;
  return n;
}

TEST(VectorImage, EmbedSizeFollowsTheResolutionRule) {
  struct Case {
    std::uint32_t w, h;
    double side, dpi;
    std::uint32_t want_w, want_h;
    bool resample;
  };
  const Case cases[] = {
      {10, 10, 100, 200, 278, 278, true},       // coarse image upsampled to 100 * 200 / 72
      {10, 10, 5, 200, 10, 10, false},          // two pixels per point already: kept
      {4000, 4000, 720, 600, 4000, 4000, false},  // target above the source: source kept
      {4000, 4000, 720, 300, 3000, 3000, true},   // downsampled
      {4000, 4000, 720, 72, 720, 720, true},
      {6000, 6000, 1800, 200, 4000, 4000, true},  // 5000 x 5000 target capped at 16 Mpx
      {10, 10, 100, 0, 278, 278, true},           // dpi 0, negative or NaN: as 200
      {10, 10, 100, -5, 278, 278, true},
      {10, 10, 100, NAN, 278, 278, true},
      {1, 1, 100, 200, 1, 1, false},              // under two pixels: kept
      {0, 5, 100, 200, 0, 5, false},              // no pixels: unchanged
      {10, 10, 0, 200, 10, 10, false},            // empty rectangle: target not above 0
  };
  for (const Case& c : cases) {
    const auto node = image_node(c.w, c.h, 0, 0, c.side, c.side);
    const kx::EmbedSize got = kx::vector_embed_size(node, Affine{}, c.dpi);
    EXPECT_EQ(got.width, c.want_w) << c.w << " px over " << c.side << " pt at " << c.dpi;
    EXPECT_EQ(got.height, c.want_h) << c.w << " px over " << c.side << " pt at " << c.dpi;
    EXPECT_EQ(got.resample, c.resample) << c.w << " px over " << c.side << " pt at " << c.dpi;
  }
}

TEST(VectorImage, EmbedSizeStaysUnderTheCeilingWhenOneSideRoundsUpToOnePixel) {
  // 10^9 x 1 pt at 72 dpi: the ceiling's scaling leaves 126,491,106 x 0.13, and the height
  // raised to one pixel must not let the width past 16,000,000 pixels.
  for (const auto& [w, h, sx, sy] : {std::tuple{1e9, 1.0, 16000000u, 1u}, std::tuple{1.0, 1e9, 1u, 16000000u}}) {
    const auto node = image_node(10, 10, 0, 0, w, h);
    const kx::EmbedSize got = kx::vector_embed_size(node, Affine{}, 72);
    EXPECT_EQ(got.width, sx);
    EXPECT_EQ(got.height, sy);
    EXPECT_TRUE(got.resample);
  }
}

TEST(VectorImage, DeviceSizeComesFromTheMatrixAndTheRectangle) {
  // A rotation by 90 degrees swaps nothing: width uses (a, b), height (c, d).
  const auto node = image_node(10, 10, 100, 50, 0, 0);  // corners given in reverse
  const kx::ImageRect r = kx::image_rect(node);
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.w, 100);
  EXPECT_EQ(r.h, 50);
  const kx::EmbedSize got = kx::vector_embed_size(node, Affine{0, 2, -1, 0, 0, 0}, 72);
  EXPECT_EQ(got.width, 200u);
  EXPECT_EQ(got.height, 50u);
  auto nan_corner = image_node(10, 10, NAN, 0, 40, 30);
  const kx::ImageRect rn = kx::image_rect(nan_corner);
  EXPECT_EQ(rn.x, 40);
  EXPECT_EQ(rn.w, 0);
}

}  // namespace

#include "korvax-core/format.hpp"

namespace {

TEST(Format, FixedAndShortestForms) {
  EXPECT_EQ(kx::format_fixed(2.25, 1), "2.2");  // to_chars rounds the exact binary value
  EXPECT_EQ(kx::format_fixed(1e21, 0), "1000000000000000000000");
  EXPECT_EQ(kx::format_fixed(-0.5, 3), "-0.500");
  EXPECT_EQ(kx::format_fixed(7.0, -2), "7");
  EXPECT_EQ(kx::format_fixed(NAN, 2), "NaN");
  EXPECT_EQ(kx::format_fixed(-INFINITY, 2), "-inf");
  EXPECT_EQ(kx::format_fixed(1.7976931348623157e308, 1).size(), 311u);
  EXPECT_EQ(kx::format_shortest(0.0), "0");
  EXPECT_EQ(kx::format_shortest(-3.5), "-3.5");
  EXPECT_EQ(kx::format_shortest(0.1), "0.1");
  EXPECT_EQ(kx::format_shortest(0.1f), "0.1");
  EXPECT_EQ(kx::format_fixed(-0.0001, 3), "-0.000");
  // Shortest forms never use an exponent; non-finite values are spelled as by format_fixed.
  EXPECT_EQ(kx::format_shortest(1e21), "1000000000000000000000");
  EXPECT_EQ(kx::format_shortest(1.5e-7), "0.00000015");
  EXPECT_EQ(kx::format_shortest(10.3f), "10.3");
  EXPECT_EQ(kx::format_shortest(-0.0), "-0");
  EXPECT_EQ(kx::format_shortest(NAN), "NaN");
  EXPECT_EQ(kx::format_shortest(-INFINITY), "-inf");
  EXPECT_EQ(kx::format_shortest(4.9406564584124654e-324).size(), 326u);
  EXPECT_EQ(kx::format_uint(18446744073709551615ull), "18446744073709551615");
}

}  // namespace
