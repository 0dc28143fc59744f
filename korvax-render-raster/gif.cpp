// GIF encoder: colour reduction, LZW and the GIF89a container.
#include "korvax-render-raster/gif.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "korvax-render-raster/export.hpp"
#include "korvax-render-raster/frames.hpp"
#include "korvax-render-raster/neuquant.hpp"

namespace kx::gif {

namespace {

constexpr int kSampleFactor = 10;

void put_u16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_text(Bytes& out, std::string_view text) {
  for (const char c : text) out.push_back(static_cast<std::uint8_t>(c));
}

std::uint32_t key_of(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

inline std::uint32_t mix(std::uint32_t k) {
  k ^= k >> 16;
  k *= 0x7FEB352Du;
  k ^= k >> 15;
  return k;
}

// Distinct colours of a frame while there are at most `limit`: open addressing over a
// table four times that size, so a full table stays quarter-loaded.
class ColorSet {
 public:
  explicit ColorSet(std::size_t limit) : limit_(limit), keys_(limit * 4), slots_(limit * 4, kEmpty) {}

  // False once a colour beyond the limit turns up.
  bool insert(std::uint32_t key) {
    std::size_t h = slot(key);
    if (slots_[h] != kEmpty) return true;
    if (count_ == limit_) return false;
    keys_[h] = key;
    slots_[h] = static_cast<std::uint16_t>(count_++);
    return true;
  }
  // Assigns each colour its position in ascending key order; returns the sorted keys.
  std::vector<std::uint32_t> sort() {
    std::vector<std::uint32_t> sorted;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (slots_[i] != kEmpty) sorted.push_back(keys_[i]);
    }
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size(); ++i) slots_[slot(sorted[i])] = static_cast<std::uint16_t>(i);
    return sorted;
  }
  std::uint16_t index(std::uint32_t key) const { return slots_[slot(key)]; }

 private:
  static constexpr std::uint16_t kEmpty = 0xFFFF;
  std::size_t slot(std::uint32_t key) const {
    const std::size_t mask = keys_.size() - 1;  // the size is a power of two
    std::size_t h = mix(key) & mask;
    while (slots_[h] != kEmpty && keys_[h] != key) h = (h + 1) & mask;
    return h;
  }
  std::size_t limit_;
  std::size_t count_ = 0;
  std::vector<std::uint32_t> keys_;
  std::vector<std::uint16_t> slots_;
};

// The bit length of the largest index, at least 2.
int min_code_size_of(std::span<const std::uint8_t> indices) {
  unsigned top = 0;
  for (const std::uint8_t v : indices) top |= v;
  int bits = 2;
  while ((1u << bits) <= top) ++bits;
  return bits;
}

class BitWriter {
 public:
  explicit BitWriter(Bytes& out) : out_(out) {}
  void put(unsigned code, int bits) {
    acc_ |= static_cast<std::uint32_t>(code) << used_;
    used_ += bits;
    while (used_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(acc_));
      acc_ >>= 8;
      used_ -= 8;
    }
  }
  void flush() {
    if (used_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_));
    acc_ = 0;
    used_ = 0;
  }

 private:
  Bytes& out_;
  std::uint32_t acc_ = 0;
  int used_ = 0;
};

}  // namespace

IndexedFrame index_frame(std::span<const std::uint8_t> rgba, std::uint16_t width, std::uint16_t height) {
  IndexedFrame f;
  f.width = width;
  f.height = height;
  const std::size_t n = std::size_t{width} * height;
  // Opaque frames (every animation frame is rendered on the white page) are used as they
  // are; others are copied with alpha made 0 or 255.
  std::span<const std::uint8_t> px = rgba.first(4 * n);
  bool opaque = true;
  for (std::size_t i = 0; i < n; ++i) opaque &= px[4 * i + 3] == 255;
  UninitBytes normalised;
  std::optional<std::size_t> clear;  // the first fully transparent pixel
  if (!opaque) {
    normalised.assign(px.begin(), px.end());
    for (std::size_t i = 0; i < n; ++i) {
      std::uint8_t* p = normalised.data() + 4 * i;
      if (p[3] != 0) {
        p[3] = 255;
      } else if (!clear) {
        clear = i;
      } else {
        std::memcpy(p, normalised.data() + 4 * *clear, 3);
      }
    }
    px = normalised;
  }

  f.indices.resize(n);
  ColorSet colors(256);
  bool exact = true;
  for (std::size_t i = 0; i < n && exact; ++i) exact = colors.insert(key_of(px.data() + 4 * i));
  if (exact) {
    const std::vector<std::uint32_t> sorted = colors.sort();
    for (const std::uint32_t k : sorted) {
      f.palette.push_back(static_cast<std::uint8_t>(k >> 24));
      f.palette.push_back(static_cast<std::uint8_t>(k >> 16));
      f.palette.push_back(static_cast<std::uint8_t>(k >> 8));
    }
    for (std::size_t i = 0; i < n; ++i) {
      f.indices[i] = static_cast<std::uint8_t>(colors.index(key_of(px.data() + 4 * i)));
    }
  } else {
    const NeuQuant nq(px, kSampleFactor);
    const auto map = nq.palette();
    f.palette.assign(map.begin(), map.end());
    // Neighbouring pixels mostly repeat a colour: a direct-mapped cache of recent answers.
    constexpr std::size_t kCache = 4096;
    std::vector<std::uint32_t> cached(kCache, 0xFFFFFFFFu);  // key with alpha 0xFF never set
    std::vector<std::uint8_t> answer(kCache, 0);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* p = px.data() + 4 * i;
      const std::uint32_t key = (key_of(p) | 0xFF) ^ 0xFF;
      const std::size_t h = mix(key) & (kCache - 1);
      if (cached[h] != key) {
        cached[h] = key;
        answer[h] = nq.nearest(p[0], p[1], p[2]);
      }
      f.indices[i] = answer[h];
    }
  }
  if (clear) f.transparent = f.indices[*clear];
  return f;
}

