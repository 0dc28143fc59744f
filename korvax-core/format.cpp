// Number-to-text forms.
#include "korvax-core/format.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kx {

std::string format_fixed(double v, int decimals) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // The longest finite double has 309 integer digits; add sign, point and the decimals.
  const int digits = std::max(decimals, 0);
  std::string s(static_cast<std::size_t>(312 + digits), '\0');
  const auto r = std::to_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed, digits);
  s.resize(static_cast<std::size_t>(r.ptr - s.data()));
  return s;
}

std::string format_shortest(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string format_shortest(float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string format_uint(std::uint64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace kx
