// A deflate coder for mostly blank data: one scan finds runs (matches one byte back) and,
// between them, greedy matches from a one-entry hash table; one dynamic-Huffman block codes
// the result. Blank filtered rows are nearly all runs, so this is as small as a thorough
// match finder at a fraction of its time.
#include "korvax-core/deflate_runs.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "korvax-core/assert.hpp"

namespace kx::zstream {

namespace {

constexpr int kMaxCodeBits = 15;        // literal/length and distance codes
constexpr int kMaxCodeLengthBits = 7;   // the code that codes the code lengths
constexpr int kEndOfBlock = 256;
constexpr int kMaxMatch = 258;
constexpr int kMinMatch = 3;

// Length symbols 257..285: the first length each covers and its extra bits.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Length (3..258) to its symbol's index in the tables above.
constexpr std::array<std::uint8_t, kMaxMatch + 1> kLengthIndex = [] {
  std::array<std::uint8_t, kMaxMatch + 1> t{};
  for (int i = 0; i < 29; ++i) {
    const int end = i + 1 < 29 ? kLengthBase[i + 1] : kMaxMatch + 1;
    for (int len = kLengthBase[i]; len < end; ++len) t[len] = static_cast<std::uint8_t>(i);
  }
  return t;
}();

// The order in which the code-length code's own lengths are stored.
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// Distance symbols 0..29: the first distance each covers and its extra bits.
constexpr std::array<std::uint16_t, 30> kDistBase = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                                     33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int kMaxDistance = 32768;

// The distance symbol of a distance 1..32768: the two top bits of distance - 1 and its length.
inline int dist_symbol(std::uint32_t distance) {
  const std::uint32_t x = distance - 1;
  if (x < 4) return static_cast<int>(x);
  const int top = 31 - __builtin_clz(x);
  return 2 * top + static_cast<int>((x >> (top - 1)) & 1);
}
inline int dist_extra_bits(int symbol) { return symbol < 4 ? 0 : symbol / 2 - 1; }

// Tokens: a literal byte is its value; a match has the top bit set, its distance above
// bit 9 and its length in the low 9 bits.
constexpr std::uint32_t kMatchFlag = 1u << 31;
constexpr std::uint32_t match_token(std::uint32_t length, std::uint32_t distance) {
  return kMatchFlag | (distance << 9) | length;
}

// Matches other than runs are looked for only where there is no run: a table of the last
// place each hash of 4 bytes was seen.
constexpr int kHashBits = 14;
constexpr std::size_t kRunInMatch = 8;
inline std::uint32_t hash4(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return (v * 2654435761u) >> (32 - kHashBits);
}

// The end of the run of in[i] that starts at i.
std::size_t run_end(const std::uint8_t* in, std::size_t i, std::size_t n) {
  const std::uint8_t v = in[i];
  std::size_t j = i + 1;
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi8(static_cast<char>(v));
  for (; j + 16 <= n; j += 16) {
    const unsigned same = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j)), want)));
    if (same != 0xFFFFu) return j + static_cast<std::size_t>(__builtin_ctz(~same));
  }
#endif
  while (j < n && in[j] == v) ++j;
  return j;
}

std::uint32_t reverse_bits(std::uint32_t code, int len) {
  std::uint32_t r = 0;
  for (int i = 0; i < len; ++i, code >>= 1) r = (r << 1) | (code & 1);
  return r;
}

// Canonical codes for the lengths, bit-reversed since deflate sends codes from their top bit
// while the stream is filled from the low bit of each byte.
void canonical_codes(std::span<const std::uint8_t> lengths, std::span<std::uint32_t> codes) {
  std::array<std::uint32_t, kMaxCodeBits + 2> count{}, next{};
  for (const std::uint8_t len : lengths) ++count[len];
  count[0] = 0;
  for (int bits = 1; bits <= kMaxCodeBits + 1; ++bits) next[bits] = (next[bits - 1] + count[bits - 1]) << 1;
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    codes[s] = lengths[s] == 0 ? 0 : reverse_bits(next[lengths[s]]++, lengths[s]);
  }
}

