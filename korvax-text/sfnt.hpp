// A minimal reader for OpenType font files: the face's table directory (single files and
// collections), bounds-checked big-endian fields, and character map lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kx::text {

using ByteSpan = std::span<const std::uint8_t>;

constexpr std::uint32_t tag(const char (&s)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

// Fields past the end of a table read as 0, so short or truncated tables never read outside
// the font's bytes.
std::uint16_t read_u16(ByteSpan t, std::size_t at);
std::int16_t read_i16(ByteSpan t, std::size_t at);
std::uint32_t read_u32(ByteSpan t, std::size_t at);

class FaceTables {
 public:
  // Nothing when the bytes are not a font file or the face index is not in it.
  static std::optional<FaceTables> parse(ByteSpan data, std::uint32_t index);
  // The table's bytes; nothing when absent or when its extent lies outside the file.
  std::optional<ByteSpan> table(std::uint32_t tag) const;
  // The face as a font file of its own (its offset table and every table, each at a 4-byte
  // aligned offset): what a viewer that reads only a file's first face needs for a face of a
  // collection. Nothing when a table's extent lies outside the file.
  std::optional<std::vector<std::uint8_t>> standalone() const;

 private:
  ByteSpan data_;
  std::size_t directory_ = 0;
  std::uint16_t num_tables_ = 0;
};

// True when the face has the tables shaping and metrics need: head (with a usable units per
// em), hhea and maxp.
bool is_usable_face(const FaceTables& face);

// The Unicode subtables of a face's character map, in the order the face lists them.
class CharMap {
 public:
  CharMap() = default;  // maps nothing
  explicit CharMap(const FaceTables& face);
  // The face's map, or an empty one when the bytes do not parse.
  static CharMap of(std::span<const std::uint8_t> data, std::uint32_t index);
  // The glyph the first subtable that maps `cp` gives; 0 when none does.
  std::uint32_t glyph(char32_t cp) const;

 private:
  struct Subtable {
    ByteSpan bytes;
    std::uint16_t format;
  };
  std::vector<Subtable> subtables_;
};

}  // namespace kx::text
