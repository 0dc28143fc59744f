// GIF internals the host cannot reach: frame indexing with clear pixels, the NeuQuant map,
// LZW streams read back by a decoder written here, and refused frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "korvax-render-raster/gif.hpp"
#include "korvax-render-raster/neuquant.hpp"

namespace {

using kx::Bytes;

// GIF LZW decoding from the format's description.
std::vector<std::uint8_t> lzw_decode(const Bytes& raw, int min_code) {
  const unsigned clear = 1u << min_code, end = clear + 1;
  std::vector<std::vector<std::uint8_t>> table;
  std::vector<std::uint8_t> out, prev;
  int size = min_code + 1;
  std::size_t bit = 0;
  bool started = false;
  while (bit + static_cast<std::size_t>(size) <= raw.size() * 8) {
    unsigned code = 0;
    for (int i = 0; i < size; ++i, ++bit) code |= ((raw[bit / 8] >> (bit % 8)) & 1u) << i;
    if (code == clear) {
      table.assign(end + 1, {});
      for (unsigned c = 0; c < clear; ++c) table[c] = {static_cast<std::uint8_t>(c)};
      size = min_code + 1;
      prev.clear();
      started = true;
      continue;
    }
    if (code == end) return out;
    EXPECT_TRUE(started);
    std::vector<std::uint8_t> entry;
    if (code < table.size()) {
      entry = table[code];
      if (!prev.empty()) {
        auto added = prev;
        added.push_back(entry[0]);
        table.push_back(added);
      }
    } else {
      EXPECT_EQ(code, table.size());
      entry = prev;
      entry.push_back(prev[0]);
      table.push_back(entry);
    }
    out.insert(out.end(), entry.begin(), entry.end());
    prev = entry;
    if (table.size() == (1u << size) && size < 12) ++size;
  }
  ADD_FAILURE() << "no end code";
  return out;
}

TEST(Gif, LzwRoundTrips) {
  std::mt19937 rng(5);
  struct Case {
    int min_code;
    unsigned colours;
    std::size_t len;
  };
  // Empty and one-index streams, code growth from 3 bits, and long random streams that
  // refill the 4096-code table many times.
  for (const Case c : {Case{2, 1, 0}, Case{2, 1, 1}, Case{2, 4, 5000}, Case{3, 8, 20000}, Case{8, 256, 100000},
                       Case{8, 2, 70000}, Case{2, 1, 300000}}) {
    std::vector<std::uint8_t> idx(c.len);
    for (auto& v : idx) v = static_cast<std::uint8_t>(rng() % c.colours);
    const Bytes code = kx::gif::lzw_encode(idx, c.min_code);
    EXPECT_EQ(lzw_decode(code, c.min_code), idx) << c.min_code << " " << c.colours << " " << c.len;
  }
}

// Greedy LZW as the format describes it, with a map for the string table: the encoder's
// shortcuts (runs extended without lookups) must give exactly these codes.
std::vector<unsigned> plain_lzw_codes(const std::vector<std::uint8_t>& idx, int min_code) {
  const unsigned clear = 1u << min_code;
  std::map<std::pair<unsigned, unsigned>, unsigned> table;
  unsigned next = clear + 2;
  std::vector<unsigned> codes{clear};
  if (idx.empty()) return codes;
  unsigned prefix = idx[0];
  for (std::size_t i = 1; i < idx.size(); ++i) {
    const auto found = table.find({prefix, idx[i]});
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    codes.push_back(prefix);
    if (next < 4096) {
      table[{prefix, idx[i]}] = next++;
    } else {
      codes.push_back(clear);
      table.clear();
      next = clear + 2;
    }
    prefix = idx[i];
  }
  codes.push_back(prefix);
  return codes;
}

// The codes of a stream, read back at the widths the decoder uses.
std::vector<unsigned> read_codes(const Bytes& raw, int min_code) {
  const unsigned clear = 1u << min_code, end = clear + 1;
  std::vector<unsigned> codes;
  int size = min_code + 1;
  unsigned entries = 0;  // table size as the decoder grows it
  bool first = true;
  for (std::size_t bit = 0; bit + static_cast<std::size_t>(size) <= raw.size() * 8;) {
    unsigned code = 0;
    for (int i = 0; i < size; ++i, ++bit) code |= ((raw[bit / 8] >> (bit % 8)) & 1u) << i;
    if (code == end) return codes;
    codes.push_back(code);
    if (code == clear) {
      size = min_code + 1;
      entries = end + 1;
      first = true;
      continue;
    }
    if (!first) ++entries;
    first = false;
    if (entries == (1u << size) && size < 12) ++size;
  }
  ADD_FAILURE() << "no end code";
  return codes;
}

TEST(Gif, LzwCodesAreThoseOfPlainGreedyLzw) {
  std::mt19937 rng(11);
  struct Case {
    const char* what;
    int min_code;
    std::vector<std::uint8_t> idx;
  };
  std::vector<Case> cases;
  // Long runs of one index (the table's runs grow past 4096 codes and restart), runs
  // broken by other indices, runs of several indices in turn, and runs mixed with noise.
  cases.push_back({"one index", 2, std::vector<std::uint8_t>(2000000, 1)});
  std::vector<std::uint8_t> broken;
  for (int k = 0; k < 4000; ++k) {
    broken.insert(broken.end(), rng() % 300 + 1, 0);
    broken.push_back(static_cast<std::uint8_t>(rng() % 3 + 1));
  }
  cases.push_back({"runs broken by other indices", 2, broken});
  std::vector<std::uint8_t> turns;
  for (int k = 0; k < 3000; ++k) turns.insert(turns.end(), rng() % 40 + 1, static_cast<std::uint8_t>(k % 7));
  cases.push_back({"runs of indices in turn", 3, turns});
  std::vector<std::uint8_t> noisy;
  for (int k = 0; k < 200000; ++k) {
    noisy.push_back(rng() % 10 < 8 ? 200 : static_cast<std::uint8_t>(rng()));
  }
  cases.push_back({"runs in noise", 8, noisy});
  for (const Case& c : cases) {
    const Bytes code = kx::gif::lzw_encode(c.idx, c.min_code);
    EXPECT_EQ(read_codes(code, c.min_code), plain_lzw_codes(c.idx, c.min_code)) << c.what;
    EXPECT_EQ(lzw_decode(code, c.min_code), c.idx) << c.what;
  }
}

TEST(Gif, ClearPixelsShareOneColourAndTheTransparentIndex) {
  // Two clear pixels of different colours, one half-transparent pixel, one opaque.
  const std::vector<std::uint8_t> rgba = {9, 9, 9, 0, 200, 0, 0, 128, 7, 7, 7, 0, 0, 0, 255, 255};
  const auto f = kx::gif::index_frame(rgba, 2, 2);
  // Colours (0,0,255,255), (9,9,9,0), (200,0,0,255) in ascending order.
  EXPECT_EQ(f.palette, (Bytes{0, 0, 255, 9, 9, 9, 200, 0, 0}));
  EXPECT_EQ(std::vector<std::uint8_t>(f.indices.begin(), f.indices.end()), (std::vector<std::uint8_t>{1, 2, 1, 0}));
  ASSERT_TRUE(f.transparent.has_value());
  EXPECT_EQ(*f.transparent, 1);

  const std::vector<std::uint8_t> opaque = {1, 2, 3, 255};
  EXPECT_FALSE(kx::gif::index_frame(opaque, 1, 1).transparent.has_value());
}

TEST(Gif, NeuQuantMapsToItsNearestEntry) {
  // A smooth gradient of 64 x 64 distinct colours, each 16 times (enough pixels that a
  // tenth of them teaches every neuron).
  std::vector<std::uint8_t> rgba;
  for (int rep = 0; rep < 16; ++rep) {
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        rgba.insert(rgba.end(), {static_cast<std::uint8_t>(4 * x), static_cast<std::uint8_t>(4 * y),
                                 static_cast<std::uint8_t>(255 - 2 * x - 2 * y), 255});
      }
    }
  }
  const kx::gif::NeuQuant nq(rgba, 10);
  const auto pal = nq.palette();
  double total = 0;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    const int k = nq.nearest(rgba[i], rgba[i + 1], rgba[i + 2]);
    int best = 1 << 30;
    for (int n = 0; n < 256; ++n) {
      best = std::min(best, std::abs(pal[3 * n] - rgba[i]) + std::abs(pal[3 * n + 1] - rgba[i + 1]) +
                                std::abs(pal[3 * n + 2] - rgba[i + 2]));
    }
    const int d = std::abs(pal[3 * k] - rgba[i]) + std::abs(pal[3 * k + 1] - rgba[i + 1]) +
                  std::abs(pal[3 * k + 2] - rgba[i + 2]);
    EXPECT_EQ(d, best);  // the search finds a nearest entry
    total += d;
  }
  // 256 entries over a plane of 4096 colours: about 5 per channel (an untrained grey
  // ramp is off by over 100).
  EXPECT_LT(total / (16 * 64 * 64), 20.0);
  // Each entry is the nearest to itself.
  for (int n = 0; n < 256; ++n) {
    const int k = nq.nearest(pal[3 * n], pal[3 * n + 1], pal[3 * n + 2]);
    EXPECT_EQ(pal[3 * k] + pal[3 * k + 1] * 256 + pal[3 * k + 2] * 65536,
              pal[3 * n] + pal[3 * n + 1] * 256 + pal[3 * n + 2] * 65536);
  }
}

TEST(Gif, FramesNoDecoderCouldReadAreRefused) {
  kx::gif::IndexedFrame f;
  f.width = 2;
  f.height = 1;
  f.palette = {0, 0, 0, 255, 255, 255};
  f.indices = {0, 2};
  Bytes out;
  auto error = kx::gif::write_frame(out, f, 10);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "GIF frame write failed: index 2 outside a palette of 2");
  f.indices = {0};
  EXPECT_EQ(kx::gif::write_frame(out, f, 10)->message, "GIF frame write failed: 1 indices for 2 x 1 px");
  f.palette.clear();
  EXPECT_TRUE(kx::gif::write_frame(out, f, 10).has_value());
  EXPECT_TRUE(out.empty());
}

}  // namespace
