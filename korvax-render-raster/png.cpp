// PNG encoder.
#include "korvax-render-raster/png.hpp"

#include <libdeflate.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "korvax-core/pool.hpp"
#include "korvax-core/saturate.hpp"
#include "korvax-render-raster/deflate_runs.hpp"

namespace kx::png {

namespace {

void put_u32(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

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
  for (std::size_t begin = head; begin < n; begin += kBlock) {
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

// Adler-32 of a buffer, continuing from `adler`. Blocks of 5552 bytes keep the sums below
// 2^32 before the modulo (the bound zlib uses); inside a block, 16 bytes at a time with
// SSE2: the byte sum by a sum of absolute differences against zero, the weighted sum
// (weights 16..1) by 16-bit multiply-adds.
std::uint32_t adler32_fast(std::uint32_t adler, const std::uint8_t* data, std::size_t len) {
  constexpr std::uint32_t kMod = 65521;
  constexpr std::size_t kBlock = 5552;
  std::uint32_t s1 = adler & 0xFFFF, s2 = adler >> 16;
  while (len > 0) {
    std::size_t n = std::min(len, kBlock);
    len -= n;
#if defined(__SSE2__)
    const std::size_t vec = n / 16;
    if (vec > 0) {
      const __m128i zero = _mm_setzero_si128();
      const __m128i w_hi = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
      const __m128i w_lo = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
      __m128i v_s1 = zero;        // byte sums (two 64-bit lanes)
      __m128i v_prefix = zero;    // sum of v_s1 before each chunk (two 64-bit lanes)
      __m128i v_s2 = zero;        // weighted sums (four 32-bit lanes)
      for (std::size_t c = 0; c < vec; ++c) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
        v_prefix = _mm_add_epi64(v_prefix, v_s1);
        v_s1 = _mm_add_epi64(v_s1, _mm_sad_epu8(bytes, zero));
        v_s2 = _mm_add_epi32(v_s2, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), w_hi));
        v_s2 = _mm_add_epi32(v_s2, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), w_lo));
        data += 16;
      }
      alignas(16) std::uint64_t a[2], pre[2];
      alignas(16) std::uint32_t w[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(a), v_s1);
      _mm_store_si128(reinterpret_cast<__m128i*>(pre), v_prefix);
      _mm_store_si128(reinterpret_cast<__m128i*>(w), v_s2);
      const std::uint64_t bytes_sum = a[0] + a[1];
      const std::uint64_t weighted = std::uint64_t{w[0]} + w[1] + w[2] + w[3];
      // Each byte adds (s1 before it) to s2: s1 at the block start for every byte, the
      // earlier chunks' bytes 16 times per later chunk, and the byte's own weight.
      const std::uint64_t s2_add = std::uint64_t{s1} * (vec * 16) + 16 * (pre[0] + pre[1]) + weighted;
      s2 = static_cast<std::uint32_t>((s2 + s2_add) % kMod);
      s1 = static_cast<std::uint32_t>((s1 + bytes_sum) % kMod);
      n -= vec * 16;
    }
#endif
    for (std::size_t i = 0; i < n; ++i) {
      s1 += *data++;
      s2 += s1;
    }
    s1 %= kMod;
    s2 %= kMod;
  }
  return (s2 << 16) | s1;
}

