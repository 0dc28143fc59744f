// Grid and allocation guards with the messages callers see.
#include "korvax-stats/guard.hpp"

#include <string>

#include "korvax-core/format.hpp"
#include "korvax-core/limits.hpp"

namespace kx::stats {

kx::Result<std::uint64_t> check_grid(std::string_view name, std::size_t len, std::uint64_t w,
                                     std::uint64_t h) {
  std::uint64_t cells = 0;
  if (__builtin_mul_overflow(w, h, &cells)) {
    return kx::Error::value(std::string(name) + ": grid shape " + format_uint(w) + "x" +
                            format_uint(h) + " overflows");
  }
  if (static_cast<std::uint64_t>(len) < cells) {
    return kx::Error::value(std::string(name) + ": grid is " + format_uint(w) + "x" +
                            format_uint(h) + " = " + format_uint(cells) + " values but only " +
                            format_uint(len) + " were given; rows must all be the same length");
  }
  return cells;
}

std::optional<kx::Error> check_alloc(std::string_view name, std::string_view what, double bytes) {
  // A NaN byte count can only come from an overflowing estimate, so it is refused too.
  if (bytes <= kx::kAllocLimitBytes) return std::nullopt;
  return kx::Error::memory(std::string(name) + " would allocate " + std::string(what) + " (" +
                           kx::format_fixed(bytes / 1e9, 1) + " GB, limit " +
                           kx::format_fixed(kx::kAllocLimitBytes / 1e9, 0) +
                           " GB); reduce the resolution or the bin count");
}

}  // namespace kx::stats
