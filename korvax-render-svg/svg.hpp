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

// The embedded fonts of one document: one family name per distinct font buffer (keyed by
// the buffer's address, not its bytes), in the order the buffers are first met.
using FontTable = std::vector<std::pair<const Bytes*, std::string>>;

// Walks `nodes` (descending into groups) and names every font buffer a glyph run uses,
// appending one @font-face rule with the whole font file to `style` per new buffer.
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