std::optional<std::size_t> end_with_sync_flush(std::span<std::uint8_t> buf, std::size_t size,
                                               std::span<const std::uint8_t> in) {
  if (size > buf.size() || buf.size() - size < kSyncFlushBytes || size > UINT_MAX || in.size() >= UINT_MAX) {
    return std::nullopt;
  }
  // Inflate with a stop at every block boundary; the bit position of a boundary is the
  // input consumed less the bits inflate holds unused from its last byte. One spare output
  // byte shows a stream that inflates to more than `in`.
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) return std::nullopt;
  UninitBytes back(in.size() + 1);
  zs.next_in = buf.data();
  zs.avail_in = static_cast<uInt>(size);
  zs.next_out = back.data();
  zs.avail_out = static_cast<uInt>(back.size());
  std::size_t block_start = 0;  // a raw stream's first block starts at bit 0
  std::optional<std::pair<std::size_t, std::size_t>> final_block;  // start and end bit
  while (!final_block) {
    const int rc = inflate(&zs, Z_BLOCK);
    // A complete stream stops after its final block, before inflate reports its end, so
    // anything but Z_OK means a corrupt or truncated one.
    if (rc != Z_OK) break;
    if ((zs.data_type & 128) == 0) continue;
    const auto unused = static_cast<unsigned>(zs.data_type & 63);
    if (unused > 7) break;
    const std::size_t at = (size - zs.avail_in) * 8 - unused;
    if (zs.data_type & 64) {
      final_block = {block_start, at};
    } else {
      block_start = at;
    }
  }
  const std::size_t inflated = back.size() - zs.avail_out;
  inflateEnd(&zs);
  if (!final_block || inflated != in.size() || (final_block->second + 7) / 8 != size ||
      (!in.empty() && std::memcmp(back.data(), in.data(), in.size()) != 0)) {
    return std::nullopt;
  }
  // Clear the final bit (the first bit of the block header, bits taken from the low end of
  // each byte), zero the padding after the last block's end-of-block code, then an empty
  // stored block: its three header bits (not final, type 00) are zero, padding to the
  // byte, length 0 and its complement.
  const auto [start, end] = *final_block;
  buf[start / 8] = static_cast<std::uint8_t>(buf[start / 8] & ~(1u << (start % 8)));
  if (end % 8 != 0) buf[end / 8] = static_cast<std::uint8_t>(buf[end / 8] & ((1u << (end % 8)) - 1));
  static constexpr std::uint8_t kEmptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
  const std::size_t header_end = (end + 3 + 7) / 8;
  std::memset(buf.data() + size, 0, header_end - size);
  std::memcpy(buf.data() + header_end, kEmptyStored, 4);
  return header_end + 4;
}

namespace {

struct Piece {
  UninitBytes data;
  uLong adler = 1;
  std::size_t len = 0;
};

// One piece with zlib: the fallback when libdeflate fails on a piece.
void zlib_piece(Piece& p, const std::uint8_t* in, std::size_t len, bool last) {
  z_stream zs{};
  if (deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflate could not be initialised");
  }
  p.data.resize(len + len / 64 + 128);
  zs.next_in = const_cast<Bytef*>(in);
  zs.avail_in = static_cast<uInt>(len);
  std::size_t produced = 0;
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    zs.next_out = p.data.data() + produced;
    zs.avail_out = static_cast<uInt>(p.data.size() - produced);
    const int rc = deflate(&zs, flush);
    produced = p.data.size() - zs.avail_out;
    if (rc == Z_STREAM_END || (!last && rc == Z_OK && zs.avail_in == 0 && zs.avail_out > 0)) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      deflateEnd(&zs);
      throw std::runtime_error("deflate failed");
    }
    p.data.resize(p.data.size() + std::max<std::size_t>(4096, p.data.size() / 4));
  }
  deflateEnd(&zs);
  p.data.resize(produced);
}

// Zero bytes of a buffer, 16 at a time with SSE2: each compare adds 1 per zero byte to a
// byte lane, and the lanes are summed every 255 rounds, before one could wrap.
std::size_t count_zeros(const std::uint8_t* in, std::size_t len) {
  std::size_t zeros = 0, i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= len) {
    __m128i lanes = zero;
    const std::size_t rounds = std::min<std::size_t>(255, (len - i) / 16);
    for (std::size_t r = 0; r < rounds; ++r, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, zero));
    }
    zeros += lanes_sum(_mm_sad_epu8(lanes, zero));
  }
