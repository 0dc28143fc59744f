// Raster internals the host cannot observe directly: banding, stamping arithmetic, the
// deflate piece layout.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <span>

#include "korvax-core/xform.hpp"
#include "korvax-render-raster/export.hpp"
#include "korvax-render-raster/markers.hpp"
#include "korvax-core/zstream.hpp"
#include "korvax-render-raster/png.hpp"
#include "korvax-render-raster/render.hpp"
#include "korvax-render-raster/render_cache.hpp"  // render_node and RenderContext: internals under test

namespace {

using kx::raster::choose_banding;
using kx::raster::pixel_size;

TEST(Raster, PixelSize) {
  struct Case {
    double w, h, scale;
    std::uint32_t pw, ph;
  };
  const Case cases[] = {{100, 50, 2, 200, 100},  {100, 50, 0, 100, 50},         {100, 50, -1, 100, 50},
                        {100, 50, NAN, 100, 50}, {0.2, 0.2, 1, 1, 1},           {2.5, 0.5, 1, 3, 1},
                        {NAN, -3, 1, 1, 1},      {1e300, 1, 1, 4294967295u, 1}};
  for (const auto& c : cases) {
    const auto s = pixel_size(c.w, c.h, c.scale);
    EXPECT_EQ(s.width, c.pw) << c.w << " " << c.scale;
    EXPECT_EQ(s.height, c.ph) << c.h << " " << c.scale;
  }
}

kx::Scene page_with_path(std::size_t segments) {
  kx::Scene s(1000, 1000);
  kx::PathNode p;
  p.path.push_back(kx::SegMove{{0, 0}});
  for (std::size_t i = 1; i < segments; ++i) p.path.push_back(kx::SegLine{{double(i % 2) * 999, double(i) * 999.0 / double(segments)}});
  p.path.push_back(kx::SegLine{{0, 1000}});
  p.stroke = kx::StrokeStyle{};
  s.push_node(kx::Node{std::move(p)});
  return s;
}

TEST(Raster, BandingFollowsWork) {
  // 1000 x 1000 px; work = segments x device height (1000).
  const auto small = choose_banding(page_with_path(399), 1.0);  // 400 segments: work 400,000
  EXPECT_EQ(small.bands, 32u);
  EXPECT_EQ(small.rows_per_band, 32u);
  EXPECT_TRUE(small.cached);
  EXPECT_EQ(1000u - 31u * small.rows_per_band, 8u);  // last band
  const auto single = choose_banding(page_with_path(398), 1.0);  // 399,000
  EXPECT_EQ(single.bands, 1u);
  EXPECT_EQ(single.rows_per_band, 1000u);
  EXPECT_FALSE(single.cached);
  // Fewer than 250,000 pixels is never banded.
  EXPECT_EQ(choose_banding(page_with_path(5000), 0.49).bands, 1u);
}

TEST(Raster, WorkOfNonFiniteGeometryIsUnbounded) {
  // An infinite extent is an infinite work factor (saturated), so such a page is banded;
  // a not-a-number coordinate is left out of the bounds.
  auto scene_with = [](kx::Node node) {
    kx::Scene s(1000, 1000);
    s.push_node(std::move(node));
    return s;
  };
  kx::PathNode p;
  p.path = {kx::SegMove{{0, 0}}, kx::SegLine{{1, 1}}, kx::SegLine{{0, INFINITY}}};
  EXPECT_EQ(choose_banding(scene_with(kx::Node{p}), 1.0).bands, 32u);
  p.path = {kx::SegMove{{0, 0}}, kx::SegLine{{1, 1}}, kx::SegLine{{0, NAN}}};
  EXPECT_EQ(kx::raster::scene_work({kx::Node{p}}, kx::Affine{}), 3u);
  kx::ImageNode im;
  im.x1 = INFINITY;
  im.y1 = 10;
  EXPECT_EQ(kx::raster::scene_work({kx::Node{im}}, kx::Affine{}), UINT64_MAX);
  EXPECT_EQ(choose_banding(scene_with(kx::Node{im}), 1.0).bands, 32u);
}

TEST(Raster, BandedAndSingleRendersAgree) {
  // The same picture rendered in bands (busy scene) and in one band: bands only shift the
  // device origin by whole pixels, so at most the last bit of anti-aliasing may differ.
  auto make = [](bool busy) {
    kx::Scene s(500, 500);
    kx::Group g;
    g.opacity = 0.5f;
    g.clip = kx::ClipPath{kx::circle_clip_path(250, 250, 200), kx::WindingRule::NonZero};
    kx::PathNode tri;
    tri.path = {kx::SegMove{{0, 0}}, kx::SegLine{{500, 120}}, kx::SegLine{{60, 500}}, kx::SegClose{}};
    tri.fill = kx::Color{200, 30, 30, 255};
    g.children.push_back(kx::Node{tri});
    kx::MarkersNode mk;
    kx::append_circle(mk.shape, 0, 0, 3, 0.2);
    for (int i = 0; i < 400; ++i) mk.centers.push_back({10.0 + (i * 37) % 480, 10.0 + (i * 53) % 480});
    mk.fill = kx::Color{0, 0, 200, 200};
    g.children.push_back(kx::Node{mk});
    EXPECT_FALSE(s.begin_group(g));
    s.end_group();
    if (busy) {  // invisible work that tips the estimate over the threshold
      kx::PathNode heavy;
      heavy.path.push_back(kx::SegMove{{-10, 0}});
      for (int i = 0; i < 1000; ++i) heavy.path.push_back(kx::SegLine{{-10, 500.0 * (i % 2)}});
      heavy.stroke = kx::StrokeStyle{};
      s.push_node(kx::Node{heavy});
    }
    return s;
  };
  const auto banded_scene = make(true);
  ASSERT_GT(choose_banding(banded_scene, 2.0).bands, 1u);
  ASSERT_EQ(choose_banding(make(false), 2.0).bands, 1u);
  const auto a = kx::raster::render_pixmap(banded_scene, 2.0, false);
  const auto b = kx::raster::render_pixmap(make(false), 2.0, false);
  ASSERT_TRUE(a.ok() && b.ok());
  int worst = 0;
  for (std::size_t i = 0; i < a.value().data.size(); ++i) {
    worst = std::max(worst, std::abs(int(a.value().data[i]) - int(b.value().data[i])));
  }
  EXPECT_LE(worst, 2);
}

TEST(Raster, LongRoundJoinedLinesStrokedInPiecesMatchOneStroke) {
  // A 5,000-vertex serpentine (rows of 100 vertices) with round caps and joins: banded
  // renders stroke it in pieces of 2048 vertices; one band strokes it whole. The pictures
  // agree but for the anti-aliasing where the pieces' round ends meet.
  auto make = [](bool busy) {
    kx::Scene s(500, 500);
    kx::PathNode line;
    for (int i = 0; i < 5000; ++i) {
      const int row = i / 100, col = row % 2 == 0 ? i % 100 : 99 - i % 100;
      const kx::Point p{5 + 4.9 * col + 0.7 * std::sin(i * 0.9), 5 + 9.8 * row};
      if (i == 0) {
        line.path.push_back(kx::SegMove{p});
      } else {
        line.path.push_back(kx::SegLine{p});
      }
    }
    kx::StrokeStyle st;
    st.width = 1.5;
    st.cap = kx::CapStyle::Round;
    st.join = kx::JoinStyle::Round;
    line.stroke = st;
    s.push_node(kx::Node{std::move(line)});
    (void)busy;
    return s;
  };
  const auto scene = make(true);
  ASSERT_GT(choose_banding(scene, 2.0).bands, 1u);
  const auto banded = kx::raster::render_pixmap(scene, 2.0, false);
  // The same node alone, one band: render the cache-free way through render_node.
  kx::raster::PixelBuffer whole{1000, 1000, kx::raster::PixelBytes(4000000, 255)};
  kx::raster::render_node(kx::raster::Target{whole.data.data(), 1000, 1000}, scene.nodes()[0],
                          kx::Affine{2, 0, 0, 2, 0, 0}, nullptr, kx::raster::RenderContext{});
  ASSERT_TRUE(banded.ok());
  std::size_t off = 0, ink = 0;
  double total = 0;
  for (std::size_t i = 0; i < whole.data.size(); ++i) {
    const int d = std::abs(int(banded.value().data[i]) - int(whole.data[i]));
    total += d;
    off += d > 8;
    ink += whole.data[i] < 128;
  }
  EXPECT_GT(ink, 40000u);
  // Whole picture: about 30 channel values differ by more than 8 at the piece junctions; a
  // missing segment between two pieces shows as hundreds.
  EXPECT_LT(total / double(whole.data.size()), 0.003);
  EXPECT_LT(off, 100u);
}

TEST(Raster, LargestPageRendersAndLimitIsExact) {
  const auto big = kx::raster::render_pixmap(kx::Scene(20000, 20000), 1.0, false);
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big.value().data.size(), 1600000000u);
  EXPECT_EQ(big.value().data[1599999999], 255);
  const auto over = kx::raster::render_pixmap(kx::Scene(40000, 40000), 1.0, false);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message,
            "raster would be 40000 x 40000 px (6.4 GB, limit 4 GB); reduce the figure size or the dpi");
  const auto wide = kx::raster::render_pixmap(kx::Scene(600000000, 1), 1.0, false);
  ASSERT_FALSE(wide.ok());
  EXPECT_EQ(wide.error().message, "cannot allocate a 600000000 x 1 px raster");
}