class BitWriter {
 public:
  explicit BitWriter(std::uint8_t* out) : out_(out) {}
  // Up to 32 bits, low bit first.
  void put(std::uint32_t value, int bits) {
    acc_ |= std::uint64_t{value} << filled_;
    filled_ += bits;
    if (filled_ >= 32) {
      for (int k = 0; k < 4; ++k) *out_++ = static_cast<std::uint8_t>(acc_ >> (8 * k));
      acc_ >>= 32;
      filled_ -= 32;
    }
  }
  // Pads with zero bits to the byte.
  void align() {
    for (; filled_ > 0; filled_ -= 8, acc_ >>= 8) *out_++ = static_cast<std::uint8_t>(acc_);
    filled_ = 0;
    acc_ = 0;
  }
  void bytes(std::span<const std::uint8_t> b) {
    std::memcpy(out_, b.data(), b.size());
    out_ += b.size();
  }
  std::uint8_t* position() const { return out_; }

 private:
  std::uint8_t* out_;
  std::uint64_t acc_ = 0;
  int filled_ = 0;
};

struct CodeLengthSymbol {
  std::uint8_t symbol;  // 0..15 a length; 16 repeat the previous, 17 and 18 runs of zeros
  std::uint8_t extra;   // the repeat count less its minimum
};

constexpr std::array<std::uint8_t, 19> kCodeLengthExtraBits = [] {
  std::array<std::uint8_t, 19> t{};
  t[16] = 2;
  t[17] = 3;
  t[18] = 7;
  return t;
}();

// The literal/length and distance code lengths as one sequence, with runs shortened by the
// repeat symbols.
std::vector<CodeLengthSymbol> code_length_symbols(std::span<const std::uint8_t> lengths) {
  std::vector<CodeLengthSymbol> out;
  out.reserve(lengths.size());
  std::size_t i = 0;
  while (i < lengths.size()) {
    const std::uint8_t v = lengths[i];
    std::size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == v) ++run;
    i += run;
    if (v == 0) {
      while (run >= 11) {
        const std::size_t r = std::min<std::size_t>(run, 138);
        out.push_back({18, static_cast<std::uint8_t>(r - 11)});
        run -= r;
      }
      if (run >= 3) {
        out.push_back({17, static_cast<std::uint8_t>(run - 3)});
        run = 0;
      }
    } else {
      out.push_back({v, 0});
      --run;
      while (run >= 3) {
        const std::size_t r = std::min<std::size_t>(run, 6);
        out.push_back({16, static_cast<std::uint8_t>(r - 3)});
        run -= r;
      }
    }
    for (; run > 0; --run) out.push_back({v, 0});
  }
  return out;
}

}  // namespace

void huffman_lengths(std::span<const std::uint32_t> freq, int max_bits, std::span<std::uint8_t> lengths) {
  std::fill(lengths.begin(), lengths.end(), std::uint8_t{0});
  std::vector<std::uint64_t> f(freq.begin(), freq.end());
  std::vector<std::pair<std::uint64_t, std::size_t>> leaves;  // (weight, symbol)
  std::vector<std::uint64_t> weight;
  std::vector<std::size_t> parent;
  std::vector<int> depth;
  for (;;) {
    leaves.clear();
    for (std::size_t s = 0; s < f.size(); ++s) {
      if (f[s] > 0) leaves.emplace_back(f[s], s);
    }
    if (leaves.size() < 2) {
      // One symbol or none: two one-bit codes keep the code complete.
      const std::size_t a = leaves.empty() ? 0 : leaves.front().second;
      lengths[a] = 1;
      lengths[a == 0 ? 1 : 0] = 1;
      return;
    }
    std::sort(leaves.begin(), leaves.end());
    // Two queues, the sorted leaves and the merged nodes (made in order of weight), so the
    // two lightest are always at their fronts.
    const std::size_t m = leaves.size(), nodes = 2 * m - 1;
    weight.assign(nodes, 0);
    parent.assign(nodes, 0);
    for (std::size_t i = 0; i < m; ++i) weight[i] = leaves[i].first;
    std::size_t leaf = 0, inner = m;
    for (std::size_t next = m; next < nodes; ++next) {
      // The merged queue holds nodes m..next-1; it is empty when `inner` reaches `next`.
      const std::size_t a = (leaf < m && (inner >= next || weight[leaf] <= weight[inner])) ? leaf++ : inner++;
      const std::size_t b = (leaf < m && (inner >= next || weight[leaf] <= weight[inner])) ? leaf++ : inner++;
      weight[next] = weight[a] + weight[b];
      parent[a] = parent[b] = next;
    }
    depth.assign(nodes, 0);
    int deepest = 0;
    for (std::size_t i = nodes - 1; i-- > 0;) {
      depth[i] = depth[parent[i]] + 1;
      if (i < m) deepest = std::max(deepest, depth[i]);
    }
    if (deepest <= max_bits) {
      for (std::size_t i = 0; i < m; ++i) lengths[leaves[i].second] = static_cast<std::uint8_t>(depth[i]);
      return;
    }
    // Too deep: flatten the weights (each halved, rounding up, so none drops to zero) and
    // build again. Equal weights give a balanced tree, so this ends.
    for (auto& w : f) w = (w + 1) / 2;
  }
}

