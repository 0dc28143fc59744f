// Data-parallel worker pool: parallel loops over index ranges for bands, pieces and frames.
// The calling thread works too, so loops nest without deadlock; the pool survives fork().
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace kx {

// A non-owning reference to a callable taking an index.
class IndexFn {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, IndexFn>>>
  IndexFn(F&& f)  // NOLINT: implicit by design, like std::function
      : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, std::size_t i) { (*static_cast<std::remove_reference_t<F>*>(o))(i); }) {}
  void operator()(std::size_t i) const { call_(obj_, i); }

 private:
  void* obj_;
  void (*call_)(void*, std::size_t);
};

struct PoolState;

class WorkerPool {
 public:
  // `threads` counts the calling thread: a pool of 1 runs every loop on the caller.
  explicit WorkerPool(std::size_t threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  std::size_t thread_count() const;
  // Runs body(i) for every i in [0, n) and returns when all have finished. Any thread
  // may call it, including a body running on this pool. An exception thrown by a body
  // is rethrown here after the loop has finished (the first one, if several).
  void parallel_for(std::size_t n, IndexFn body);

 private:
  std::shared_ptr<PoolState> state_;
};

// Hardware threads available to this process (at least 1).
std::size_t default_thread_count();

// The process-wide pool, created on first use with default_thread_count() threads.
// In a child created by fork() it is created afresh on first use there.
WorkerPool& global_pool();

inline void parallel_for(std::size_t n, IndexFn body) { global_pool().parallel_for(n, body); }

}  // namespace kx