#endif
  for (; i < len; ++i) zeros += in[i] == 0;
  return zeros;
}

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// libdeflate's level for a piece. On busy filtered rows (noisy images) its level 6 matches
// zlib's level 6 in size at a third of the time. On flat rows, where most filtered bytes
// are zero (smooth images), its level 6 comes out up to 18% larger than zlib's; its level 7
// matches zlib there and costs no more than zlib did. White pages are flat too and
// compress in about the same time at either level.
int libdeflate_level(std::size_t zeros, std::size_t len) { return zeros * 10 >= len * 6 ? 7 : 6; }

// Pieces this blank (white or transparent margins, empty pages, thin curves) are coded by
// the run coder, many times faster than libdeflate's match finder there and as small: in
// the demo figures every PNG stays within 0.4% of libdeflate's size.
bool mostly_blank(std::size_t zeros, std::size_t len) { return zeros * 100 >= len * 99; }

// One piece with libdeflate, which only compresses whole buffers and always ends with a
// final block; a non-final piece is then turned into a sync-flushed one. False when
// libdeflate fails (no memory, or a piece that does not inflate back to its input).
bool libdeflate_piece(Piece& p, const std::uint8_t* in, std::size_t len, bool last, int level) {
  // A compressor holds about a megabyte of match-finder tables; setting one up costs a
  // third of compressing a flat piece, so each thread keeps one per level it has used.
  thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> compressors[2];
  auto& c = compressors[level - 6];
  if (!c) c.reset(libdeflate_alloc_compressor(level));
  if (!c) return false;
  p.data.resize(libdeflate_deflate_compress_bound(c.get(), len) + kSyncFlushBytes);
  const std::size_t n = libdeflate_deflate_compress(c.get(), in, len, p.data.data(), p.data.size() - kSyncFlushBytes);
  if (n == 0) return false;
  if (last) {
    p.data.resize(n);
    return true;
  }
  const std::optional<std::size_t> synced = end_with_sync_flush(p.data, n, {in, len});
  if (!synced) return false;
  p.data.resize(*synced);
  return true;
}

Piece deflate_piece(const std::uint8_t* in, std::size_t len, bool last) {
  Piece p;
  p.len = len;
  p.adler = adler32_fast(1, in, len);
  const std::size_t zeros = count_zeros(in, len);
  if (mostly_blank(zeros, len)) {
    deflate_runs({in, len}, last, p.data);
  } else if (!libdeflate_piece(p, in, len, last, libdeflate_level(zeros, len))) {
    zlib_piece(p, in, len, last);
  }
  return p;
}

}  // namespace

std::uint32_t write_chunk(Bytes& out, std::string_view type, std::span<const std::uint8_t> data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.resize(start + type.size() + data.size());
  std::memcpy(out.data() + start, type.data(), type.size());
  if (!data.empty()) std::memcpy(out.data() + start + type.size(), data.data(), data.size());
  const auto crc = static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start)));
  put_u32(out, crc);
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

Bytes deflate_pieces(std::span<const std::uint8_t> filtered) {
  const std::size_t n = std::max<std::size_t>(1, (filtered.size() + kPieceBytes - 1) / kPieceBytes);
  std::vector<Piece> pieces(n);
  parallel_for(n, [&](std::size_t i) {
    const std::size_t start = i * kPieceBytes;
    const std::size_t len = std::min(kPieceBytes, filtered.size() - std::min(start, filtered.size()));
    pieces[i] = deflate_piece(filtered.data() + std::min(start, filtered.size()), len, i + 1 == n);
  });
  std::size_t total = 6;
  for (const auto& p : pieces) total += p.data.size();
  Bytes out;
  out.reserve(total);
  out.push_back(0x78);
  out.push_back(0x9C);
  uLong adler = 1;
  for (const auto& p : pieces) {
    out.insert(out.end(), p.data.begin(), p.data.end());
    adler = adler32_combine(adler, p.adler, static_cast<z_off_t>(p.len));
  }
  put_u32(out, static_cast<std::uint32_t>(adler));
  return out;
}

Bytes frame_zlib(std::span<const std::uint8_t> rgba, std::size_t row_bytes, std::uint32_t height) {
  const UninitBytes filtered = filter_rows(rgba, row_bytes, height);
  return deflate_pieces(filtered);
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