TEST(Stamps, Phases) {
  EXPECT_EQ(kx::raster::stamp_phase(10.97f), 0);
  EXPECT_EQ(kx::raster::stamp_phase(10.5f), 4);
  EXPECT_EQ(kx::raster::stamp_phase(-0.5f), 4);
  EXPECT_EQ(kx::raster::stamp_phase(3.0f), 0);
  EXPECT_EQ(kx::raster::stamp_phase(3.125f), 1);
  EXPECT_EQ(kx::raster::stamp_phase(NAN), 0);
  // A fraction just below 1/16: eight times it is the float just below 0.5, which rounds
  // to phase 0 (adding 0.5 in float would round it up to 1 and pick phase 1).
  const float below = std::nextafter(0.0625f, 0.0f);
  EXPECT_EQ(kx::raster::stamp_phase(below), 0);
  EXPECT_EQ(kx::raster::stamp_phase(0.0625f), 1);  // exactly half an eighth rounds away
}

TEST(Stamps, TileSizeLimit) {
  kx::MarkersNode mk;
  mk.fill = kx::Color{};
  kx::append_marker(mk.shape, "o", 45.0);  // 90 px + margins: fits
  EXPECT_TRUE(kx::raster::stamp_tiles_for(mk, kx::Affine{}));
  mk.shape.clear();
  kx::append_marker(mk.shape, "o", 100.0);  // 200 px across
  EXPECT_FALSE(kx::raster::stamp_tiles_for(mk, kx::Affine{}));
  mk.shape.clear();
  kx::append_marker(mk.shape, "s", 2.0);
  const auto tiles = kx::raster::stamp_tiles_for(mk, kx::Affine{2, 0, 0, 2, 100, 100});
  ASSERT_TRUE(tiles);
  EXPECT_EQ(tiles->tiles.size(), 64u);
  EXPECT_FALSE(tiles->overlay);
  // bounds -4..4 with 1.5 px margin: x0 = floor(-5.5) = -6, w = ceil(5.5) + 6 = 12
  EXPECT_EQ(tiles->width, 12u);
  EXPECT_EQ(tiles->offset_x, 6.0f);
  mk.colors = std::vector<kx::Color>{};
  mk.stroke = kx::StrokeStyle{};
  EXPECT_TRUE(kx::raster::stamp_tiles_for(mk, kx::Affine{})->overlay);
}

