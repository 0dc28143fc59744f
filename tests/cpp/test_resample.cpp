// Box-filter taps, resampling paths and image node construction.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "korvax-core/images.hpp"
#include "korvax-core/resample.hpp"

namespace {

// Flattens the offset-indexed tap table into one list per destination. The taps of destination e
// are taps[offsets[e]] up to but not including taps[offsets[e + 1]], so offsets needs b + 1
// entries.
std::vector<std::vector<std::pair<std::uint32_t, float>>> taps_of(std::uint32_t a, std::uint32_t b) {
  const auto t = kx::AxisTaps::box_filter(a, b);
  EXPECT_EQ(t.offsets.size(), std::size_t{b} + 1);
  std::vector<std::vector<std::pair<std::uint32_t, float>>> out(b);
  for (std::uint32_t e = 0; e < b; ++e) {
    for (auto k = t.offsets[e]; k < t.offsets[e + 1]; ++k) out[e].push_back({t.taps[k].index, t.taps[k].weight});
  }
  return out;
}

TEST(BoxFilter, WorkedCases) {
  using V = std::vector<std::vector<std::pair<std::uint32_t, float>>>;
  // 4 to 2 gives each destination two sources at half weight. In 2 to 4, each destination lies
  // inside one source at weight 1.
  EXPECT_EQ(taps_of(4, 2), (V{{{0, 0.5f}, {1, 0.5f}}, {{2, 0.5f}, {3, 0.5f}}}));
  EXPECT_EQ(taps_of(2, 4), (V{{{0, 1.f}}, {{0, 1.f}}, {{1, 1.f}}, {{1, 1.f}}}));
  const auto t23 = taps_of(2, 3);
  // In 2 to 3, destination 1 covers source span [2/3, 4/3], which is 1/3 in each source out of a
  // width of 2/3, giving 0.5 each. Destination 0, [0, 2/3], lies wholly in source 0.
  EXPECT_EQ(t23[1], (std::vector<std::pair<std::uint32_t, float>>{{0, 0.5f}, {1, 0.5f}}));
  EXPECT_EQ(t23[0], (std::vector<std::pair<std::uint32_t, float>>{{0, 1.f}}));
  EXPECT_EQ(taps_of(1, 1), (V{{{0, 1.f}}}));
}

TEST(BoxFilter, WeightsSumToOneAndCoverEveryDestination) {
  // Pairs cover shrinking, enlarging, large ratios both ways and equal sizes.
  for (auto [a, b] : {std::pair{7u, 3u}, {3u, 7u}, {1000u, 17u}, {17u, 1000u}, {5u, 5u}}) {
    const auto t = taps_of(a, b);
    for (const auto& e : t) {
      ASSERT_FALSE(e.empty());
      double s = 0;
      for (auto [k, w] : e) {
        s += w;
        EXPECT_LT(k, a);
      }
      EXPECT_NEAR(s, 1.0, 1e-6);
    }
  }
}

// Wraps an RGBA buffer in immutable shared storage, with no field attached.
kx::ImageData rgba_image(std::uint32_t w, std::uint32_t h, kx::Bytes px) {
  kx::ImageData im;
  im.rgba = std::make_shared<const kx::Bytes>(std::move(px));
  im.width = w;
  im.height = h;
  return im;
}

// 256 RGBA entries of 4 bytes each. Entry i has red i, green 255 - i, blue 7 and full alpha, so
// the entry used can be read back from the colour.
kx::Bytes opaque_ramp_lut() {
  kx::Bytes lut(1024);
  for (int i = 0; i < 256; ++i) {
    lut[4 * i] = static_cast<std::uint8_t>(i);
    lut[4 * i + 1] = static_cast<std::uint8_t>(255 - i);
    lut[4 * i + 2] = 7;
    lut[4 * i + 3] = 255;
  }
  return lut;
}

// Opaque red is averaged with fully transparent blue. Alpha is (255 + 0) / 2 = 127.5, which rounds
// to 128. Colour is weighted by alpha, so the blue adds no tint and red stays 255.
TEST(Resample, TransparentPixelHalvesAlphaWithoutTint) {
  const auto im = rgba_image(2, 1, {255, 0, 0, 255, 0, 0, 255, 0});
  const auto r = kx::resampled_to(im, 1, 1);
  EXPECT_EQ(*r.rgba, (kx::Bytes{255, 0, 0, 128}));
  EXPECT_FALSE(r.field);
}

TEST(Resample, FieldAveragesFiniteValuesOnly) {
  // The only finite value, 0, maps to LUT entry 0 = {0, 255, 7, 255}. The NaN pixel adds no
  // coverage, so alpha comes out at 128.
  auto im = kx::with_field(rgba_image(2, 1, kx::Bytes(8, 0)), {0.0f, NAN}, opaque_ramp_lut());
  const auto r = kx::resampled_to(im, 1, 1);
  EXPECT_EQ(*r.rgba, (kx::Bytes{0, 255, 7, 128}));
  ASSERT_TRUE(r.field);
  EXPECT_EQ((*r.field->values)[0], 0.0f);
  EXPECT_EQ(r.field->lut->size(), 1024u);
  EXPECT_NE(r.field->lut.get(), im.field->lut.get());  // a fresh copy of the table
}

TEST(Resample, FieldAtOwnSizeReproducesPixels) {
  const auto lut = opaque_ramp_lut();
  std::vector<float> values{0.0f, 0.25f, NAN, 1.0f, 0.5f, 0.75f};
  kx::Bytes px(24, 0);
  // Each pixel is the LUT entry at round(v * 255); for example, 0.25 gives 63.75, which rounds to
  // 64. NaN pixels stay all zero.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (std::isnan(values[i])) continue;
    const int idx = static_cast<int>(std::round(values[i] * 255.0f));
    for (int c = 0; c < 4; ++c) px[4 * i + c] = lut[4 * idx + c];
  }
  const auto im = kx::with_field(rgba_image(3, 2, px), values, lut);
  const auto r = kx::resampled_to(im, 3, 2);
  EXPECT_EQ(*r.rgba, px);
  // At the same size, NaN values pass through and are not replaced.
  EXPECT_TRUE(std::isnan((*r.field->values)[2]));
}

