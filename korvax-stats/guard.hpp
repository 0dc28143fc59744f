// Guards shared by the data-summary functions: a flat array must hold a full grid, and
// allocations above a fixed limit are refused before they are attempted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvax-core/result.hpp"

namespace kx::stats {

// Largest number of bytes one call may ask for.
inline constexpr double kAllocLimitBytes = 4e9;

// Succeeds with w*h when `len` values fill a w x h grid (extra values are ignored by
// callers); otherwise a value error naming `name`.
kx::Result<std::uint64_t> check_grid(std::string_view name, std::size_t len, std::uint64_t w,
                                     std::uint64_t h);

// A memory error when `bytes` exceeds the limit; `what` describes the request, e.g.
// "100 x 100 bins".
std::optional<kx::Error> check_alloc(std::string_view name, std::string_view what, double bytes);

// Decimal text of an unsigned integer.
std::string dec(std::uint64_t v);

}  // namespace kx::stats
