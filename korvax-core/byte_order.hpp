// Big-endian integers written into byte buffers, as PNG chunks, APNG frame controls and the
// zlib trailer store them.
#pragma once

#include <cstdint>

#include "korvax-core/scene.hpp"

namespace kx {

inline void store_u16_be(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

inline void store_u32_be(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

inline void append_u32_be(Bytes& out, std::uint32_t v) {
  std::uint8_t b[4];
  store_u32_be(b, v);
  out.insert(out.end(), b, b + 4);
}

}  // namespace kx
