// Limits shared across modules: the most memory one call may ask for before it is refused
// with a message naming the size, instead of failing inside the allocator.
#pragma once

namespace kx {

// Largest number of bytes one call may allocate for a result or a working buffer.
inline constexpr double kAllocLimitBytes = 4e9;

}  // namespace kx
