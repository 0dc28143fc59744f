// Checked invariants: KX_ASSERT(cond, "message") aborts with the message, file and line when
// `cond` is false, in builds that define KX_ENABLE_ASSERTS (./dev sanitize does). Elsewhere it
// compiles to nothing and `cond` is not evaluated, so it may sit on hot paths.
#pragma once

#if defined(KX_ENABLE_ASSERTS)
#include <cstdio>
#include <cstdlib>

namespace kx::detail {
[[noreturn]] inline void assert_failed(const char* cond, const char* message, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant violated: %s (%s)\n", file, line, message, cond);
  std::abort();
}
}  // namespace kx::detail

#define KX_ASSERT(cond, message) \
  ((cond) ? static_cast<void>(0) : ::kx::detail::assert_failed(#cond, message, __FILE__, __LINE__))
#else
#define KX_ASSERT(cond, message) static_cast<void>(sizeof(static_cast<bool>(cond)))
#endif
