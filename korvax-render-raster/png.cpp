// PNG encoder.
#include "korvax-render-raster/png.hpp"

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "korvax-core/byte_order.hpp"
#include "korvax-core/pool.hpp"
#include "korvax-core/saturate.hpp"
#include "korvax-core/zstream.hpp"

namespace kx::png {

namespace {

// A filtered byte read as a signed magnitude: min(v, 256 - v).
inline unsigned cost_of(unsigned v) { return v < 128 ? v : 256u - v; }

// The Paeth predictor with the usual tie order (left, above, upper-left), written with
// p - a = b - c and so on, and selects instead of branches so the row loops vectorise.
inline unsigned paeth_pred(unsigned a, unsigned b, unsigned c) {
  const int ia = int(a), ib = int(b), ic = int(c);
  const int pa = std::abs(ib - ic), pb = std::abs(ia - ic), pc = std::abs(ia + ib - 2 * ic);
  const unsigned bc = pb <= pc ? b : c;
  return (pa <= pb && pa <= pc) ? a : bc;
}

#if defined(__SSE2__)
// Sum of min(v, 256 - v) over 16 bytes, added into two 64-bit lanes (one sum of absolute
// differences instruction per vector).
inline __m128i add_costs(__m128i acc, __m128i v) {
  const __m128i mag = _mm_min_epu8(v, _mm_sub_epi8(_mm_setzero_si128(), v));
  return _mm_add_epi64(acc, _mm_sad_epu8(mag, _mm_setzero_si128()));
}

inline __m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

inline __m128i select16(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// The Paeth predictor of 8 pixels' bytes held as 16-bit lanes, same tie order as paeth_pred.
inline __m128i paeth16(__m128i a, __m128i b, __m128i c) {
  const __m128i pa = abs16(_mm_sub_epi16(b, c));
  const __m128i pb = abs16(_mm_sub_epi16(a, c));
  const __m128i pc = abs16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
  const __m128i take_a = _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc)),
                                          _mm_set1_epi16(-1));
  const __m128i bc = select16(_mm_cmpgt_epi16(pb, pc), c, b);
  return select16(take_a, a, bc);
}

inline __m128i paeth8x16(__m128i left, __m128i up, __m128i ul) {
  const __m128i z = _mm_setzero_si128();
  const __m128i lo = paeth16(_mm_unpacklo_epi8(left, z), _mm_unpacklo_epi8(up, z), _mm_unpacklo_epi8(ul, z));
  const __m128i hi = paeth16(_mm_unpackhi_epi8(left, z), _mm_unpackhi_epi8(up, z), _mm_unpackhi_epi8(ul, z));
  return _mm_packus_epi16(lo, hi);
}

inline std::uint64_t lanes_sum(__m128i acc) {
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(acc)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
}
#endif

// Costs of the five filters for bytes [begin, end) of a row, begin >= 4, 16 bytes at a time
// where the processor has SSE2 (every x86-64), the rest byte by byte.
void block_costs(const std::uint8_t* row, const std::uint8_t* prev, std::size_t begin, std::size_t end,
                 std::uint64_t cost[5]) {
  std::size_t i = begin;
#if defined(__SSE2__)
  __m128i c0 = _mm_setzero_si128(), c1 = c0, c2 = c0, c3 = c0, c4 = c0;
  const __m128i one = _mm_set1_epi8(1);
  for (; i + 16 <= end; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - 4));
    const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
    // floor((left + up) / 2): the rounding-up average minus the carried low bit.
    const __m128i avg = _mm_sub_epi8(_mm_avg_epu8(left, up), _mm_and_si128(_mm_xor_si128(left, up), one));
    c0 = add_costs(c0, x);
    c1 = add_costs(c1, _mm_sub_epi8(x, left));
    c2 = add_costs(c2, _mm_sub_epi8(x, up));
    c3 = add_costs(c3, _mm_sub_epi8(x, avg));
    const __m128i ul = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i - 4));
    c4 = add_costs(c4, _mm_sub_epi8(x, paeth8x16(left, up, ul)));
  }
  cost[0] += lanes_sum(c0);
  cost[1] += lanes_sum(c1);
  cost[2] += lanes_sum(c2);
  cost[3] += lanes_sum(c3);
  cost[4] += lanes_sum(c4);
