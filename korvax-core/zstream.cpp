// zlib streams deflated in parallel pieces: libdeflate for busy pieces, our run coder for
// blank ones, zlib as the fallback; pieces joined by sync flushes, checksums combined.
#include "korvax-core/zstream.hpp"

#include <libdeflate.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "korvax-core/byte_order.hpp"
#include "korvax-core/deflate_runs.hpp"
#include "korvax-core/pool.hpp"
#include "korvax-core/uninit.hpp"

namespace kx::zstream {

namespace {

#if defined(__SSE2__)
// The two 64-bit lanes of a vector, added.
inline std::uint64_t lanes_sum(__m128i acc) {
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(acc)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
}
#endif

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

// Compressors kept for reuse: one holds about 670 KB of match-finder tables, and setting it
// up costs a third of compressing a blank piece. A fixed set of slots per level, taken and
// given back with atomic exchanges, keeps the memory bounded however many threads export
// (a thread-local cache would keep one per thread for the thread's life), needs no lock, and
// survives fork(): a compressor in use by another thread at the fork is just not returned.
class CompressorCache {
 public:
  struct Give {
    CompressorCache* cache;
    int level;
    void operator()(libdeflate_compressor* c) const { cache->give(level, c); }
  };
  using Lease = std::unique_ptr<libdeflate_compressor, Give>;

  // A compressor for `level` (6 or 7), kept or new; empty when memory runs out.
  Lease take(int level) {
    for (auto& slot : slots_[level - 6]) {
      if (libdeflate_compressor* c = slot.exchange(nullptr, std::memory_order_acquire)) return Lease(c, {this, level});
    }
    return Lease(libdeflate_alloc_compressor(level), {this, level});
  }

 private:
  static constexpr int kSlots = 16;
  std::array<std::array<std::atomic<libdeflate_compressor*>, kSlots>, 2> slots_{};

  void give(int level, libdeflate_compressor* c) {
    for (auto& slot : slots_[level - 6]) {
      libdeflate_compressor* empty = nullptr;
      if (slot.compare_exchange_strong(empty, c, std::memory_order_release)) return;
    }
    libdeflate_free_compressor(c);
  }
};

CompressorCache compressor_cache;

// libdeflate's level for a piece of filtered rows. On busy rows (noisy images) its level 6
// matches zlib's level 6 in size at a third of the time. On flat rows, where most filtered
// bytes are zero (smooth images), its level 6 comes out up to 18% larger than zlib's; its
// level 7 matches zlib there and costs no more than zlib did. White pages are flat too and
// compress in about the same time at either level. Other data (PDF streams: unfiltered
// images, drawing operators) always gets level 7, without counting its zeros: at level 6
// libdeflate leaves smooth unfiltered images up to a third larger than zlib does.
int filtered_rows_level(std::size_t zeros, std::size_t len) { return zeros * 10 >= len * 6 ? 7 : 6; }

// Pieces this blank (white or transparent margins, empty pages, thin curves) are coded by
// the run coder, many times faster than libdeflate's match finder there and as small: in
// the demo figures every PNG stays within 0.4% of libdeflate's size.
bool mostly_blank(std::size_t zeros, std::size_t len) { return zeros * 100 >= len * 99; }

// One piece with libdeflate, which only compresses whole buffers and always ends with a
// final block; a non-final piece is then turned into a sync-flushed one. False when
// libdeflate fails (no memory, or a piece that does not inflate back to its input).
bool libdeflate_piece(Piece& p, const std::uint8_t* in, std::size_t len, bool last, int level) {
  const CompressorCache::Lease c = compressor_cache.take(level);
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

Piece deflate_piece(const std::uint8_t* in, std::size_t len, bool last, Content content) {
  Piece p;
  p.len = len;
  p.adler = adler32_fast(1, in, len);
  int level = 7;
  if (content == Content::FilteredRows) {
    const std::size_t zeros = count_zeros(in, len);
    if (mostly_blank(zeros, len)) {
      deflate_runs({in, len}, last, p.data);
      return p;
    }
    level = filtered_rows_level(zeros, len);
  }
  if (!libdeflate_piece(p, in, len, last, level)) zlib_piece(p, in, len, last);
  return p;
}

}  // namespace

Bytes deflate_pieces(std::span<const std::uint8_t> data, Content content) {
  const std::size_t n = std::max<std::size_t>(1, (data.size() + kPieceBytes - 1) / kPieceBytes);
  std::vector<Piece> pieces(n);
  parallel_for(n, [&](std::size_t i) {
    const std::size_t start = i * kPieceBytes;
    const std::size_t len = std::min(kPieceBytes, data.size() - std::min(start, data.size()));
    pieces[i] = deflate_piece(data.data() + std::min(start, data.size()), len, i + 1 == n, content);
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
  append_u32_be(out, static_cast<std::uint32_t>(adler));
  return out;
}

}  // namespace kx::zstream