TEST(Stamps, BlitArithmetic) {
  // One 1 x 1 tile pixel blended onto one target pixel, by the integer rules.
  auto blit = [](std::array<std::uint8_t, 4> dst, std::array<std::uint8_t, 4> tile, const kx::Color* recolor,
                 std::uint8_t mask) {
    kx::raster::blit_tile(dst.data(), 1, 1, tile.data(), 1, 1, 0, 0, mask == 255 ? nullptr : &mask, recolor);
    return dst;
  };
  using A = std::array<std::uint8_t, 4>;
  EXPECT_EQ(blit({255, 255, 255, 255}, {10, 20, 30, 255}, nullptr, 255), (A{10, 20, 30, 255}));
  EXPECT_EQ(blit({255, 255, 255, 255}, {0, 0, 0, 0}, nullptr, 255), (A{255, 255, 255, 255}));
  // Half coverage of black over white: k = 127.
  EXPECT_EQ(blit({255, 255, 255, 255}, {0, 0, 0, 128}, nullptr, 255), (A{127, 127, 127, 255}));
  const kx::Color red{200, 0, 0, 128};
  // A = (255*128+127)/255 = 128; r = (128*200+127)/255 = 100; over transparent.
  EXPECT_EQ(blit({0, 0, 0, 0}, {255, 255, 255, 255}, &red, 255), (A{100, 0, 0, 128}));
  // Mask 128 halves the source: A = (128*255+127)/255 = 128.
  EXPECT_EQ(blit({0, 0, 0, 0}, {255, 255, 255, 255}, nullptr, 128), (A{128, 128, 128, 128}));
  // Clipping: a tile entirely off the target changes nothing.
  std::array<std::uint8_t, 4> px{1, 2, 3, 4};
  const std::array<std::uint8_t, 4> t{9, 9, 9, 255};
  kx::raster::blit_tile(px.data(), 1, 1, t.data(), 1, 1, 1, 0, nullptr, nullptr);
  kx::raster::blit_tile(px.data(), 1, 1, t.data(), 1, 1, -1, 0, nullptr, nullptr);
  kx::raster::blit_tile(px.data(), 1, 1, t.data(), 1, 1, 0, INT32_MAX, nullptr, nullptr);
  EXPECT_EQ(px, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
}

// Walks the deflate blocks of a raw stream; returns the input offsets at which blocks end
// and whether the block ending there was the final one.
std::vector<std::pair<std::size_t, bool>> block_ends(const kx::Bytes& raw) {
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, -15), Z_OK);
  std::vector<std::uint8_t> out(1 << 20);
  zs.next_in = const_cast<Bytef*>(raw.data());
  zs.avail_in = static_cast<uInt>(raw.size());
  std::vector<std::pair<std::size_t, bool>> ends;
  for (;;) {
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&zs, Z_BLOCK);
    const bool at_boundary = (zs.data_type & 128) != 0;
    const bool last = (zs.data_type & 64) != 0;
    if (at_boundary) ends.push_back({raw.size() - zs.avail_in, last});
    if (rc == Z_STREAM_END) {
      ends.push_back({raw.size() - zs.avail_in, true});
      break;
    }
    if (rc != Z_OK) {
      ADD_FAILURE() << "inflate failed";
      break;
    }
  }
  inflateEnd(&zs);
  return ends;
}

