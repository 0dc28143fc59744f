// Quoted, escaped forms of user-given names for error messages.
#include "korvax-core/quote.hpp"

#include <cstdio>

namespace kx {

std::string quoted_debug(std::string_view s) {
  std::string out = "\"";
  const auto hex = [&](unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", v);
    out += buf;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    const auto next = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0u;
    if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      hex(next);
      ++i;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          hex(c);
        } else {
          // Any other byte, including the bytes of other multi-byte UTF-8 sequences, is copied
          // unchanged.
          out += s[i];
        }
    }
  }
  return out + "\"";
}

}  // namespace kx
