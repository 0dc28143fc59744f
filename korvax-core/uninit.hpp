// Byte buffers that start uninitialised: for large buffers that are written whole right
// after they are made, where zeroing them first would only cost a second pass.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kx {

// Leaves new elements uninitialised when no value is given; (n, value) still fills.
template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}  // NOLINT: converting like std::allocator
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using UninitBytes = std::vector<std::uint8_t, UninitAllocator<std::uint8_t>>;

}  // namespace kx