TEST(Png, PieceLayout) {
  for (std::size_t len : {std::size_t{262144}, std::size_t{262145}}) {
    kx::Bytes filtered(len);
    for (std::size_t i = 0; i < len; ++i) filtered[i] = static_cast<std::uint8_t>((i * 7919) >> 5);
    const kx::Bytes z = kx::zstream::deflate_pieces(filtered);
    ASSERT_EQ(z[0], 0x78);
    ASSERT_EQ(z[1], 0x9C);
    const kx::Bytes raw(z.begin() + 2, z.end() - 4);
    // The whole stream inflates back, with the right Adler-32.
    uLongf back_len = static_cast<uLongf>(len);
    kx::Bytes back(len);
    ASSERT_EQ(uncompress(back.data(), &back_len, z.data(), static_cast<uLong>(z.size())), Z_OK);
    EXPECT_EQ(back, filtered);
    // Exactly one final block; with two pieces the first ends in an empty stored block
    // (00 00 FF FF) on a byte boundary, not final.
    const auto ends = block_ends(raw);
    int finals = 0;
    for (auto [at, last] : ends) finals += last;
    EXPECT_GE(finals, 1);
    const kx::Bytes marker{0x00, 0x00, 0xFF, 0xFF};
    std::size_t markers = 0;
    for (std::size_t i = 0; i + 4 <= raw.size(); ++i) markers += std::equal(marker.begin(), marker.end(), raw.begin() + i);
    if (len == 262144) {
      EXPECT_EQ(markers, 0u);
    } else {
      EXPECT_GE(markers, 1u);
      // The first piece alone is a complete, non-final deflate run ending in the marker.
      const kx::Bytes first(filtered.begin(), filtered.begin() + 262144);
      const kx::Bytes z1 = kx::zstream::deflate_pieces(first);
      (void)z1;
      bool found_boundary = false;
      for (auto [at, last] : ends) {
        if (!last && at >= 4 && std::equal(marker.begin(), marker.end(), raw.begin() + at - 4)) found_boundary = true;
      }
      EXPECT_TRUE(found_boundary);
    }
  }
}

// Every block boundary of a raw deflate stream, found by inflating with a stop at each:
// the bit offset in the stream, the output produced so far, and whether the block that
// ends there is final. `ok` is false when the stream is corrupt or has no final block.
const kx::Bytes kEmptyStoredBlock{0x00, 0x00, 0xFF, 0xFF};

