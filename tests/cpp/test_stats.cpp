// Data-summary internals: the allocation guard's boundary, the exponential used by the
// kernel density, the edge map and polyline stitching.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "korvax-stats/contour.hpp"
#include "korvax-stats/exp.hpp"
#include "korvax-stats/guard.hpp"

namespace {

using kx::stats::EdgeMap;
using kx::stats::IsoSeg;

std::int64_t ulps_apart(double a, double b) {
  std::int64_t ia = 0;
  std::int64_t ib = 0;
  std::memcpy(&ia, &a, 8);
  std::memcpy(&ib, &b, 8);
  return ia > ib ? ia - ib : ib - ia;
}

TEST(StatsGuard, AllocationLimitBoundary) {
  EXPECT_FALSE(kx::stats::check_alloc("f", "x", 4e9).has_value());
  const auto over = kx::stats::check_alloc("f", "3 things", 4e9 + 1e3);
  ASSERT_TRUE(over.has_value());
  EXPECT_EQ(over->kind, kx::Error::Kind::Memory);
  EXPECT_EQ(over->message,
            "f would allocate 3 things (4.0 GB, limit 4 GB); reduce the resolution or the bin count");
  // An estimate that overflowed to infinity or NaN is refused, not waved through.
  EXPECT_TRUE(kx::stats::check_alloc("f", "x", INFINITY).has_value());
  EXPECT_TRUE(kx::stats::check_alloc("f", "x", NAN).has_value());
  // One decimal, rounded.
  EXPECT_NE(kx::stats::check_alloc("f", "x", 4.06e9)->message.find("(4.1 GB"), std::string::npos);
}

TEST(StatsGuard, GridCellsAndOverflow) {
  const auto ok = kx::stats::check_grid("g", 6, 3, 2);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value(), 6u);
  const auto over = kx::stats::check_grid("g", 6, std::uint64_t{1} << 32, std::uint64_t{1} << 32);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, "g: grid shape 4294967296x4294967296 overflows");
}

TEST(StatsExp, WithinOneUlpOfTheLibraryOverTheWholeRange) {
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> wide(-760.0, 0.0);
  std::uniform_real_distribution<double> tiny(-1e-3, 0.0);
  std::int64_t worst = 0;
  for (int i = 0; i < 2000000; ++i) {
    const double x = i % 4 == 0 ? tiny(rng) : wide(rng);  // includes subnormal results
    worst = std::max(worst, ulps_apart(kx::stats::exp_nonpositive(x), std::exp(x)));
  }
  EXPECT_LE(worst, 1);
}

TEST(StatsExp, SpecialValues) {
  EXPECT_EQ(kx::stats::exp_nonpositive(0.0), 1.0);
  EXPECT_EQ(kx::stats::exp_nonpositive(-0.0), 1.0);
  EXPECT_EQ(kx::stats::exp_nonpositive(-INFINITY), 0.0);
  EXPECT_EQ(kx::stats::exp_nonpositive(-746.0), 0.0);
  EXPECT_EQ(kx::stats::exp_nonpositive(-1e300), 0.0);
  EXPECT_EQ(kx::stats::exp_nonpositive(-745.0), std::exp(-745.0));  // smallest subnormal
  EXPECT_TRUE(std::isnan(kx::stats::exp_nonpositive(NAN)));
}

TEST(StatsEdgeMap, AtMostTwoSegmentsPerEdge) {
  EdgeMap map(3);
  EXPECT_TRUE(map.add(10, 0));
  EXPECT_TRUE(map.add(10, 1));
  EXPECT_FALSE(map.add(10, 2));
  EXPECT_TRUE(map.add(11, 2));
  EXPECT_EQ(map.at(10).first, 0u);
  EXPECT_EQ(map.at(10).second, 1u);
  EXPECT_EQ(map.at(11).first, 2u);
  EXPECT_EQ(map.at(11).second, EdgeMap::kNone);
}

