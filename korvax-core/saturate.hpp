// Saturating conversions from double to unsigned integers: negative and not-a-number give
// 0, values past the type's range give its maximum, everything else is truncated.
#pragma once

#include <cstdint>

namespace kx {

inline std::uint32_t saturate_u32(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return UINT32_MAX;
  return static_cast<std::uint32_t>(v);
}

inline std::uint64_t saturate_u64(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(v);
}

}  // namespace kx