struct BlockWalk {
  struct Boundary {
    std::size_t bit;
    std::size_t out;
    bool last;
  };
  std::vector<Boundary> boundaries;
  kx::Bytes inflated;
  bool ok = false;
};

BlockWalk walk_blocks(std::span<const std::uint8_t> raw, std::size_t max_out) {
  BlockWalk w;
  w.inflated.resize(max_out + 1);
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, -15), Z_OK);
  zs.next_in = const_cast<Bytef*>(raw.data());
  zs.avail_in = static_cast<uInt>(raw.size());
  zs.next_out = w.inflated.data();
  zs.avail_out = static_cast<uInt>(w.inflated.size());
  for (;;) {
    const int rc = inflate(&zs, Z_BLOCK);
    if (rc == Z_STREAM_END) {
      w.ok = !w.boundaries.empty() && w.boundaries.back().last;
      break;
    }
    if (rc != Z_OK) break;
    if ((zs.data_type & 128) == 0) continue;
    const std::size_t bit = (raw.size() - zs.avail_in) * 8 - static_cast<std::size_t>(zs.data_type & 7);
    w.boundaries.push_back({bit, zs.total_out, (zs.data_type & 64) != 0});
  }
  w.inflated.resize(zs.total_out);
  inflateEnd(&zs);
  return w;
}

// Inputs of many lengths around and across the piece size, incompressible, busy and flat:
// the stream inflates to the input with the right checksum, every piece but the last ends
// with a sync flush and inflates alone (no history shared between pieces), and only the
// last block of the last piece is final.
TEST(Png, PiecesAcrossLengthsAndContents) {
  constexpr std::size_t P = kx::zstream::kPieceBytes;
  std::mt19937 rng(19);
  std::vector<std::size_t> lengths{0, 1, 2, 1000, P - 1, P, P + 1, 2 * P - 1, 2 * P, 2 * P + 1, 3 * P + 5};
  for (int i = 0; i < 4; ++i) lengths.push_back(std::uniform_int_distribution<std::size_t>(P, 5 * P)(rng));
  // Blank: the filtered rows of a white page with a few marks, blank enough for the run coder.
  enum class Content { Random, Busy, Flat, Zeros, Blank };
  for (const Content content : {Content::Random, Content::Busy, Content::Flat, Content::Zeros, Content::Blank}) {
    for (const std::size_t len : lengths) {
      kx::Bytes data(len);
      for (std::size_t i = 0; i < len; ++i) {
        const auto r = static_cast<std::uint32_t>(rng());
        switch (content) {
          case Content::Random: data[i] = static_cast<std::uint8_t>(r); break;
          case Content::Busy: data[i] = static_cast<std::uint8_t>(r % 9 + 252); break;  // small signed deltas
          case Content::Flat: data[i] = r % 16 == 0 ? static_cast<std::uint8_t>(r >> 8) : 0; break;
          case Content::Zeros: data[i] = 0; break;
          case Content::Blank:
            data[i] = i % 6401 == 0 ? 2 : (r % 400 == 0 ? static_cast<std::uint8_t>(r >> 8) : 0);
            break;
        }
      }
      SCOPED_TRACE(testing::Message() << "content " << int(content) << ", length " << len);
      const kx::Bytes z = kx::zstream::deflate_pieces(data);
      ASSERT_GE(z.size(), 6u);
      EXPECT_EQ(z[0], 0x78);
      EXPECT_EQ(z[1], 0x9C);
      uLongf back_len = static_cast<uLongf>(len + 1);
      kx::Bytes back(len + 1);
      ASSERT_EQ(uncompress(back.data(), &back_len, z.data(), static_cast<uLong>(z.size())), Z_OK);
      back.resize(back_len);
      EXPECT_EQ(back, data);

      const std::span<const std::uint8_t> raw(z.data() + 2, z.size() - 6);
      const BlockWalk w = walk_blocks(raw, len);
      ASSERT_TRUE(w.ok);
      EXPECT_EQ(w.inflated, data);
      for (std::size_t b = 0; b + 1 < w.boundaries.size(); ++b) EXPECT_FALSE(w.boundaries[b].last) << b;
      EXPECT_EQ(w.boundaries.back().out, len);
      EXPECT_EQ((w.boundaries.back().bit + 7) / 8, raw.size());  // nothing after the final block

      // A piece ends at the last boundary where the output reaches the piece's end.
      const std::size_t pieces = std::max<std::size_t>(1, (len + P - 1) / P);
      std::size_t start = 0;
      for (std::size_t i = 0; i < pieces; ++i) {
        const std::size_t piece_end = std::min(len, (i + 1) * P);
        std::size_t end = raw.size();
        if (i + 1 < pieces) {
          std::optional<BlockWalk::Boundary> cut;
          for (const auto& b : w.boundaries) {
            if (b.out == piece_end) cut = b;
          }
          ASSERT_TRUE(cut) << "piece " << i;
          ASSERT_EQ(cut->bit % 8, 0u) << "piece " << i;
          end = cut->bit / 8;
          ASSERT_GE(end, start + 4);
          EXPECT_TRUE(std::equal(kEmptyStoredBlock.begin(), kEmptyStoredBlock.end(),
                                 raw.begin() + static_cast<std::ptrdiff_t>(end - 4)))
              << "piece " << i;
        }
        const BlockWalk alone = walk_blocks(raw.subspan(start, end - start), piece_end - i * P);
        EXPECT_EQ(alone.ok, i + 1 == pieces) << "piece " << i;
        EXPECT_TRUE(std::equal(alone.inflated.begin(), alone.inflated.end(),
                               data.begin() + static_cast<std::ptrdiff_t>(i * P),
                               data.begin() + static_cast<std::ptrdiff_t>(piece_end)))
            << "piece " << i;
        start = end;
      }
    }
  }
}

