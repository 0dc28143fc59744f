// Registry lookups over one generated blob of table bytes (see tools/gen_colormaps.py):
// the blob is assembled into read-only data, the name index is generated source.
#include "korvax-color/colormaps.hpp"

#include <algorithm>
#include <array>

#include "korvax-color/data/registry.inc"

// The table blob, embedded verbatim. KX_COLORMAP_BIN is the absolute path of the file.
__asm__(
    ".pushsection .rodata.kx_colormaps, \"a\"\n"
    ".balign 16\n"
    ".globl kx_colormap_blob\n"
    ".hidden kx_colormap_blob\n"
    "kx_colormap_blob:\n"
    ".incbin \"" KX_COLORMAP_BIN "\"\n"
    ".globl kx_colormap_blob_end\n"
    ".hidden kx_colormap_blob_end\n"
    "kx_colormap_blob_end:\n"
    ".popsection\n");

extern "C" {
// Serves the colormap and palette registry from data fixed at build time: an assembler block
// embeds the generated table blob between two hidden symbols, and registry.inc is expanded into a
// name-sorted colormap array and a palette array. Colormap names resolve by binary search to a
// table number, and each table is 768 bytes at a fixed stride in the blob; palettes carry their
// own byte offset and colour count. Lookups copy bytes into fresh RgbTable vectors, and
// colormap_rgba_lut widens any 256-entry table to RGBA.
__attribute__((visibility("hidden"))) extern const std::uint8_t kx_colormap_blob[];
__attribute__((visibility("hidden"))) extern const std::uint8_t kx_colormap_blob_end[];
}

namespace kx::color {

namespace {

using enum CmapCategory;

// Each KX_COLORMAP row of registry.inc becomes one initializer here, in row order, and
// find_colormap and list_colormaps depend on that order.
constexpr ColormapEntry kColormaps[] = {
#define KX_COLORMAP(name, category, table) {name, category, table},
#include "korvax-color/data/registry.inc"
#undef KX_COLORMAP
};

constexpr PaletteEntry kPalettes[] = {
#define KX_PALETTE(name, offset, count) {name, offset, count},
#include "korvax-color/data/registry.inc"
#undef KX_PALETTE
};

// Index i must name CmapCategory enumerator i, because parse_cmap_category casts the matching
// index straight to the enum.
constexpr std::array<std::string_view, 5> kCategoryNames = {
    "perceptually_uniform", "sequential", "diverging", "cyclic", "miscellaneous"};

constexpr bool sorted_names() {
  for (std::size_t i = 1; i < std::size(kColormaps); ++i) {
    // Strict less-than between neighbours rejects both a misordered pair and a repeated name, so
    // lower_bound in find_colormap has at most one candidate.
    if (!(kColormaps[i - 1].name < kColormaps[i].name)) return false;
  }
  return true;
}
static_assert(sorted_names(), "colormap names must be unique and in byte order");
static_assert(std::size(kColormaps) == 127 && KX_COLORMAP_TABLES == 122);

const ColormapEntry* find_colormap(std::string_view name) {
  const auto by_name = [](const ColormapEntry& e, std::string_view n) { return e.name < n; };
  const auto it = std::lower_bound(std::begin(kColormaps), std::end(kColormaps), name, by_name);
  // lower_bound gives the first entry whose name is not below the key; it counts as a hit only if
  // that name is equal, otherwise the result is null.
  return it != std::end(kColormaps) && it->name == name ? &*it : nullptr;
}

RgbTable table_of(const ColormapEntry& e, bool reversed) {
  const auto bytes = colormap_table_bytes(e.table);
  RgbTable out(kColormapSize);
  for (std::size_t i = 0; i < kColormapSize; ++i) {
    // When reversed, entry i reads source entry 255 - i: i = 0 takes the last colour and i = 255
    // takes the first.
    const std::size_t j = reversed ? kColormapSize - 1 - i : i;
    out[i] = {bytes[3 * j], bytes[3 * j + 1], bytes[3 * j + 2]};
  }
  return out;
}

}  // namespace

std::span<const ColormapEntry> colormap_entries() { return kColormaps; }
std::span<const PaletteEntry> palette_entries() { return kPalettes; }
std::size_t colormap_table_count() { return KX_COLORMAP_TABLES; }

std::span<const std::uint8_t, 768> colormap_table_bytes(std::uint16_t table) {
  // Tables sit back to back at a 768-byte stride, so table 2 spans blob bytes 1536 to 2303.
  return std::span<const std::uint8_t, 768>(kx_colormap_blob + std::size_t{768} * table, 768);
}

std::optional<CmapCategory> parse_cmap_category(std::string_view name) {
  for (std::size_t i = 0; i < kCategoryNames.size(); ++i) {
    if (kCategoryNames[i] == name) return static_cast<CmapCategory>(i);
  }
  return std::nullopt;
}

std::optional<RgbTable> colormap_table(std::string_view name) {
  if (const ColormapEntry* e = find_colormap(name)) return table_of(*e, false);
  // The exact name is tried first, so a registered name that itself ends in "_r" keeps its own
  // table; otherwise "abc_r" looks up "abc" and reverses it.
  if (name.size() > 1 && name.ends_with("_r")) {
    if (const ColormapEntry* e = find_colormap(name.substr(0, name.size() - 2))) {
      return table_of(*e, true);
    }
  }
  return std::nullopt;
}

std::vector<std::string_view> list_colormaps(std::optional<std::string_view> category) {
  std::vector<std::string_view> out;
  std::optional<CmapCategory> wanted;
  if (category) {
    wanted = parse_cmap_category(*category);
    // A category string that does not parse gives an empty list, not every name.
    if (!wanted) return out;
  }
  for (const ColormapEntry& e : kColormaps) {
    if (!wanted || e.category == *wanted) out.push_back(e.name);
  }
  return out;
}

std::optional<RgbTable> categorical_palette(std::string_view name) {
  for (const PaletteEntry& p : kPalettes) {
    if (p.name != name) continue;
    RgbTable out(p.count);
    const std::uint8_t* c = kx_colormap_blob + p.offset;
    for (std::size_t i = 0; i < p.count; ++i) out[i] = {c[3 * i], c[3 * i + 1], c[3 * i + 2]};
    return out;
  }
  return std::nullopt;
}

std::vector<std::string_view> list_palettes() {
  std::vector<std::string_view> out;
  for (const PaletteEntry& p : kPalettes) out.push_back(p.name);
  return out;
}

Result<Bytes> colormap_rgba_lut(std::span<const Rgb8> table, double alpha) {
  if (table.size() != kColormapSize) {
    return Error::value("colormap_rgba_lut needs exactly 256 entries");
  }
  // Alpha is quantised once and shared by all 256 entries of the 1024-byte result.
  const std::uint8_t a = quantize_channel(alpha);
  Bytes lut(4 * kColormapSize);
  for (std::size_t i = 0; i < kColormapSize; ++i) {
    lut[4 * i] = table[i][0];
    lut[4 * i + 1] = table[i][1];
    lut[4 * i + 2] = table[i][2];
    lut[4 * i + 3] = a;
  }
  return lut;
}

std::size_t colormap_blob_size() {
  return static_cast<std::size_t>(kx_colormap_blob_end - kx_colormap_blob);
}

std::size_t colormap_blob_expected_size() { return KX_COLORMAP_BLOB_SIZE; }

}  // namespace kx::color
