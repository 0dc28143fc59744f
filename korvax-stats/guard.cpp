// Grid and allocation guards with the messages callers see.
#include "korvax-stats/guard.hpp"

#include <charconv>
#include <system_error>

namespace kx::stats {

namespace {

std::string fixed(double v, int decimals) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (r.ec != std::errc{}) return "inf";
  return std::string(buf, r.ptr);
}

}  // namespace

std::string dec(std::uint64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

kx::Result<std::uint64_t> check_grid(std::string_view name, std::size_t len, std::uint64_t w,
                                     std::uint64_t h) {
  std::uint64_t cells = 0;
  if (__builtin_mul_overflow(w, h, &cells)) {
    return kx::Error::value(std::string(name) + ": grid shape " + dec(w) + "x" + dec(h) +
                            " overflows");
  }
  if (static_cast<std::uint64_t>(len) < cells) {
    return kx::Error::value(std::string(name) + ": grid is " + dec(w) + "x" + dec(h) + " = " +
                            dec(cells) + " values but only " + dec(len) +
                            " were given; rows must all be the same length");
  }
  return cells;
}

std::optional<kx::Error> check_alloc(std::string_view name, std::string_view what, double bytes) {
  // A NaN byte count can only come from an overflowing estimate, so it is refused too.
  if (bytes <= kAllocLimitBytes) return std::nullopt;
  return kx::Error::memory(std::string(name) + " would allocate " + std::string(what) + " (" +
                           fixed(bytes / 1e9, 1) + " GB, limit " +
                           fixed(kAllocLimitBytes / 1e9, 0) +
                           " GB); reduce the resolution or the bin count");
}

}  // namespace kx::stats