void deflate_runs(std::span<const std::uint8_t> in, bool last, UninitBytes& out) {
  // Tokens and symbol counts in one scan: a run of one byte value is a literal and matches
  // one byte back; elsewhere a 4-byte match with the last place its hash was seen, else a
  // literal.
  std::vector<std::uint32_t> tokens;
  tokens.reserve(in.size() / 64 + 64);
  std::array<std::uint32_t, 286> lit_freq{};
  std::array<std::uint32_t, 30> dist_freq{};
  std::uint64_t extra_bits = 0;
  std::vector<std::uint32_t> last_seen(std::size_t{1} << kHashBits, 0);  // position + 1; 0 unseen
  auto match = [&](std::size_t len, std::size_t distance) {
    tokens.push_back(match_token(static_cast<std::uint32_t>(len), static_cast<std::uint32_t>(distance)));
    const int idx = kLengthIndex[len];
    ++lit_freq[257 + idx];
    const int d = dist_symbol(static_cast<std::uint32_t>(distance));
    ++dist_freq[d];
    extra_bits += kLengthExtra[idx] + static_cast<unsigned>(dist_extra_bits(d));
  };
  auto literal = [&](std::uint8_t v) {
    tokens.push_back(v);
    ++lit_freq[v];
  };
  const std::uint8_t* p = in.data();
  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n;) {
    const std::size_t end = run_end(p, i, n);
    if (end - i >= kMinMatch + 1 || i + 4 > n) {
      literal(p[i]);
      std::size_t rest = end - i - 1;  // bytes after the literal that repeat it
      while (rest > kMaxMatch) {
        const std::size_t len = rest - kMaxMatch < kMinMatch ? rest - kMinMatch : kMaxMatch;
        match(len, 1);
        rest -= len;
      }
      if (rest >= kMinMatch) {
        match(rest, 1);
      } else {
        for (; rest > 0; --rest) literal(p[i]);
      }
      i = end;
      continue;
    }
    std::uint32_t& seen = last_seen[hash4(p + i)];
    const std::size_t candidate = seen;  // its position + 1
    seen = static_cast<std::uint32_t>(i + 1);
    if (candidate != 0 && i + 1 - candidate <= kMaxDistance && std::memcmp(p + candidate - 1, p + i, 4) == 0) {
      const std::uint8_t* from = p + candidate - 1;
      const std::size_t limit = std::min<std::size_t>(kMaxMatch, n - i);
      std::size_t len = 4;
      while (len < limit && from[len] == p[i + len]) ++len;
      // A long run inside the match is cheaper coded as a run (short codes, no distance
      // bits), so the match stops where one starts.
      for (std::size_t k = 1, run_start = 0; k < len; ++k) {
        if (p[i + k] != p[i + k - 1]) {
          run_start = k;
        } else if (k + 1 - run_start >= kRunInMatch) {
          len = run_start;
          break;
        }
      }
      if (len >= 4) {
        match(len, i + 1 - candidate);
        i += len;
        continue;
      }
    }
    literal(p[i]);
    ++i;
  }
  ++lit_freq[kEndOfBlock];

  std::array<std::uint8_t, 286> lit_len{};
  huffman_lengths(lit_freq, kMaxCodeBits, lit_len);
  std::size_t hlit = 286;
  while (hlit > 257 && lit_len[hlit - 1] == 0) --hlit;
  std::array<std::uint8_t, 30> dist_len{};
  huffman_lengths(dist_freq, kMaxCodeBits, dist_len);
  std::size_t hdist = 30;
  while (hdist > 1 && dist_len[hdist - 1] == 0) --hdist;

  std::array<std::uint8_t, 286 + 30> all_len{};
  std::copy_n(lit_len.begin(), hlit, all_len.begin());
  std::copy_n(dist_len.begin(), hdist, all_len.begin() + static_cast<std::ptrdiff_t>(hlit));
  const std::vector<CodeLengthSymbol> cl_symbols = code_length_symbols({all_len.data(), hlit + hdist});
  std::array<std::uint32_t, 19> cl_freq{};
  for (const CodeLengthSymbol& s : cl_symbols) ++cl_freq[s.symbol];
  std::array<std::uint8_t, 19> cl_len{};
  huffman_lengths(cl_freq, kMaxCodeLengthBits, cl_len);
  std::size_t hclen = 19;
  while (hclen > 4 && cl_len[kCodeLengthOrder[hclen - 1]] == 0) --hclen;

  std::array<std::uint32_t, 286> lit_code{};
  std::array<std::uint32_t, 30> dist_code{};
  std::array<std::uint32_t, 19> cl_code{};
  canonical_codes(lit_len, lit_code);
  canonical_codes(dist_len, dist_code);
  canonical_codes(cl_len, cl_code);

  // The exact size, so the buffer is made once.
  std::uint64_t bits = 3 + 5 + 5 + 4 + 3 * hclen;
  for (const CodeLengthSymbol& s : cl_symbols) bits += cl_len[s.symbol] + kCodeLengthExtraBits[s.symbol];
  for (std::size_t s = 0; s < lit_freq.size(); ++s) bits += std::uint64_t{lit_freq[s]} * lit_len[s];
  for (std::size_t s = 0; s < dist_freq.size(); ++s) bits += std::uint64_t{dist_freq[s]} * dist_len[s];
  bits += extra_bits;
  const std::size_t size = last ? (bits + 7) / 8 : (bits + 3 + 7) / 8 + 4;
  out.resize(size);

  BitWriter w(out.data());
  w.put(last ? 1 : 0, 1);
  w.put(2, 2);  // dynamic Huffman codes
  w.put(static_cast<std::uint32_t>(hlit - 257), 5);
  w.put(static_cast<std::uint32_t>(hdist - 1), 5);
  w.put(static_cast<std::uint32_t>(hclen - 4), 4);
  for (std::size_t k = 0; k < hclen; ++k) w.put(cl_len[kCodeLengthOrder[k]], 3);
  for (const CodeLengthSymbol& s : cl_symbols) {
    w.put(cl_code[s.symbol], cl_len[s.symbol]);
    if (kCodeLengthExtraBits[s.symbol] != 0) w.put(s.extra, kCodeLengthExtraBits[s.symbol]);
  }
  for (const std::uint32_t t : tokens) {
    if ((t & kMatchFlag) == 0) {
      w.put(lit_code[t], lit_len[t]);
      continue;
    }
    const std::uint32_t len = t & 0x1FF, distance = (t & ~kMatchFlag) >> 9;
    const int idx = kLengthIndex[len];
    w.put(lit_code[257 + idx], lit_len[257 + idx]);
    if (kLengthExtra[idx] != 0) w.put(len - kLengthBase[idx], kLengthExtra[idx]);
    const int d = dist_symbol(distance);
    w.put(dist_code[d], dist_len[d]);
    if (dist_extra_bits(d) != 0) w.put(distance - kDistBase[d], dist_extra_bits(d));
  }
  w.put(lit_code[kEndOfBlock], lit_len[kEndOfBlock]);
  if (!last) {
    static constexpr std::uint8_t kEmptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
    w.put(0, 3);  // not final, stored
    w.align();
    w.bytes(kEmptyStored);
  } else {
    w.align();
  }
  KX_ASSERT(w.position() == out.data() + out.size(), "run-coded block size");
}

}  // namespace kx::zstream
