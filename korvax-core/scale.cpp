// Scale name parsing.
#include "korvax-core/scale.hpp"

#include <charconv>

namespace kx {

namespace {

// A decimal float with optional sign, fraction and exponent, or the words for infinity and
// not-a-number; the whole text must be used.
bool parse_decimal(std::string_view text, double& out) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return false;
  }
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto res = std::from_chars(text.data(), end, out, std::chars_format::general);
  return res.ec == std::errc() && res.ptr == end;
}

}  // namespace

ScaleFn ScaleFn::parse(std::string_view name) {
  ScaleFn s;
  if (name == "log") {
    s.kind = Kind::Log;
  } else if (name == "logit") {
    s.kind = Kind::Logit;
  } else if (name == "symlog") {
    s.kind = Kind::Symlog;
  } else if (name.starts_with("symlog:")) {
    s.kind = Kind::Symlog;
    double t = 0.0;
    if (parse_decimal(name.substr(7), t) && std::isfinite(t) && t > 0.0) s.threshold = t;
  }
  return s;
}

}  // namespace kx