#endif
  for (std::size_t j = i; j < end; ++j) {
    const unsigned x = row[j], left = row[j - 4], up = prev[j], ul = prev[j - 4];
    cost[0] += cost_of(x);
    cost[1] += cost_of((x - left) & 0xFF);
    cost[2] += cost_of((x - up) & 0xFF);
    cost[3] += cost_of((x - ((left + up) >> 1)) & 0xFF);
    cost[4] += cost_of((x - paeth_pred(left, up, ul)) & 0xFF);
  }
}

#if defined(__x86_64__)
#define KX_PNG_AVX2 1
// block_costs 32 bytes at a time, for processors with AVX2 (chosen at run time). The 16-bit
// work of the Paeth predictor and the byte packing back run per 128-bit lane, which keeps
// the bytes in order.
__attribute__((target("avx2"))) inline __m256i add_costs_avx2(__m256i acc, __m256i v) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i mag = _mm256_min_epu8(v, _mm256_sub_epi8(zero, v));
  return _mm256_add_epi64(acc, _mm256_sad_epu8(mag, zero));
}

// The Paeth predictor of 16-bit lanes, same tie order as paeth_pred.
__attribute__((target("avx2"))) inline __m256i paeth_avx2(__m256i a, __m256i b, __m256i c) {
  const __m256i pa = _mm256_abs_epi16(_mm256_sub_epi16(b, c));
  const __m256i pb = _mm256_abs_epi16(_mm256_sub_epi16(a, c));
  const __m256i pc = _mm256_abs_epi16(_mm256_sub_epi16(_mm256_add_epi16(a, b), _mm256_add_epi16(c, c)));
  const __m256i not_a = _mm256_or_si256(_mm256_cmpgt_epi16(pa, pb), _mm256_cmpgt_epi16(pa, pc));
  const __m256i bc = _mm256_blendv_epi8(b, c, _mm256_cmpgt_epi16(pb, pc));
  return _mm256_blendv_epi8(a, bc, not_a);
}

__attribute__((target("avx2"))) void block_costs_avx2(const std::uint8_t* row, const std::uint8_t* prev,
                                                      std::size_t begin, std::size_t end, std::uint64_t cost[5]) {
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi8(1);
  __m256i c0 = zero, c1 = zero, c2 = zero, c3 = zero, c4 = zero;
  std::size_t i = begin;
  for (; i + 32 <= end; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
    const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i - 4));
    const __m256i up = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + i));
    const __m256i ul = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + i - 4));
    const __m256i avg = _mm256_sub_epi8(_mm256_avg_epu8(left, up), _mm256_and_si256(_mm256_xor_si256(left, up), one));
    c0 = add_costs_avx2(c0, x);
    c1 = add_costs_avx2(c1, _mm256_sub_epi8(x, left));
    c2 = add_costs_avx2(c2, _mm256_sub_epi8(x, up));
    c3 = add_costs_avx2(c3, _mm256_sub_epi8(x, avg));
    const __m256i lo = paeth_avx2(_mm256_unpacklo_epi8(left, zero), _mm256_unpacklo_epi8(up, zero),
                                  _mm256_unpacklo_epi8(ul, zero));
    const __m256i hi = paeth_avx2(_mm256_unpackhi_epi8(left, zero), _mm256_unpackhi_epi8(up, zero),
                                  _mm256_unpackhi_epi8(ul, zero));
    c4 = add_costs_avx2(c4, _mm256_sub_epi8(x, _mm256_packus_epi16(lo, hi)));
  }
  const __m256i sums[5] = {c0, c1, c2, c3, c4};
  for (int f = 0; f < 5; ++f) {
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums[f]);
    cost[f] += lanes[0] + lanes[1] + lanes[2] + lanes[3];
  }
  block_costs(row, prev, i, end, cost);  // the last bytes
}
#endif

