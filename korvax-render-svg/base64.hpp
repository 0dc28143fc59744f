// Standard base64 with padding, appended to a text buffer: how the SVG writer embeds font
// files and PNG images as data URLs.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kx::svg {

// Appends the base64 text of `data` (alphabet A-Z a-z 0-9 + /, '=' padding) to `out`.
void append_base64(std::string& out, std::span<const std::uint8_t> data);

}  // namespace kx::svg