Bytes lzw_encode(std::span<const std::uint8_t> indices, int min_code_size) {
  constexpr unsigned kMaxCodes = 4096;
  const unsigned clear = 1u << min_code_size, end = clear + 1;
  // The string table: (prefix code, next index) -> code, open addressing over 8192 slots.
  constexpr std::size_t kSlots = 8192;
  std::vector<std::uint32_t> keys(kSlots);
  std::vector<std::uint16_t> codes(kSlots, 0);  // 0: empty (real entries are above `end`)
  auto slot = [&](std::uint32_t key) {
    std::size_t h = (mix(key) >> 3) & (kSlots - 1);
    while (codes[h] != 0 && keys[h] != key) h = (h + 1) & (kSlots - 1);
    return h;
  };
  // The codes of the runs c, cc, ccc, ... of each index c that the table holds: a run of
  // one index (blank areas) then extends the current string without a lookup per pixel.
  std::array<std::vector<std::uint16_t>, 256> runs;
  Bytes out;
  out.reserve(indices.size() / 2 + 16);
  BitWriter bits(out);
  int size = min_code_size + 1;
  unsigned next = end + 1;
  // Writes a code at the current size; the decoder widens its codes once the entry it
  // will add next no longer fits, one code later than the encoder adds it.
  auto emit = [&](unsigned code) {
    bits.put(code, size);
    if (next >= (1u << size) && size < 12) ++size;
  };
  auto reset = [&] {
    std::fill(codes.begin(), codes.end(), std::uint16_t{0});
    for (unsigned c = 0; c < clear && c < 256; ++c) runs[c].assign(1, static_cast<std::uint16_t>(c));
    size = min_code_size + 1;
    next = end + 1;
  };
  reset();
  bits.put(clear, size);
  if (indices.empty()) {
    bits.put(end, size);
    bits.flush();
    return out;
  }
  const std::size_t n = indices.size();
  unsigned prefix = indices[0];
  // The current string is run_len copies of run_index, or not a run when run_len is 0.
  unsigned run_index = prefix;
  std::size_t run_len = 1;
  // After the current string, index c has no entry: write the string, add it extended by
  // c (or start a new table once it is full), and start again from c.
  auto miss = [&](unsigned c, std::size_t at) {
    emit(prefix);
    if (next < kMaxCodes) {
      keys[at] = (prefix << 8) | c;
      codes[at] = static_cast<std::uint16_t>(next);
      if (run_len > 0 && c == run_index) runs[c].push_back(static_cast<std::uint16_t>(next));
      ++next;
    } else {
      emit(clear);
      reset();
    }
    prefix = c;
    run_index = c;
    run_len = 1;
  };
  for (std::size_t i = 1; i < n;) {
    const unsigned c = indices[i];
    if (run_len > 0 && c == run_index) {
      const std::vector<std::uint16_t>& run = runs[c];
      while (i < n && indices[i] == c && run_len < run.size()) {
        ++run_len;
        ++i;
      }
      prefix = run[run_len - 1];
      if (i == n || indices[i] != c) continue;
      miss(c, slot((prefix << 8) | c));
      ++i;
      continue;
    }
    const std::size_t at = slot((prefix << 8) | c);
    if (codes[at] != 0) {
      prefix = codes[at];
      run_len = 0;
    } else {
      miss(c, at);
    }
    ++i;
  }
  emit(prefix);
  bits.put(end, size);
  bits.flush();
  return out;
}

