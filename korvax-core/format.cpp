// Number-to-text forms.
#include "korvax-core/format.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kx {

namespace {

// Non-finite values are spelled the same way by every form; true when `v` was one of them.
template <class F>
bool append_non_finite(std::string& out, F v) {
  if (std::isnan(v)) {
    out += "NaN";
  } else if (std::isinf(v)) {
    out += v > 0 ? "inf" : "-inf";
  } else {
    return false;
  }
  return true;
}

// Positional notation needs at most 309 integer digits, or 324 fraction digits for the
// smallest subnormal, plus sign and point.
constexpr std::size_t kPlainMax = 340;

template <class F>
void append_shortest_impl(std::string& out, F v) {
  if (append_non_finite(out, v)) return;
  char buf[kPlainMax];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

}  // namespace

void append_fixed(std::string& out, double v, int decimals) {
  if (append_non_finite(out, v)) return;
  const int digits = std::max(decimals, 0);
  char small[kPlainMax + 64];
  std::string large;
  char* first = small;
  std::size_t cap = sizeof small;
  if (static_cast<std::size_t>(digits) + kPlainMax > sizeof small) {
    large.resize(static_cast<std::size_t>(digits) + kPlainMax);
    first = large.data();
    cap = large.size();
  }
  const auto r = std::to_chars(first, first + cap, v, std::chars_format::fixed, digits);
  out.append(first, r.ptr);
}

void append_shortest(std::string& out, double v) { append_shortest_impl(out, v); }
void append_shortest(std::string& out, float v) { append_shortest_impl(out, v); }

void append_uint(std::string& out, std::uint64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

std::string format_fixed(double v, int decimals) {
  std::string s;
  append_fixed(s, v, decimals);
  return s;
}

std::string format_shortest(double v) {
  std::string s;
  append_shortest(s, v);
  return s;
}

std::string format_shortest(float v) {
  std::string s;
  append_shortest(s, v);
  return s;
}

std::string format_uint(std::uint64_t v) {
  std::string s;
  append_uint(s, v);
  return s;
}

}  // namespace kx