// Costs of the five filters for one row. The first pixel (no left neighbour) is handled
// apart so that the main loops are branch-free.
void row_costs(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::uint64_t cost[5]) {
  for (int f = 0; f < 5; ++f) cost[f] = 0;
  const std::size_t head = std::min<std::size_t>(4, n);
  for (std::size_t i = 0; i < head; ++i) {
    const unsigned x = row[i], b = prev[i];
    cost[0] += cost_of(x);
    cost[1] += cost_of(x);
    cost[2] += cost_of((x - b) & 0xFF);
    cost[3] += cost_of((x - (b >> 1)) & 0xFF);
    cost[4] += cost_of((x - paeth_pred(0, b, 0)) & 0xFF);
  }
  constexpr std::size_t kBlock = std::size_t{1} << 24;
#if defined(KX_PNG_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
#else
  constexpr bool avx2 = false;
#endif
  for (std::size_t begin = head; begin < n; begin += kBlock) {
#if defined(KX_PNG_AVX2)
    if (avx2) {
      block_costs_avx2(row, prev, begin, std::min(n, begin + kBlock), cost);
      continue;
    }
#endif
    block_costs(row, prev, begin, std::min(n, begin + kBlock), cost);
  }
}

template <Filter F>
void write_filtered(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned x = row[i];
    const unsigned left = i >= 4 ? row[i - 4] : 0;
    const unsigned up = prev[i];
    const unsigned ul = i >= 4 ? prev[i - 4] : 0;
    unsigned pred = 0;
    if constexpr (F == Filter::Sub) pred = left;
    if constexpr (F == Filter::Up) pred = up;
    if constexpr (F == Filter::Average) pred = (left + up) >> 1;
    if constexpr (F == Filter::Paeth) pred = paeth_pred(left, up, ul);
    out[i] = static_cast<std::uint8_t>(x - pred);
  }
}

}  // namespace

std::uint32_t write_chunk(Bytes& out, std::string_view type, std::span<const std::uint8_t> data) {
  append_u32_be(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.resize(start + type.size() + data.size());
  std::memcpy(out.data() + start, type.data(), type.size());
  if (!data.empty()) std::memcpy(out.data() + start + type.size(), data.data(), data.size());
  const auto crc = static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start)));
  append_u32_be(out, crc);
  return crc;
}

void write_signature(Bytes& out) {
  static const std::uint8_t sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  const std::size_t at = out.size();
  out.resize(at + 8);
  std::memcpy(out.data() + at, sig, 8);
}