std::optional<Error> write_frame(Bytes& out, const IndexedFrame& f, std::uint16_t delay_cs) {
  const std::size_t entries = f.palette.size() / 3;
  auto fail = [](const std::string& why) { return Error::value("GIF frame write failed: " + why); };
  if (entries == 0 || entries > 256 || f.palette.size() % 3 != 0) {
    return fail("a palette of " + std::to_string(f.palette.size()) + " bytes");
  }
  if (f.indices.size() != std::size_t{f.width} * f.height) {
    return fail(std::to_string(f.indices.size()) + " indices for " + std::to_string(f.width) + " x " +
                std::to_string(f.height) + " px");
  }
  const int min_code_size = min_code_size_of(f.indices);
  for (const std::uint8_t v : f.indices) {
    if (v >= entries) return fail("index " + std::to_string(v) + " outside a palette of " + std::to_string(entries));
  }
  int table_code = 0;  // the table holds 2^(code + 1) entries
  while ((std::size_t{2} << table_code) < entries) ++table_code;

  // Graphic control extension: disposal 1 (leave in place), the transparency flag.
  out.insert(out.end(), {0x21, 0xF9, 4});
  out.push_back(static_cast<std::uint8_t>(1 * 4 + (f.transparent ? 1 : 0)));
  put_u16(out, delay_cs);
  out.push_back(f.transparent.value_or(0));
  out.push_back(0);
  // Image descriptor with a local colour table, not interlaced.
  out.push_back(0x2C);
  put_u16(out, 0);
  put_u16(out, 0);
  put_u16(out, f.width);
  put_u16(out, f.height);
  out.push_back(static_cast<std::uint8_t>(0x80 | table_code));
  out.insert(out.end(), f.palette.begin(), f.palette.end());
  out.resize(out.size() + 3 * ((std::size_t{2} << table_code) - entries), 0);
  // Image data in sub-blocks of at most 255 bytes, then the empty terminator.
  out.push_back(static_cast<std::uint8_t>(min_code_size));
  const Bytes code = lzw_encode(f.indices, min_code_size);
  for (std::size_t at = 0; at < code.size(); at += 255) {
    const std::size_t len = std::min<std::size_t>(255, code.size() - at);
    out.push_back(static_cast<std::uint8_t>(len));
    out.insert(out.end(), code.begin() + static_cast<std::ptrdiff_t>(at),
               code.begin() + static_cast<std::ptrdiff_t>(at + len));
  }
  out.push_back(0);
  return std::nullopt;
}

Result<Bytes> export_gif(std::span<const Scene* const> scenes, double scale, std::uint16_t delay_cs, bool infinite) {
  if (scenes.empty()) return Error::value("animation needs at least one frame");
  auto sized = raster::frame_sizes(scenes, scale);
  if (!sized.ok()) return sized.error();
  const std::vector<raster::PageSize>& sizes = sized.value();
  const raster::PageSize canvas = sizes.front();
  if (canvas.width > kMaxSide || canvas.height > kMaxSide) {
    return Error::value("a GIF frame can be at most " + std::to_string(kMaxSide) + " x " + std::to_string(kMaxSide) +
                        " px; this animation is " + std::to_string(canvas.width) + " x " +
                        std::to_string(canvas.height) +
                        ". Reduce the figure size or the dpi, or save an APNG (`.png`), which has no such limit.");
  }
  for (const raster::PageSize& s : sizes) {
    if (s.width != canvas.width || s.height != canvas.height) {
      return Error::value("every animation frame must be " + std::to_string(canvas.width) + " x " +
                          std::to_string(canvas.height) + " px, got " + std::to_string(s.width) + " x " +
                          std::to_string(s.height));
    }
  }

  Bytes out;
  put_text(out, "GIF89a");
  // Logical screen: a 2-entry global table (both black) that no frame uses.
  put_u16(out, canvas.width);
  put_u16(out, canvas.height);
  out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 0, 0, 0});
  if (infinite) {
    out.insert(out.end(), {0x21, 0xFF, 11});
    put_text(out, "NETSCAPE2.0");
    out.insert(out.end(), {3, 1, 0, 0, 0});  // loop count 0: forever
  }

  // Each task renders, reduces and codes one frame; only coded frames wait for writing.
  const auto w = static_cast<std::uint16_t>(canvas.width), h = static_cast<std::uint16_t>(canvas.height);
  auto encode = [&](std::size_t k) -> Result<Bytes> {
    auto frame = raster::render_frame(*scenes[k], scale, false, k);
    if (!frame.ok()) return frame.error();
    IndexedFrame indexed = index_frame(frame.value().rgba, w, h);
    frame.value().rgba = {};
    Bytes block;
    if (auto error = write_frame(block, indexed, delay_cs)) return std::move(*error);
    return block;
  };
  auto emit = [&](std::size_t, Bytes& block) { out.insert(out.end(), block.begin(), block.end()); };
  if (auto error = raster::for_each_frame<Bytes>(scenes.size(), raster::frames_per_batch(canvas.width, canvas.height),
                                                 encode, emit)) {
    return std::move(*error);
  }
  out.push_back(0x3B);
  return out;
}

}  // namespace kx::gif
