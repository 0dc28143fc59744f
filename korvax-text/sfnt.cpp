// Table directory parsing and character map lookup (formats 0, 4, 6, 10, 12 and 13).
#include "korvax-text/sfnt.hpp"

#include <algorithm>

namespace kx::text {

// Big-endian read; the bounds test subtracts instead of adding so that `at + 2` cannot wrap, and a
// read past the end gives 0, so truncated tables read as zero fields.
std::uint16_t read_u16(ByteSpan t, std::size_t at) {
  if (at > t.size() || t.size() - at < 2) return 0;
  return static_cast<std::uint16_t>((t[at] << 8) | t[at + 1]);
}

std::int16_t read_i16(ByteSpan t, std::size_t at) { return static_cast<std::int16_t>(read_u16(t, at)); }

std::uint32_t read_u32(ByteSpan t, std::size_t at) {
  if (at > t.size() || t.size() - at < 4) return 0;
  return (static_cast<std::uint32_t>(t[at]) << 24) | (static_cast<std::uint32_t>(t[at + 1]) << 16) |
         (static_cast<std::uint32_t>(t[at + 2]) << 8) | static_cast<std::uint32_t>(t[at + 3]);
}

// A collection ('ttcf') stores its face count at 8 and face offsets from 12, four bytes each; a
// plain font accepts only index 0. For index 1 of 3 faces, the first 24 bytes must exist and the
// offset is read at 16.
std::optional<FaceTables> FaceTables::parse(ByteSpan data, std::uint32_t index) {
  if (data.size() < 12) return std::nullopt;
  std::size_t offset = 0;
  if (read_u32(data, 0) == tag("ttcf")) {
    const std::uint32_t count = read_u32(data, 8);
    if (index >= count || static_cast<std::uint64_t>(12) + 4ull * count > data.size()) {
      return std::nullopt;
    }
    offset = read_u32(data, 12 + 4 * static_cast<std::size_t>(index));
  } else if (index != 0) {
    return std::nullopt;
  }
  const std::uint32_t version = read_u32(data, offset);
  // Accepts TrueType (0x00010000), CFF ('OTTO') and 'true' faces; an offset past the end reads as
  // 0 and fails here.
  if (version != 0x00010000u && version != tag("OTTO") && version != tag("true")) {
    return std::nullopt;
  }
  const std::uint16_t n = read_u16(data, offset + 4);
  // The directory is 12 header bytes plus 16 per table record: 10 tables at offset 0 need 172
  // bytes.
  if (offset + 12 + 16ull * n > data.size()) return std::nullopt;
  FaceTables face;
  face.data_ = data;
  face.directory_ = offset + 12;
  face.num_tables_ = n;
  return face;
}

// Returns the first record with the tag; off and len are 64-bit so their sum cannot wrap, and a
// matching table that runs past the data gives nullopt rather than a later record.
std::optional<ByteSpan> FaceTables::table(std::uint32_t t) const {
  for (std::size_t i = 0; i < num_tables_; ++i) {
    const std::size_t rec = directory_ + 16 * i;
    if (read_u32(data_, rec) != t) continue;
    const std::uint64_t off = read_u32(data_, rec + 8);
    const std::uint64_t len = read_u32(data_, rec + 12);
    if (off + len > data_.size()) return std::nullopt;
    return data_.subspan(static_cast<std::size_t>(off), static_cast<std::size_t>(len));
  }
  return std::nullopt;
}

// Rebuilds one face as a standalone font: its offset table and directory, then each table padded
// to four bytes. Two tables of 5 and 8 bytes give a 44-byte header, tables at 44 and 52, and 60
// bytes in all.
std::optional<std::vector<std::uint8_t>> FaceTables::standalone() const {
  const std::size_t header = 12 + 16 * std::size_t{num_tables_};
  std::uint64_t size = header;
  for (std::size_t i = 0; i < num_tables_; ++i) {
    const std::size_t rec = directory_ + 16 * i;
    const std::uint64_t off = read_u32(data_, rec + 8), len = read_u32(data_, rec + 12);
    if (off + len > data_.size()) return std::nullopt;
    size += (len + 3) / 4 * 4;
  }
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size), 0);
  // The face's offset table sits 12 bytes before its directory and is copied unchanged.
  const std::size_t offset_table = directory_ - 12;
  std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(offset_table), header, out.begin());
  std::size_t at = header;
  for (std::size_t i = 0; i < num_tables_; ++i) {
    const std::size_t rec = directory_ + 16 * i;
    const std::size_t off = read_u32(data_, rec + 8), len = read_u32(data_, rec + 12);
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(off), len, out.begin() + static_cast<std::ptrdiff_t>(at));
    // Tag, checksum and length stay; only the offset moves.
    const std::size_t new_rec = 12 + 16 * i + 8;
    // Writes the new offset big-endian into the copied record.
    for (int b = 0; b < 4; ++b) out[new_rec + b] = static_cast<std::uint8_t>(at >> (24 - 8 * b));
    at += (len + 3) / 4 * 4;
  }
  return out;
}

bool is_usable_face(const FaceTables& face) {
  const auto head = face.table(tag("head"));
  const auto hhea = face.table(tag("hhea"));
  const auto maxp = face.table(tag("maxp"));
  if (!head || head->size() < 54 || !hhea || hhea->size() < 36 || !maxp || maxp->size() < 6) {
    return false;
  }
  // Units per em sits at offset 18 of head.
  const std::uint16_t upem = read_u16(*head, 18);
  return upem >= 16 && upem <= 16384;
}

