// The deflate coder for blank data: its blocks inflate to their input whatever the mix of
// runs, repeats and literals, its Huffman codes stay within deflate's limits and complete,
// and a non-final block ends with a sync flush.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "korvax-core/deflate_runs.hpp"

namespace {

// Inflates a raw deflate stream; nothing when it is corrupt, does not end, or (for a
// non-final block) reaches a final block.
std::optional<std::vector<std::uint8_t>> inflate_raw(std::span<const std::uint8_t> z, std::size_t expect, bool last) {
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) return std::nullopt;
  std::vector<std::uint8_t> out(expect + 1);
  zs.next_in = const_cast<Bytef*>(z.data());
  zs.avail_in = static_cast<uInt>(z.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&zs, Z_SYNC_FLUSH);
  const bool ended = rc == Z_STREAM_END;
  const bool ok = last ? ended : (rc == Z_OK && zs.avail_in == 0);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  if (!ok) return std::nullopt;
  return out;
}

// Kraft's sum over the used codes, in units of 2^-max: exactly 2^max for a complete code.
std::uint64_t kraft(std::span<const std::uint8_t> lengths, int max) {
  std::uint64_t sum = 0;
  for (const std::uint8_t l : lengths) {
    if (l != 0) sum += std::uint64_t{1} << (max - l);
  }
  return sum;
}

std::vector<std::uint8_t> fibonacci_literals(std::size_t symbols) {
  // Literal counts in a Fibonacci sequence give the deepest possible Huffman tree.
  std::vector<std::uint8_t> v;
  std::uint64_t a = 1, b = 1;
  for (std::size_t s = 0; s < symbols; ++s) {
    for (std::uint64_t k = 0; k < a; ++k) v.push_back(static_cast<std::uint8_t>(s + 1));
    const std::uint64_t c = a + b;
    a = b;
    b = c;
  }
  std::mt19937 rng(7);
  std::shuffle(v.begin(), v.end(), rng);
  return v;
}

TEST(DeflateRuns, HuffmanLengthsAreLimitedAndComplete) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> freq;
    int max;
  };
  std::vector<std::uint32_t> fib(30);
  fib[0] = fib[1] = 1;
  for (std::size_t i = 2; i < fib.size(); ++i) fib[i] = fib[i - 1] + fib[i - 2];
  std::vector<std::uint32_t> fib19(fib.begin(), fib.begin() + 19);
  std::vector<std::uint32_t> one(286, 0), none(19, 0), even(286, 5), two(286, 0);
  one[200] = 9;
  two[0] = 1;
  two[285] = 1000000;
  const Case cases[] = {{"fibonacci, 15 bits", fib, 15},  {"fibonacci, 7 bits", fib19, 7}, {"one symbol", one, 15},
                        {"no symbol", none, 7},           {"equal counts", even, 15},     {"two symbols", two, 15}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> len(c.freq.size());
    kx::zstream::huffman_lengths(c.freq, c.max, len);
    int deepest = 0, used = 0;
    for (std::size_t s = 0; s < len.size(); ++s) {
      deepest = std::max<int>(deepest, len[s]);
      used += len[s] != 0;
      if (c.freq[s] != 0) {
        EXPECT_NE(len[s], 0) << c.what << " symbol " << s;
      }
    }
    EXPECT_LE(deepest, c.max) << c.what;
    EXPECT_GE(used, 2) << c.what;
    EXPECT_EQ(kraft(len, c.max), std::uint64_t{1} << c.max) << c.what;
  }
}

TEST(DeflateRuns, BlocksInflateToTheirInput) {
  std::mt19937 rng(3);
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> inputs;
  inputs.push_back({"empty", {}});
  inputs.push_back({"one byte", {42}});
  // Runs just below, at and past the shortest match and the longest, and their sums.
  for (const std::size_t run : {2, 3, 4, 5, 258, 259, 260, 261, 262, 516, 517, 518, 100000}) {
    std::vector<std::uint8_t> v(run, 0);
    v.push_back(9);
    v.insert(v.end(), run, 9);
    inputs.push_back({"runs of " + std::to_string(run), v});
  }
  std::vector<std::uint8_t> all(256 * 3);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i / 3);
  inputs.push_back({"every byte value", all});
  std::vector<std::uint8_t> random(70000);
  for (auto& b : random) b = static_cast<std::uint8_t>(rng());
  inputs.push_back({"random", random});
  inputs.push_back({"fibonacci literals", fibonacci_literals(21)});
  // A pattern repeated at distances around the window's end, the last copy cut short by
  // the end of the input: matches only within 32768 bytes, never past the end.
  std::vector<std::uint8_t> pattern(300);
  for (auto& b : pattern) b = static_cast<std::uint8_t>(rng() % 7 + 1);
  std::vector<std::uint8_t> repeats(pattern.begin(), pattern.end());
  for (const std::size_t gap : {700, 32467, 32468, 32469, 39700, 1}) {
    repeats.insert(repeats.end(), gap, 0);
    repeats.insert(repeats.end(), pattern.begin(), pattern.end());
  }
  repeats.insert(repeats.end(), pattern.begin(), pattern.begin() + 150);
  inputs.push_back({"repeats near the window's end", repeats});
  std::vector<std::uint8_t> page(262144, 0);
  for (std::size_t i = 0; i < page.size(); i += 6401) page[i] = 2;
  for (int k = 0; k < 500; ++k) page[rng() % page.size()] = static_cast<std::uint8_t>(rng());
  inputs.push_back({"blank page with marks", page});

  for (const auto& [what, in] : inputs) {
    for (const bool last : {false, true}) {
      SCOPED_TRACE(what + (last ? ", last" : ", not last"));
      kx::UninitBytes z;
      kx::zstream::deflate_runs(in, last, z);
      ASSERT_FALSE(z.empty());
      EXPECT_EQ(z[0] & 1, last ? 1 : 0);  // the final bit
      const auto back = inflate_raw({z.data(), z.size()}, in.size(), last);
      ASSERT_TRUE(back);
      EXPECT_EQ(*back, in);
      if (!last) {
        ASSERT_GE(z.size(), 5u);
        EXPECT_EQ(std::vector<std::uint8_t>(z.end() - 4, z.end()), (std::vector<std::uint8_t>{0, 0, 0xFF, 0xFF}));
      }
    }
  }
}

}  // namespace