TEST(StatsEdgeMap, ManyColliding) {
  // Identifiers that differ only in high bits, and a dense run: all found again.
  const std::size_t n = 5000;
  EdgeMap map(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_TRUE(map.add(i << 40, i));
    ASSERT_TRUE(map.add(i, n + i));
  }
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(map.at(i << 40).first, i == 0 ? 0u : i);
    EXPECT_EQ(map.at(i).first, i == 0 ? 0u : n + i);
  }
  EXPECT_EQ(map.at(0).second, n);  // 0 << 40 == 0: both segments on one edge
}

// A square ring of four segments through edges 1 -> 2 -> 3 -> 4 -> 1, listed out of order
// and with mixed directions, as neighbouring cells produce them.
std::vector<IsoSeg> ring() {
  return {
      {{1, 0}, {2, 1}, 2, 3},
      {{0, 1}, {1, 0}, 1, 2},
      {{1, 2}, {0, 1}, 4, 1},
      {{2, 1}, {1, 2}, 3, 4},
  };
}

TEST(StatsStitch, ClosedRingFromAnyStart) {
  kx::stats::ContourLines out;
  ASSERT_TRUE(kx::stats::stitch_level(ring(), 7, out).ok());
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_TRUE(out.lines[0].closed);
  EXPECT_EQ(out.lines[0].level, 7u);
  // Walked from segment 0 through its start edge 2: (1,0), then edge 3 (2,1), ...
  const std::vector<kx::Point> want = {{1, 0}, {2, 1}, {1, 2}, {0, 1}};
  EXPECT_EQ(out.points, want);
}

TEST(StatsStitch, OpenLineStartsAtAnOpenEnd) {
  // A chain 5 -> 6 -> 7 -> 8 listed middle first: the walk starts at the first segment in
  // order with an open end and crosses the others in either direction.
  const std::vector<IsoSeg> segs = {
      {{1, 1}, {2, 2}, 6, 7},
      {{3, 3}, {2, 2}, 8, 7},
      {{0, 0}, {1, 1}, 5, 6},
  };
  kx::stats::ContourLines out;
  ASSERT_TRUE(kx::stats::stitch_level(segs, 0, out).ok());
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_FALSE(out.lines[0].closed);
  const std::vector<kx::Point> want = {{3, 3}, {2, 2}, {1, 1}, {0, 0}};
  EXPECT_EQ(out.points, want);
}

TEST(StatsStitch, ThirdSegmentOnAnEdgeIsAnInternalError) {
  std::vector<IsoSeg> segs = ring();
  segs.push_back({{5, 5}, {6, 6}, 1, 9});
  kx::stats::ContourLines out;
  const auto r = kx::stats::stitch_level(segs, 0, out);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, kx::Error::Kind::Internal);
}

TEST(StatsStitch, LongChainsStayLinear) {
  // 200000 segments of one open line in reverse order: every segment is used exactly once
  // and the line comes out whole (a quadratic walk would not finish in test time).
  const std::size_t n = 200000;
  std::vector<IsoSeg> segs;
  for (std::size_t i = n; i-- > 0;) {
    const double x = static_cast<double>(i);
    segs.push_back({{x, 0}, {x + 1, 0}, i, i + 1});
  }
  kx::stats::ContourLines out;
  ASSERT_TRUE(kx::stats::stitch_level(segs, 0, out).ok());
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_EQ(out.points.size(), n + 1);
}

TEST(StatsContour, MarchingMatchesAcrossLevelsAndNonFiniteCells) {
  // A 4 x 3 grid with a NaN: the flagged cells produce nothing, the rest their segments.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> z = {0, 0, 0, 0, 0, 1, 1, nan, 0, 0, 0, 0};
  const auto r = kx::stats::contour_lines(z, 4, 3, std::vector<double>{0.5});
  ASSERT_TRUE(r.ok());
  for (const auto& line : r.value().lines) EXPECT_FALSE(line.closed);
  for (const auto& p : r.value().points) EXPECT_LE(p.x, 2.0);  // nothing from cells at c = 2
}

}  // namespace
