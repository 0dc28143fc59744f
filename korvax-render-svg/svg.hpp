// SVG export: one document per scene, written by plain text formatting, with text kept as
// text in whole embedded web fonts, markers as one shared shape and images as PNG data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvax-core/result.hpp"
#include "korvax-core/scene.hpp"

namespace kx::svg {

// A font as the document keys it: the address of the shared buffer (not its bytes) and the
// face index, which differs between runs of one buffer only for a collection file.
struct FontKey {
  const Bytes* buffer = nullptr;
  std::uint32_t index = 0;
  friend bool operator==(const FontKey&, const FontKey&) = default;
};

// The embedded fonts of one document: a family name per distinct font, in the order the
// fonts are first met.
using FontTable = std::vector<std::pair<FontKey, std::string>>;

// Walks `nodes` (descending into groups) and names every font a glyph run uses, appending
// one @font-face rule to `style` per new font with the whole font file; for a face of a
// collection, that face alone as a file of its own, since viewers read a collection's first
// face only.
void collect_fonts(const std::vector<Node>& nodes, FontTable& fonts, std::string& style);

// The text of a path's d attribute: every coordinate with three decimals.
std::string path_data(const Path& path);

// `text` as XML character data: quote, ampersand and angle brackets as entities, and the
// characters XML 1.0 cannot hold (C0 controls other than tab, line feed and carriage
// return; U+FFFE, U+FFFF) as U+FFFD so that the document stays well-formed.
void append_escaped(std::string& out, std::string_view text);

// The whole document. Fails only for an image that cannot be encoded as PNG (an empty pixel
// grid or a byte count that does not fit its size), with an internal error.
Result<std::string> render_svg(const Scene& scene, double dpi);

}  // namespace kx::svg
