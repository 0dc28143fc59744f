// The CID of each glyph of a CID-keyed CFF font program, read from its charset. A PDF
// reader selects the glyphs of such a program by CID, so the document shows CIDs, not ids.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kx::pdf {

// For a bare CFF table: the CID of every glyph (indexed by glyph id, one entry per
// CharStrings entry) when its Top DICT has ROS; an empty vector for a name-keyed table;
// nothing when the parts read are malformed or cut short.
std::optional<std::vector<std::uint16_t>> cff_glyph_cids(std::string_view cff);

}  // namespace kx::pdf