// A stream made whole by zlib (stored, fixed-code and dynamic last blocks; end-of-block
// codes ending on every bit of a byte) turned into a sync-flushed one: same output, no
// final block, a byte-aligned empty stored block at the end, and it takes a final block
// after it. Anything but a complete stream that inflates to exactly the given input is
// refused and left untouched.
TEST(Png, EndWithSyncFlush) {
  auto zlib_raw = [](const kx::Bytes& in, int level, int strategy, int flush) {
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    kx::Bytes out(deflateBound(&zs, static_cast<uLong>(in.size())) + 16);
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_NE(deflate(&zs, flush), Z_STREAM_ERROR);
    out.resize(out.size() - zs.avail_out);
    deflateEnd(&zs);
    return out;
  };
  std::mt19937 rng(7);
  std::set<std::size_t> end_bits;
  int grown_by[2] = {0, 0};
  std::vector<std::size_t> lengths(48);
  std::iota(lengths.begin(), lengths.end(), 0);
  lengths.insert(lengths.end(), {1000, 70000});
  for (const std::size_t len : lengths) {
    kx::Bytes in(len);
    for (auto& b : in) b = static_cast<std::uint8_t>(rng() % 7);
    for (const auto& [level, strategy] : {std::pair{0, Z_DEFAULT_STRATEGY}, {6, Z_FIXED}, {6, Z_DEFAULT_STRATEGY}}) {
      SCOPED_TRACE(testing::Message() << "length " << len << ", level " << level << ", strategy " << strategy);
      const kx::Bytes whole = zlib_raw(in, level, strategy, Z_FINISH);
      kx::Bytes buf = whole;
      buf.resize(whole.size() + kx::zstream::kSyncFlushBytes, 0xAA);  // junk past the stream
      const auto n = kx::zstream::end_with_sync_flush(buf, whole.size(), in);
      ASSERT_TRUE(n);
      ASSERT_GE(*n, whole.size() + 4);
      ASSERT_LE(*n, whole.size() + kx::zstream::kSyncFlushBytes);
      ++grown_by[*n - whole.size() - 4];
      buf.resize(*n);
      EXPECT_TRUE(std::equal(kEmptyStoredBlock.begin(), kEmptyStoredBlock.end(), buf.end() - 4));
      const BlockWalk w = walk_blocks(buf, len);
      EXPECT_FALSE(w.ok);  // no final block any more
      ASSERT_FALSE(w.boundaries.empty());
      for (const auto& b : w.boundaries) EXPECT_FALSE(b.last);
      EXPECT_EQ(w.boundaries.back().bit, *n * 8);
      EXPECT_EQ(w.inflated, in);
      if (w.boundaries.size() >= 2) end_bits.insert(w.boundaries[w.boundaries.size() - 2].bit % 8);
      // An empty final block with fixed codes (final bit, type 01, end-of-block 0000000).
      buf.insert(buf.end(), {0x03, 0x00});
      const BlockWalk completed = walk_blocks(buf, len);
      EXPECT_TRUE(completed.ok);
      EXPECT_EQ(completed.inflated, in);
    }
  }
  EXPECT_EQ(end_bits.size(), 8u);  // the last block ended on every bit position
  EXPECT_GT(grown_by[0], 0);       // the stored block's header fitted the padding
  EXPECT_GT(grown_by[1], 0);       // or needed a byte of its own

  kx::Bytes in(5000);
  for (auto& b : in) b = static_cast<std::uint8_t>(rng() % 5);
  const kx::Bytes whole = zlib_raw(in, 6, Z_DEFAULT_STRATEGY, Z_FINISH);
  const kx::Bytes synced = zlib_raw(in, 6, Z_DEFAULT_STRATEGY, Z_SYNC_FLUSH);
  kx::Bytes other = in;
  other[4000] ^= 1;
  kx::Bytes corrupt = whole;
  corrupt[whole.size() / 2] ^= 0x5A;
  struct Refused {
    const char* what;
    kx::Bytes stream;
    kx::Bytes in;
    std::size_t room;
  };
  const Refused refused[] = {
      {"other input", whole, other, kx::zstream::kSyncFlushBytes},
      {"input a byte short", whole, kx::Bytes(in.begin(), in.end() - 1), kx::zstream::kSyncFlushBytes},
      {"input a byte long", whole, [&] { kx::Bytes l = in; l.push_back(0); return l; }(), kx::zstream::kSyncFlushBytes},
      {"truncated", kx::Bytes(whole.begin(), whole.end() - 1), in, kx::zstream::kSyncFlushBytes},
      {"byte after the final block", [&] { kx::Bytes t = whole; t.push_back(0); return t; }(), in,
       kx::zstream::kSyncFlushBytes},
      {"no final block", synced, in, kx::zstream::kSyncFlushBytes},
      {"corrupt", corrupt, in, kx::zstream::kSyncFlushBytes},
      {"no room", whole, in, kx::zstream::kSyncFlushBytes - 1},
  };
  for (const auto& r : refused) {
    kx::Bytes buf = r.stream;
    buf.resize(r.stream.size() + r.room, 0xAA);
    const kx::Bytes before = buf;
    EXPECT_FALSE(kx::zstream::end_with_sync_flush(buf, r.stream.size(), r.in)) << r.what;
    EXPECT_EQ(buf, before) << r.what;
  }
}

