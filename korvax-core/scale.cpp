// Scale-name parsing and the forward scale functions.
#include "korvax-core/scale.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace kx {

namespace {

// 10/9: the linear-region factor of a base-10 symmetric log with linear scale 1.
constexpr double kSymlogLinear = 1.1111111111111112;

// A decimal float that spans the whole text: optional sign, digits, fraction, exponent, or
// the words for infinity and not-a-number. from_chars takes no leading '+', so it is
// skipped here (but not in front of another sign).
bool parse_decimal(std::string_view text, double& out) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return false;
  }
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out, std::chars_format::general);
  return ec == std::errc() && ptr == end;
}

}  // namespace

ScaleFn ScaleFn::parse(std::string_view name) {
  if (name == "log") return {Kind::Log, 1.0};
  if (name == "logit") return {Kind::Logit, 1.0};
  if (name == "symlog") return {Kind::Symlog, 1.0};
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos || name.substr(0, colon) != "symlog") return {};
  double t = 0.0;
  if (!parse_decimal(name.substr(colon + 1), t) || !std::isfinite(t) || !(t > 0.0)) t = 1.0;
  return {Kind::Symlog, t};
}

double ScaleFn::apply(double v) const {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  switch (kind) {
    case Kind::Linear:
      return v;
    case Kind::Log:
      return v > 0.0 ? std::log10(v) : nan;
    case Kind::Logit:
      return v > 0.0 && v < 1.0 ? std::log10(v / (1.0 - v)) : nan;
    case Kind::Symlog: {
      if (std::isnan(v)) return nan;
      const double a = std::fabs(v);
      if (a <= threshold) return v * kSymlogLinear;
      return std::copysign(threshold * (std::log10(a / threshold) + kSymlogLinear), v);
    }
  }
  return v;
}

}  // namespace kx