// Encoding records are 8 bytes each from offset 4. Unicode subtables are kept in record order:
// platform 0, Windows BMP (3, 1), and Windows full repertoire (3, 10) only in formats 12 and 13.
// Records pointing outside cmap are skipped.
CharMap::CharMap(const FaceTables& face) {
  const auto cmap = face.table(tag("cmap"));
  if (!cmap) return;
  const std::uint16_t n = read_u16(*cmap, 2);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t rec = 4 + 8 * i;
    const std::uint16_t platform = read_u16(*cmap, rec);
    const std::uint16_t encoding = read_u16(*cmap, rec + 2);
    const std::uint32_t off = read_u32(*cmap, rec + 4);
    if (off >= cmap->size()) continue;
    const ByteSpan sub = cmap->subspan(off);
    const std::uint16_t format = read_u16(sub, 0);
    const bool unicode = platform == 0 || (platform == 3 && encoding == 1) ||
                         (platform == 3 && encoding == 10 && (format == 12 || format == 13));
    if (unicode) subtables_.push_back({sub, format});
  }
}

// When the face does not parse, the map is empty and every lookup gives 0.
CharMap CharMap::of(std::span<const std::uint8_t> data, std::uint32_t index) {
  const auto face = FaceTables::parse(data, index);
  return face ? CharMap(*face) : CharMap();
}

namespace {

// `seg2` is twice the segment count; end codes start at 14 and, after a two-byte pad, start codes
// at 16 + seg2, then deltas and range offsets. The search finds the first segment whose end code
// is at least `cp`.
std::uint32_t lookup_format4(ByteSpan t, char32_t cp) {
  if (cp > 0xFFFF) return 0;
  const std::size_t seg2 = read_u16(t, 6);
  const std::size_t ends = 14, starts = 16 + seg2, deltas = 16 + 2 * seg2, ranges = 16 + 3 * seg2;
  std::size_t lo = 0, hi = seg2 / 2;
  while (lo < hi) {  // first segment whose end code is >= cp
    const std::size_t mid = (lo + hi) / 2;
    if (read_u16(t, ends + 2 * mid) < cp) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo >= seg2 / 2) return 0;
  const std::uint16_t start = read_u16(t, starts + 2 * lo);
  if (cp < start) return 0;
  const std::uint16_t delta = read_u16(t, deltas + 2 * lo);
  const std::uint16_t range = read_u16(t, ranges + 2 * lo);
  // The delta wraps modulo 65536: cp 0x41 with delta 0xFFE3 gives 0x10024 & 0xFFFF = 0x24.
  if (range == 0) return (cp + delta) & 0xFFFFu;
  // A range offset counts from its own field's position, so the glyph array entry is found
  // relative to that field.
  const std::uint16_t g = read_u16(t, ranges + 2 * lo + range + 2 * (cp - start));
  // A 0 from the glyph array means no glyph, and the delta is not applied to it.
  return g == 0 ? 0 : (g + delta) & 0xFFFFu;
}

// Groups are 12 bytes from offset 16 (start, end, glyph); the search finds the first group ending
// at or after `cp`. For a group 0x4E00 to 0x4E10 with glyph 100, cp 0x4E05 gives 105 sequentially
// (format 12) or 100 many-to-one (format 13).
std::uint32_t lookup_groups(ByteSpan t, char32_t cp, bool many_to_one) {
  const std::uint32_t n = read_u32(t, 12);
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::size_t g = 16 + 12 * mid;
    if (read_u32(t, g + 4) < cp) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo >= n) return 0;
  const std::size_t g = 16 + 12 * lo;
  const std::uint32_t start = read_u32(t, g);
  if (cp < start || cp > read_u32(t, g + 4)) return 0;
  const std::uint32_t first = read_u32(t, g + 8);
  return many_to_one ? first : first + (cp - start);
}

std::uint32_t lookup(ByteSpan t, std::uint16_t format, char32_t cp) {
  switch (format) {
    case 0:
      // Format 0 is one byte per code below 256, from offset 6.
      return cp < 256 && 6 + cp < t.size() ? t[6 + cp] : 0;
    case 4:
      return lookup_format4(t, cp);
    // Formats 6 and 10 are trimmed arrays: a first code and a count, then two-byte glyph ids.
    case 6: {
      const std::uint16_t first = read_u16(t, 6), count = read_u16(t, 8);
      if (cp < first || cp - first >= count) return 0;
      return read_u16(t, 10 + 2 * static_cast<std::size_t>(cp - first));
    }
    case 10: {
      const std::uint32_t first = read_u32(t, 12), count = read_u32(t, 16);
      if (cp < first || cp - first >= count) return 0;
      return read_u16(t, 20 + 2 * static_cast<std::size_t>(cp - first));
    }
    case 12:
      return lookup_groups(t, cp, false);
    case 13:
      return lookup_groups(t, cp, true);
    default:  // format 14 holds variation sequences, not character mappings
      return 0;
  }
}

}  // namespace

// Tries subtables in stored order and returns the first non-zero glyph, so a later subtable can
// cover codes an earlier one maps to 0.
std::uint32_t CharMap::glyph(char32_t cp) const {
  for (const auto& s : subtables_) {
    if (const std::uint32_t g = lookup(s.bytes, s.format, cp); g != 0) return g;
  }
  return 0;
}

}  // namespace kx::text
