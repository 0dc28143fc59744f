// Functions compiled for several instruction sets, one chosen when the library is loaded.
// The choice is made by a resolver that runs before any sanitizer runtime is ready, so an
// instrumented resolver crashes at load: ThreadSanitizer builds compile the default only.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define KX_TARGET_CLONES(...)
#else
#define KX_TARGET_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#endif
