// Colour internals Python cannot reach cheaply: exhaustive byte round trips through CIELAB
// and Oklab, the embedded registry blob and the mapper's LUT guard.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "korvax-color/colormaps.hpp"
#include "korvax-color/colorspace.hpp"
#include "korvax-color/mapper.hpp"
#include "korvax-core/pool.hpp"

namespace {

namespace color = kx::color;

// Counts the byte colours that do not come back unchanged; one task per red value.
template <class There, class Back>
std::size_t round_trip_failures(There there, Back back) {
  // Tasks run in parallel. Each one tallies its own failures and adds them once, which costs one
  // atomic add per red value instead of one per colour.
  std::atomic<std::size_t> failures{0};
  // 256 tasks of 65536 colours each cover all 16,777,216 byte colours.
  kx::parallel_for(256, [&](std::size_t r) {
    std::size_t bad = 0;
    for (unsigned g = 0; g < 256; ++g) {
      for (unsigned b = 0; b < 256; ++b) {
        const color::Rgb8 c = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                               static_cast<std::uint8_t>(b)};
        if (back(there(c)) != c) ++bad;
      }
    }
    failures += bad;
  });
  return failures.load();
}

TEST(ColorSpace, EveryByteColourSurvivesLab) {
  EXPECT_EQ(round_trip_failures(color::srgb_to_lab, color::lab_to_srgb), 0u);
}

TEST(ColorSpace, EveryByteColourSurvivesOklab) {
  EXPECT_EQ(round_trip_failures(color::srgb_to_oklab, color::oklab_to_srgb), 0u);
}

TEST(ColorSpace, QuantisationRoundsHalfAwayAndClamps) {
  EXPECT_EQ(color::quantize_channel(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(color::quantize_channel(-1.0), 0);
  EXPECT_EQ(color::quantize_channel(2.0), 255);
  EXPECT_EQ(color::quantize_channel(0.5), 128);  // 127.5 rounds up
  EXPECT_EQ(color::quantize_channel(std::numeric_limits<double>::infinity()), 255);
}

TEST(Registry, EmbeddedBlobHasTheGeneratedSize) {
  EXPECT_EQ(color::colormap_blob_size(), color::colormap_blob_expected_size());
  EXPECT_EQ(color::colormap_table_count(), 122u);
  // Tables first, then the palettes, which must lie inside the blob.
  for (const color::PaletteEntry& p : color::palette_entries()) {
    // 122 tables of 768 bytes each come first, so no palette may start before their end.
    EXPECT_GE(p.offset, 122u * 768u);
    // A palette of count colours takes 3 bytes per colour and must end inside the blob.
    EXPECT_LE(p.offset + 3u * p.count, color::colormap_blob_size()) << p.name;
  }
  for (const color::ColormapEntry& e : color::colormap_entries()) {
    EXPECT_LT(e.table, 122u) << e.name;
  }
}

kx::SharedBytes ramp_lut(std::size_t entries) {
  // Four bytes per entry, and every byte of entry i equals i, so entry 5 is 5,5,5,5.
  auto lut = std::make_shared<kx::Bytes>(4 * entries);
  for (std::size_t i = 0; i < lut->size(); ++i) (*lut)[i] = static_cast<std::uint8_t>(i / 4);
  return lut;
}

TEST(Mapper, ShortLutFailsOnlyWhenAnEntryIsNeeded) {
  // A LUT of 128 entries serves 0.0, 0.25 and NaN but not 0.75. The failure comes only once a
  // value needs an entry past the end.
  const auto m = color::ColorMapper::make(ramp_lut(128), kx::ScaleFn{}, 0.0, 1.0);
  const double low[] = {0.0, 0.25, std::nan("")};
  EXPECT_TRUE(m.map_rgba(low).ok());
  const double high[] = {0.0, 0.75};
  const kx::Result<kx::Bytes> r = m.map_rgba(high);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, kx::Error::Kind::Internal);
  const double none[] = {std::nan(""), -std::numeric_limits<double>::infinity()};
  // With no LUT at all, mapping still succeeds when every value is NaN or -infinity.
  EXPECT_TRUE(color::ColorMapper::make(nullptr, kx::ScaleFn{}, 0.0, 1.0).map_rgba(none).ok());
}

TEST(Mapper, PositionsAndParallelLoopAgreeWithTheScalarRule) {
  std::vector<double> v(300000);
  // The values run from about -7.8 to about 2336 in steps of 1/128, so they fall below, inside and
  // above [1, 1000]. A NaN and an infinity are placed among them.
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::ldexp(static_cast<double>(i) - 1000.0, -7);
  v[7] = std::nan("");
  v[8] = std::numeric_limits<double>::infinity();
  // The linear scale has its own (vectorised) loop; the others share the generic one.
  for (const char* norm : {"linear", "log", "symlog:3"}) {
    const auto mapper =
        color::ColorMapper::make(ramp_lut(256), kx::ScaleFn::parse(norm), 1.0, 1000.0);
    std::vector<std::uint16_t> idx(v.size());
    const auto uses = mapper.map_indices(v, idx);
    ASSERT_TRUE(uses.ok());
    color::ColorMapper::IndexUses counted{};
    for (std::size_t i = 0; i < v.size(); ++i) {
      // Every element's bulk index must equal the scalar index_of, and the per-index counts must
      // equal the tally that map_indices returns.
      ASSERT_EQ(idx[i], mapper.index_of(v[i])) << norm << " " << v[i];
      ++counted[idx[i]];
    }
    EXPECT_EQ(uses.value(), counted) << norm;
  }
  const auto m = color::ColorMapper::make(ramp_lut(256), kx::ScaleFn::parse("log"), 1.0, 1000.0);
  // 0 has no logarithm, so it maps to no colour. The upper bound 1000 maps to the last entry, 255.
  EXPECT_EQ(m.index_of(0.0), color::ColorMapper::kNoColour);
  EXPECT_EQ(m.index_of(1000.0), 255);
  // A NaN lower bound gives NaN positions and index 0 for every finite scaled value.
  const auto nan_lo = color::ColorMapper::make(ramp_lut(256), kx::ScaleFn::parse("log"), 0.0, 10.0);
  EXPECT_TRUE(std::isnan(*nan_lo.position(5.0)));
  EXPECT_EQ(nan_lo.index_of(5.0), 0);
  EXPECT_EQ(color::ColorMapper::index_for(0.5f), 128);
  // Half a step maps to 128, while the largest float just below half of one 255th maps to 0.
  EXPECT_EQ(color::ColorMapper::index_for(std::nextafter(0.5f / 255.0f, 0.0f)), 0);
}

}  // namespace
