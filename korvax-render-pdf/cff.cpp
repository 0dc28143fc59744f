// Reads the few parts of a CFF table that tie glyph ids to CIDs: the header, the first Top
// DICT, the CharStrings count and the charset. Every read is bounds-checked; a table that
// does not hold together gives nothing rather than a guess.
#include "korvax-render-pdf/cff.hpp"

#include <cstddef>

namespace kx::pdf {

namespace {

bool has(std::string_view d, std::size_t at, std::size_t n) { return at <= d.size() && n <= d.size() - at; }

unsigned u8(std::string_view d, std::size_t at) { return static_cast<unsigned char>(d[at]); }

// A big-endian unsigned number of `n` bytes (1 to 4); the caller has checked the bounds.
std::uint32_t be(std::string_view d, std::size_t at, unsigned n) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = (v << 8) | u8(d, at + i);
  return v;
}

// An INDEX: its entry count, the bytes of its first entry and the offset just past it.
struct Index {
  std::uint32_t count = 0;
  std::string_view first;
  std::size_t end = 0;
};

std::optional<Index> read_index(std::string_view d, std::size_t at) {
  if (!has(d, at, 2)) return std::nullopt;
  Index ix;
  ix.count = be(d, at, 2);
  if (ix.count == 0) {
    ix.end = at + 2;
    return ix;
  }
  if (!has(d, at + 2, 1)) return std::nullopt;
  const unsigned off_size = u8(d, at + 2);
  const std::size_t offsets = at + 3, entries = std::size_t(ix.count) + 1;
  if (off_size < 1 || off_size > 4 || !has(d, offsets, entries * off_size)) return std::nullopt;
  // Offsets count from 1, relative to the byte before the entry data.
  const std::size_t base = offsets + entries * off_size - 1;
  const std::uint32_t first = be(d, offsets, off_size), second = be(d, offsets + off_size, off_size),
                      last = be(d, offsets + ix.count * std::size_t(off_size), off_size);
  if (first < 1 || second < first || last < second || !has(d, base, last)) return std::nullopt;
  ix.first = d.substr(base + first, second - first);
  ix.end = base + last;
  return ix;
}

// What the Top DICT says about glyph naming; offsets are -1 when absent or not integers.
struct TopDict {
  bool ros = false;
  std::int64_t charset = -1;
  std::int64_t charstrings = -1;
};

std::optional<TopDict> read_top_dict(std::string_view d) {
  TopDict t;
  std::int64_t last = -1;  // the operand before the operator; -1 after a real
  bool any = false;
  std::size_t i = 0;
  while (i < d.size()) {
    const unsigned b = u8(d, i);
    if (b <= 21) {
      unsigned op = b;
      ++i;
      if (b == 12) {
        if (i >= d.size()) return std::nullopt;
        op = 1200 + u8(d, i++);
      }
      if (op == 1230) t.ros = true;
      if (op == 15 || op == 17) (op == 15 ? t.charset : t.charstrings) = any ? last : -1;
      any = false;
      continue;
    }
    if (b >= 32 && b <= 246) {
      last = std::int64_t(b) - 139;
      i += 1;
    } else if (b >= 247 && b <= 254) {
      if (!has(d, i, 2)) return std::nullopt;
      const std::int64_t m = (std::int64_t(b < 251 ? b - 247 : b - 251) << 8) + u8(d, i + 1) + 108;
      last = b < 251 ? m : -m;
      i += 2;
    } else if (b == 28) {
      if (!has(d, i, 3)) return std::nullopt;
      last = static_cast<std::int16_t>(be(d, i + 1, 2));
      i += 3;
    } else if (b == 29) {
      if (!has(d, i, 5)) return std::nullopt;
      last = static_cast<std::int32_t>(be(d, i + 1, 4));
      i += 5;
    } else if (b == 30) {
      // A real: nibbles up to and including the end nibble 0xf. No offset is a real.
      bool ended = false;
      for (++i; i < d.size() && !ended; ++i) ended = (u8(d, i) >> 4) == 0xf || (u8(d, i) & 0xf) == 0xf;
      if (!ended) return std::nullopt;
      last = -1;
    } else {
      return std::nullopt;  // reserved byte values
    }
    any = true;
  }
  return t;
}

// The charset of `glyphs` glyphs at `at`: glyph 0 (.notdef) has CID 0 and is not listed.
std::optional<std::vector<std::uint16_t>> read_charset(std::string_view d, std::size_t at, std::uint32_t glyphs) {
  if (!has(d, at, 1)) return std::nullopt;
  const unsigned format = u8(d, at);
  std::size_t p = at + 1;
  std::vector<std::uint16_t> cids;
  cids.reserve(glyphs);
  cids.push_back(0);
  if (format == 0) {
    if (!has(d, p, 2 * std::size_t(glyphs - 1))) return std::nullopt;
    for (std::uint32_t g = 1; g < glyphs; ++g, p += 2) cids.push_back(static_cast<std::uint16_t>(be(d, p, 2)));
    return cids;
  }
  if (format != 1 && format != 2) return std::nullopt;
  // Ranges of consecutive CIDs: the first CID, then how many follow it (one byte in format
  // 1, two in format 2). The last range may reach past the glyph count.
  const unsigned left_size = format;
  while (cids.size() < glyphs) {
    if (!has(d, p, 2 + left_size)) return std::nullopt;
    const std::uint32_t first = be(d, p, 2), left = be(d, p + 2, left_size);
    p += 2 + left_size;
    for (std::uint32_t k = 0; k <= left && cids.size() < glyphs; ++k) {
      if (first + k > 0xFFFF) return std::nullopt;
      cids.push_back(static_cast<std::uint16_t>(first + k));
    }
  }
  return cids;
}

}  // namespace

std::optional<std::vector<std::uint16_t>> cff_glyph_cids(std::string_view cff) {
  if (!has(cff, 0, 4)) return std::nullopt;
  const auto names = read_index(cff, u8(cff, 2));  // the header's size is its third byte
  if (!names) return std::nullopt;
  const auto tops = read_index(cff, names->end);
  if (!tops || tops->count == 0) return std::nullopt;
  const auto top = read_top_dict(tops->first);
  if (!top) return std::nullopt;
  if (!top->ros) return std::vector<std::uint16_t>{};
  // Charset offsets 0 to 2 name the predefined glyph-name charsets, which a CID-keyed
  // table cannot use.
  if (top->charset < 3 || top->charstrings < 0) return std::nullopt;
  const auto charstrings = read_index(cff, std::size_t(top->charstrings));
  if (!charstrings || charstrings->count == 0) return std::nullopt;
  return read_charset(cff, std::size_t(top->charset), charstrings->count);
}

}  // namespace kx::pdf