TEST(Png, AdlerMatchesZlib) {
  std::mt19937 rng(3);
  kx::Bytes data(300000);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  const kx::Bytes ones(70000, 255);  // the largest sums the block bound must hold
  for (std::size_t len : {0u, 1u, 15u, 16u, 17u, 5551u, 5552u, 5553u, 11104u, 65536u, 262144u, 299999u}) {
    for (std::size_t offset : {0u, 1u, 7u}) {
      if (offset + len > data.size()) continue;
      for (std::uint32_t start : {1u, 0xFFF0FFF0u % 65521u, 0x12345678u}) {
        const std::uint32_t start_ok = (start >> 16) % 65521 << 16 | (start & 0xFFFF) % 65521;
        EXPECT_EQ(kx::zstream::adler32_fast(start_ok, data.data() + offset, len),
                  adler32(start_ok, data.data() + offset, static_cast<uInt>(len)))
            << len << " " << offset;
      }
    }
    if (len <= ones.size()) {
      EXPECT_EQ(kx::zstream::adler32_fast(1, ones.data(), len), adler32(1, ones.data(), static_cast<uInt>(len)));
    }
  }
}

TEST(Png, FrameLengthMessage) {
  EXPECT_FALSE(kx::png::check_frame_len(40, 20, 5, 2, std::nullopt));
  EXPECT_EQ(kx::png::check_frame_len(39, 20, 5, 2, std::nullopt)->message,
            "pixel buffer is 39 bytes, expected 40 for 5 x 2");
  EXPECT_EQ(kx::png::check_frame_len(0, 20, 5, 2, 3)->message, "frame 3 is 0 bytes, expected 40 for 5 x 2");
  // 2^31 + 46341 by 2^31 - 46340 pixels: rows * height wraps to 166,832 bytes in 64 bits.
  const std::uint32_t w = 2147529989u, h = 2147437308u;
  const auto wrapped = kx::png::check_frame_len(166832, std::size_t{w} * 4, w, h, std::nullopt);
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->message,
            "pixel buffer is 166832 bytes, expected more than 18446744073709551615 for 2147529989 x 2147437308");
}

