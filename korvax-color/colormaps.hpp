// The compiled-in registry of continuous colormaps (256-entry RGB tables) and categorical
// palettes, and the 1024-byte RGBA lookup tables that drawing calls consume.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "korvax-color/colorspace.hpp"
#include "korvax-core/result.hpp"
#include "korvax-core/scene.hpp"

namespace kx::color {

using RgbTable = std::vector<Rgb8>;

enum class CmapCategory : std::uint8_t {
  PerceptuallyUniform,
  Sequential,
  Diverging,
  Cyclic,
  Miscellaneous,
};

struct ColormapEntry {
  std::string_view name;
  CmapCategory category;
  std::uint16_t table;  // aliases share a table number
};

struct PaletteEntry {
  std::string_view name;
  std::uint32_t offset;  // byte offset of the first colour in the registry blob
  std::uint16_t count;
};

inline constexpr std::size_t kColormapSize = 256;

// Every registry name, sorted in byte order (the listing order).
std::span<const ColormapEntry> colormap_entries();
// Every palette, in registry order.
std::span<const PaletteEntry> palette_entries();
// The number of distinct tables behind the names.
std::size_t colormap_table_count();
// The 768 bytes (256 x RGB) of one table.
std::span<const std::uint8_t, 768> colormap_table_bytes(std::uint16_t table);

// Bytes in the embedded blob as assembled, and as the generator wrote them (equal in a
// sound build; checked by the tests).
std::size_t colormap_blob_size();
std::size_t colormap_blob_expected_size();

// "perceptually_uniform", "sequential", "diverging", "cyclic", "miscellaneous".
std::optional<CmapCategory> parse_cmap_category(std::string_view name);

// Exact lookup; a name ending in "_r" whose stem is registered gives the stem reversed.
std::optional<RgbTable> colormap_table(std::string_view name);
// All names, or the names of one category (none for an unknown category), in byte order.
std::vector<std::string_view> list_colormaps(std::optional<std::string_view> category);
std::optional<RgbTable> categorical_palette(std::string_view name);
std::vector<std::string_view> list_palettes();

// 256 RGBA entries: the table's colours with one alpha byte (alpha quantised like a
// colour channel). Value error unless the table has exactly 256 entries.
[[nodiscard]] Result<Bytes> colormap_rgba_lut(std::span<const Rgb8> table, double alpha);

}  // namespace kx::color