TEST(Resample, UnusableInputGivesUnchangedCopy) {
  // 15 bytes is one short of 2 * 2 * 4. The bytes come back unchanged but carry the requested
  // width, so the result is not drawable.
  const auto short_img = rgba_image(2, 2, kx::Bytes(15, 9));
  auto r = kx::resampled_to(short_img, 4, 4);
  EXPECT_EQ(*r.rgba, kx::Bytes(15, 9));
  EXPECT_EQ(r.width, 4u);
  EXPECT_FALSE(kx::image_is_drawable(r));
  // A zero target dimension also returns the source bytes unchanged.
  r = kx::resampled_to(rgba_image(2, 2, kx::Bytes(16, 9)), 0, 3);
  EXPECT_EQ(r.rgba->size(), 16u);
  // A field of the wrong length falls back to the RGBA path.
  auto im = kx::with_field(rgba_image(1, 1, {1, 2, 3, 255}), {0.5f, 0.5f}, opaque_ramp_lut());
  // The field has two values for one pixel, so it is ignored. The single RGBA pixel is enlarged to
  // 2x2 by repeating it.
  r = kx::resampled_to(im, 2, 2);
  EXPECT_EQ(*r.rgba, (kx::Bytes{1, 2, 3, 255, 1, 2, 3, 255, 1, 2, 3, 255, 1, 2, 3, 255}));
  EXPECT_FALSE(r.field);
}

// Straightforward reference: a double loop averaging premultiplied colour over the exact
// area each destination pixel covers.
kx::Bytes reference_rgba(const kx::Bytes& src, int w, int h, int tw, int th) {
  kx::Bytes out(static_cast<std::size_t>(tw) * th * 4);
  // Destination pixel x covers the source span [x * sx, (x + 1) * sx), and likewise for y.
  const double sx = double(w) / tw, sy = double(h) / th;
  for (int y = 0; y < th; ++y) {
    for (int x = 0; x < tw; ++x) {
      double acc[4] = {0, 0, 0, 0}, area = 0;
      for (int j = 0; j < h; ++j) {
        // Overlap length of source row j with the destination span. Zero or negative means they do
        // not touch.
        const double oy = std::min((y + 1) * sy, j + 1.0) - std::max(y * sy, double(j));
        if (oy <= 0) continue;
        for (int i = 0; i < w; ++i) {
          const double ox = std::min((x + 1) * sx, i + 1.0) - std::max(x * sx, double(i));
          if (ox <= 0) continue;
          const std::uint8_t* p = &src[(std::size_t(j) * w + i) * 4];
          const double a = p[3], wgt = ox * oy;
          // Colour is premultiplied by alpha / 255 before weighting, so transparent pixels add no
          // colour.
          for (int c = 0; c < 3; ++c) acc[c] += wgt * p[c] * a / 255.0;
          acc[3] += wgt * a;
          area += wgt;
        }
      }
      std::uint8_t* o = &out[(std::size_t(y) * tw + x) * 4];
      // A is the area-weighted mean alpha. Dividing the colour mean by A / 255 undoes the
      // premultiplication, and a fully transparent result keeps zeros.
      const double A = acc[3] / area;
      if (A <= 0) continue;
      for (int c = 0; c < 3; ++c) o[c] = std::uint8_t(std::clamp(acc[c] / area * 255.0 / A + 0.5, 0.0, 255.0));
      o[3] = std::uint8_t(std::clamp(A + 0.5, 0.0, 255.0));
    }
  }
  return out;
}