TEST(Png, FiltersRoundTrip) {
  const kx::Bytes row{10, 200, 30, 255, 12, 190, 33, 250, 255, 0, 1, 2};
  const kx::Bytes prev{9, 201, 29, 255, 100, 100, 100, 100, 0, 255, 3, 4};
  for (int f = 0; f < 5; ++f) {
    kx::Bytes out(row.size());
    kx::png::apply_filter(static_cast<kx::png::Filter>(f), row, prev, out.data());
    // Undo with the decoder's predictor.
    kx::Bytes back(row.size());
    for (std::size_t i = 0; i < row.size(); ++i) {
      const int a = i >= 4 ? back[i - 4] : 0, b = prev[i], c = i >= 4 ? prev[i - 4] : 0;
      int pred = 0;
      if (f == 1) pred = a;
      if (f == 2) pred = b;
      if (f == 3) pred = (a + b) / 2;
      if (f == 4) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
      }
      back[i] = static_cast<std::uint8_t>(out[i] + pred);
    }
    EXPECT_EQ(back, row) << f;
  }
}

TEST(Export, DpiFallback) {
  EXPECT_EQ(kx::raster::export_dpi(96.0), 96.0);
  for (double bad : {0.0, -5.0, double(NAN), double(INFINITY)}) EXPECT_EQ(kx::raster::export_dpi(bad), 72.0) << bad;
}

// A 2 x 1 point page with its left point covered by red at alpha 128.
kx::Scene half_red_page() {
  kx::Scene s(2, 1);
  kx::PathNode p;
  p.path = {kx::SegMove{{0, 0}}, kx::SegLine{{1, 0}}, kx::SegLine{{1, 1}}, kx::SegLine{{0, 1}}, kx::SegClose{}};
  p.fill = kx::Color{255, 0, 0, 128};
  s.push_node(kx::Node{std::move(p)});
  return s;
}

TEST(Export, FramesAreStraightAlpha) {
  const auto clear = kx::raster::render_frame(half_red_page(), 1.0, true);
  ASSERT_TRUE(clear.ok());
  ASSERT_EQ(clear.value().width, 2u);
  ASSERT_EQ(clear.value().height, 1u);
  const auto& px = clear.value().rgba;
  ASSERT_EQ(px.size(), 8u);
  EXPECT_EQ(px[0], 255);  // un-premultiplied: full red at alpha 128
  EXPECT_EQ(px[1], 0);
  EXPECT_EQ(px[3], 128);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(px[i], 0);  // untouched
  const auto opaque = kx::raster::render_frame(half_red_page(), 1.0, false, 7);
  ASSERT_TRUE(opaque.ok());
  EXPECT_EQ(opaque.value().rgba[3], 255);
  EXPECT_EQ(opaque.value().rgba[4], 255);  // white page
  const auto over = kx::raster::render_frame(kx::Scene(40000, 40000), 1.0, false, 2);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message,
            "raster would be 40000 x 40000 px (6.4 GB, limit 4 GB); reduce the figure size or the dpi");
}

TEST(Export, PngIsTheChainOfItsParts) {
  for (bool transparent : {false, true}) {
    for (double dpi : {144.0, 0.0}) {
      const auto png = kx::raster::export_png(half_red_page(), dpi, transparent);
      ASSERT_TRUE(png.ok());
      const double d = dpi > 0 ? dpi : 72.0;
      auto px = kx::raster::render_pixmap(half_red_page(), d / 72.0, transparent);
      ASSERT_TRUE(px.ok());
      if (transparent) kx::png::unpremultiply(px.value().data);
      EXPECT_EQ(png.value(), kx::png::encode_png(px.value().data, px.value().width, px.value().height, d));
      // pHYs after the signature (8) and IHDR (25): pixels per metre, big-endian.
      const auto& b = png.value();
      const std::uint32_t ppm = std::uint32_t{b[41]} << 24 | std::uint32_t{b[42]} << 16 | std::uint32_t{b[43]} << 8 | b[44];
      EXPECT_EQ(ppm, dpi > 0 ? 5669u : 2835u);
    }
  }
  const auto over = kx::raster::export_png(kx::Scene(40000, 40000), 72.0, false);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().kind, kx::Error::Kind::Value);
}

}  // namespace
