// The host font database: every face the host's font configuration lists (or a scan of the
// usual font directories), plus the four embedded Liberation Sans faces, and face matching.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvax-core/scene.hpp"

namespace kx::fonts {

enum class Slant : std::uint8_t { Normal, Italic, Oblique };

struct DbFace {
  std::vector<std::string> families;  // in the order the database lists them
  std::string postscript_name;
  int weight = 400;  // 1..1000, 400 regular, 700 bold
  int width = 100;   // percent of the normal width
  Slant slant = Slant::Normal;
  std::uint32_t index = 0;  // face index inside the file
  // Where the bytes come from: a file path, or a buffer held in memory.
  std::variant<std::string, SharedBytes> source;
};

struct FontDb {
  std::vector<DbFace> faces;
};

// Built on the first call (enumerating host fonts is slow), then shared read-only.
const FontDb& font_db();

// Enumerates host faces: through the font configuration when one is found, else by scanning
// the usual font directories. Exposed separately from font_db() for tests.
std::vector<DbFace> enumerate_host_faces();

// The four embedded Liberation Sans faces as database records (regular, bold, italic, bold
// italic), each holding a private copy of its bytes.
std::vector<DbFace> embedded_liberation_faces();

// The best face of exactly `family` (byte-for-byte name match) for the requested weight and
// slant at normal width, by width, then slant, then weight preference. Ties keep list order.
std::optional<std::size_t> best_face(std::span<const DbFace> faces, std::string_view family,
                                     int weight, Slant slant);

// A fresh shared copy of the face's bytes with its index; nothing when the file cannot be read
// or its bytes are not a face the shaper can use.
std::optional<FontData> load_face(const DbFace& face);

}  // namespace kx::fonts
