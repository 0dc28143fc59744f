// The drawing rules renderers share (korvax-core/draw_rules.hpp) and KX_ASSERT.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "korvax-core/assert.hpp"
#include "korvax-core/draw_rules.hpp"

namespace {

// Records the commands a path is cleaned up to, one letter each (coordinates of moves kept).
struct Letters {
  std::string s;
  float last_x = 0, last_y = 0;
  void move(float x, float y) {
    s += 'M';
    last_x = x;
    last_y = y;
  }
  void line(float, float) { s += 'L'; }
  void quad(float, float, float, float) { s += 'Q'; }
  void cubic(float, float, float, float, float, float) { s += 'C'; }
  void close() { s += 'Z'; }
};

TEST(CleanPath, MovesCollapseAndClosesDoNotRepeat) {
  const kx::Path p = {kx::SegMove{{1, 1}}, kx::SegMove{{2, 3}},  kx::SegLine{{4, 4}},
                      kx::SegClose{},      kx::SegClose{},       kx::SegQuad{{0, 0}, {1, 1}},
                      kx::SegCubic{{0, 0}, {1, 1}, {2, 2}}, kx::SegClose{}};
  Letters out;
  EXPECT_TRUE(kx::emit_clean_path(p, out));
  EXPECT_EQ(out.s, "MLZQCZ");
  EXPECT_EQ(out.last_x, 2.0f);  // the later of two moves wins
  EXPECT_EQ(out.last_y, 3.0f);
  // A leading close is kept (whether it is drawn is each renderer's rule); a trailing move too.
  Letters lead;
  EXPECT_TRUE(kx::emit_clean_path({kx::SegClose{}, kx::SegClose{}, kx::SegMove{{0, 0}}}, lead));
  EXPECT_EQ(lead.s, "ZM");
  Letters empty;
  EXPECT_TRUE(kx::emit_clean_path({}, empty));
  EXPECT_EQ(empty.s, "");
}

TEST(CleanPath, FiniteInSinglePrecision) {
  Letters a, b, c;
  // Non-finite in a move that is dropped still makes the path undrawable.
  EXPECT_FALSE(kx::emit_clean_path({kx::SegMove{{NAN, 0}}, kx::SegMove{{0, 0}}, kx::SegLine{{1, 1}}}, a));
  // 1e39 is finite as a double but not as a float.
  EXPECT_FALSE(kx::emit_clean_path({kx::SegMove{{0, 0}}, kx::SegLine{{1e39, 1}}}, b));
  EXPECT_TRUE(kx::emit_clean_path({kx::SegMove{{0, 0}}, kx::SegLine{{1e38, 1}}}, c));
}

TEST(DashRule, AtLeastTwoEntries) {
  EXPECT_FALSE(kx::is_dash_pattern({}));
  EXPECT_FALSE(kx::is_dash_pattern({3.0f}));
  EXPECT_TRUE(kx::is_dash_pattern({3.0f, 1.0f}));
  EXPECT_TRUE(kx::is_dash_pattern({3.0f, 1.0f, 2.0f}));  // odd counts are each renderer's call
  EXPECT_FALSE(kx::dash_from_list(std::vector<float>{1.0f}));
  EXPECT_TRUE(kx::dash_from_list(std::vector<float>{1.0f, 2.0f}));
}

TEST(GroupOpacity, NotBelowOneIsOpaque) {
  using R = kx::NegativeOpacity;
  for (R rule : {R::Transparent, R::Opaque, R::Unchanged}) {
    EXPECT_FALSE(kx::group_opacity(1.0f, rule));
    EXPECT_FALSE(kx::group_opacity(1.5f, rule));
    EXPECT_FALSE(kx::group_opacity(NAN, rule));
    EXPECT_EQ(kx::group_opacity(0.25f, rule), 0.25f);
    EXPECT_EQ(kx::group_opacity(0.0f, rule), 0.0f);
  }
  EXPECT_EQ(kx::group_opacity(-0.5f, R::Transparent), 0.0f);  // raster clamps
  EXPECT_EQ(kx::group_opacity(-0.5f, R::Opaque), 1.0f);       // PDF draws opaque
  EXPECT_EQ(kx::group_opacity(-0.5f, R::Unchanged), -0.5f);   // SVG writes it
  EXPECT_EQ(kx::clamp_opacity(NAN), 1.0f);
  EXPECT_EQ(kx::clamp_opacity(2.0f), 1.0f);
  EXPECT_EQ(kx::clamp_opacity(-1.0f), 0.0f);
  EXPECT_EQ(kx::clamp_opacity(0.5f), 0.5f);
}

TEST(Assert, ActiveOnlyWhenEnabled) {
  int evaluated = 0;
  KX_ASSERT((++evaluated, true), "never fails");
#if defined(KX_ENABLE_ASSERTS)
  EXPECT_EQ(evaluated, 1);
  EXPECT_DEATH(KX_ASSERT(evaluated == 0, "the count is zero"), "invariant violated: the count is zero");
#else
  EXPECT_EQ(evaluated, 0);  // not evaluated at all
#endif
}

}  // namespace
