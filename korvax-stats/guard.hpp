// Guards shared by the data-summary functions: a flat array must hold a full grid, and
// allocations above a fixed limit are refused before they are attempted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "korvax-core/result.hpp"

namespace kx::stats {

// Succeeds with w*h when `len` values fill a w x h grid (extra values are ignored by
// callers); otherwise a value error naming `name`.
[[nodiscard]] kx::Result<std::uint64_t> check_grid(std::string_view name, std::size_t len,
                                                   std::uint64_t w, std::uint64_t h);

// A memory error when `bytes` exceeds kx::kAllocLimitBytes; `what` describes the request,
// e.g. "100 x 100 bins".
[[nodiscard]] std::optional<kx::Error> check_alloc(std::string_view name, std::string_view what,
                                                   double bytes);

}  // namespace kx::stats