void write_ihdr(Bytes& out, std::uint32_t width, std::uint32_t height) {
  // width, height, bit depth 8, colour type 6 (RGBA), compression, filter, interlace 0
  std::uint8_t d[13] = {0, 0, 0, 0, 0, 0, 0, 0, 8, 6, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    d[i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    d[4 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
  }
  write_chunk(out, "IHDR", d);
}

void write_phys(Bytes& out, std::uint32_t ppm) {
  std::uint8_t d[9];
  for (int i = 0; i < 4; ++i) d[i] = d[4 + i] = static_cast<std::uint8_t>(ppm >> (24 - 8 * i));
  d[8] = 1;  // unit: metre
  write_chunk(out, "pHYs", d);
}

void apply_filter(Filter kind, std::span<const std::uint8_t> row, std::span<const std::uint8_t> prev,
                  std::uint8_t* out) {
  const std::size_t n = row.size();
  switch (kind) {
    case Filter::None: write_filtered<Filter::None>(row.data(), prev.data(), n, out); break;
    case Filter::Sub: write_filtered<Filter::Sub>(row.data(), prev.data(), n, out); break;
    case Filter::Up: write_filtered<Filter::Up>(row.data(), prev.data(), n, out); break;
    case Filter::Average: write_filtered<Filter::Average>(row.data(), prev.data(), n, out); break;
    case Filter::Paeth: write_filtered<Filter::Paeth>(row.data(), prev.data(), n, out); break;
  }
}

UninitBytes filter_rows(std::span<const std::uint8_t> rgba, std::size_t row_bytes, std::uint32_t height) {
  UninitBytes filtered(std::size_t{height} * (row_bytes + 1));  // every byte is written below
  const Bytes zero(row_bytes, 0);
  parallel_for(height, [&](std::size_t r) {
    const std::uint8_t* row = rgba.data() + r * row_bytes;
    const std::uint8_t* prev = r == 0 ? zero.data() : row - row_bytes;
    int best = 0;
    if (r > 0 && std::memcmp(row, prev, row_bytes) == 0) {
      // A row equal to the one above (blank margins, flat bands) costs 0 under Up. Only an
      // all-zero row also costs 0 under None or Sub, and then None wins the tie; Average and
      // Paeth lose ties to Up. So the choice is known without the costs.
      best = row[0] == 0 && (row_bytes < 2 || std::memcmp(row, row + 1, row_bytes - 1) == 0) ? 0 : 2;
    } else {
      std::uint64_t costs[5];
      row_costs(row, prev, row_bytes, costs);
      for (int f = 1; f < 5; ++f) {
        if (costs[f] < costs[best]) best = f;  // ties keep the lower filter number
      }
    }
    std::uint8_t* out = filtered.data() + r * (row_bytes + 1);
    out[0] = static_cast<std::uint8_t>(best);
    apply_filter(static_cast<Filter>(best), {row, row_bytes}, {prev, row_bytes}, out + 1);
  });
  return filtered;
}

Bytes frame_zlib(std::span<const std::uint8_t> rgba, std::size_t row_bytes, std::uint32_t height) {
  const UninitBytes filtered = filter_rows(rgba, row_bytes, height);
  return zstream::deflate_pieces(filtered);
}

std::optional<Error> check_frame_len(std::size_t len, std::size_t row_bytes, std::uint32_t width,
                                     std::uint32_t height, std::optional<std::size_t> frame) {
  // A product past 64 bits matches no buffer (it must not wrap onto the buffer's length).
  std::size_t expected = 0;
  const bool overflow = __builtin_mul_overflow(row_bytes, std::size_t{height}, &expected);
  if (!overflow && len == expected) return std::nullopt;
  const std::string subject = frame ? "frame " + std::to_string(*frame) : std::string("pixel buffer");
  const std::string want = overflow ? "more than " + std::to_string(SIZE_MAX) : std::to_string(expected);
  return Error::value(subject + " is " + std::to_string(len) + " bytes, expected " + want + " for " +
                      std::to_string(width) + " x " + std::to_string(height));
}

std::uint32_t pixels_per_metre(double dpi) {
  return saturate_u32(std::round(dpi / 0.0254));
}

void unpremultiply(std::span<std::uint8_t> rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    if (a == 255) continue;
    if (a == 0) {
      rgba[i] = rgba[i + 1] = rgba[i + 2] = 0;
      continue;
    }
    const double k = a / 255.0;
    for (int c = 0; c < 3; ++c) {
      rgba[i + c] = static_cast<std::uint8_t>(std::clamp(rgba[i + c] / k + 0.5, 0.0, 255.0));
    }
  }
}

Bytes encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, double dpi) {
  const Bytes z = frame_zlib(rgba, std::size_t{width} * 4, height);
  Bytes out;
  out.reserve(z.size() + 128);
  write_signature(out);
  write_ihdr(out, width, height);
  write_phys(out, pixels_per_metre(dpi));
  write_chunk(out, "IDAT", z);
  write_chunk(out, "IEND", {});
  return out;
}

}  // namespace kx::png