TEST(Resample, MatchesAreaAverageReference) {
  // A fixed seed makes the random images the same on every run.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  // Cases cover shrinking, enlarging, mixed axes, one axis only and equal sizes.
  for (auto [w, h, tw, th] : {std::array{9, 7, 4, 3}, {9, 7, 20, 15}, {10, 10, 3, 7}, {5, 8, 13, 3},
                              {16, 16, 16, 5}, {7, 3, 7, 3}}) {
    kx::Bytes px(std::size_t(w) * h * 4);
    for (auto& b : px) b = std::uint8_t(byte(rng));
    const auto got = kx::resampled_to(rgba_image(std::uint32_t(w), std::uint32_t(h), px),
                                      std::uint32_t(tw), std::uint32_t(th));
    const auto want = reference_rgba(px, w, h, tw, th);
    ASSERT_EQ(got.rgba->size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      // Single-precision sums against a double reference: at most one step apart, except
      // colour channels of nearly transparent pixels where 255/A magnifies rounding.
      const int alpha = want[i - i % 4 + 3];
      const int tol = (i % 4 == 3 || alpha >= 8) ? 1 : 255;
      ASSERT_LE(std::abs(int((*got.rgba)[i]) - int(want[i])), tol)
          << w << "x" << h << "->" << tw << "x" << th << " byte " << i;
    }
  }
}

TEST(ImageNode, RectangleNormalisation) {
  struct Case {
    double x, y, w, h, x0, y0, x1, y1;
  };
  // A negative extent moves the start back by that amount so that x0 <= x1. A NaN extent collapses
  // the width to zero at x.
  const Case cases[] = {
      {5, 6, 10, 20, 5, 6, 15, 26},
      {5, 6, -10, 20, -5, 6, 5, 26},
      {5, 6, 10, -20, 5, -14, 15, 6},
      {5, 6, NAN, 20, 5, 6, 5, 26},
  };
  for (const auto& c : cases) {
    // Only the rectangle is checked, so empty image data is enough.
    const auto n = kx::image_node({}, c.x, c.y, c.w, c.h);
    EXPECT_EQ(n.x0, c.x0);
    EXPECT_EQ(n.y0, c.y0);
    EXPECT_EQ(n.x1, c.x1);
    EXPECT_EQ(n.y1, c.y1);
  }
}

TEST(ImageNode, Flips) {
  const kx::Bytes two_rows{1, 1, 1, 1, 2, 2, 2, 2};  // 1 x 2
  // The same bytes seen as 1x2 or as 2x1: a vertical flip swaps the rows and a horizontal flip
  // swaps the columns.
  EXPECT_EQ(kx::oriented_rgba(two_rows, 1, 2, false, true), (kx::Bytes{2, 2, 2, 2, 1, 1, 1, 1}));
  EXPECT_EQ(kx::oriented_rgba(two_rows, 2, 1, true, false), (kx::Bytes{2, 2, 2, 2, 1, 1, 1, 1}));
  EXPECT_EQ(kx::oriented_rgba(two_rows, 1, 2, false, false), two_rows);
  const kx::Bytes short_rows{1, 1, 1, 1, 2, 2, 2};
  // A buffer too short for 1x2 is returned as given, with no flip.
  EXPECT_EQ(kx::oriented_rgba(short_rows, 1, 2, true, true), short_rows);  // kept unflipped
  kx::Bytes long_rows = two_rows;
  long_rows.push_back(9);
  // When flipped, the extra trailing byte is dropped; without a flip, it is kept.
  EXPECT_EQ(kx::oriented_rgba(long_rows, 1, 2, false, true), (kx::Bytes{2, 2, 2, 2, 1, 1, 1, 1}));
  EXPECT_EQ(kx::oriented_rgba(long_rows, 1, 2, false, false), long_rows);
  const kx::Bytes quad{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};  // 2 x 2
  // Flipping both ways turns the image half a turn, reversing the pixel order.
  EXPECT_EQ(kx::oriented_rgba(quad, 2, 2, true, true),
            (kx::Bytes{4, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}));
}

}  // namespace
