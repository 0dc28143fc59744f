// Worker pool: a queue of loops with unclaimed indices; workers and callers claim indices
// one at a time with an atomic counter, so a waiting caller only ever waits for indices
// that another thread is already running.
#include "korvax-core/pool.hpp"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kx {

namespace {

struct Loop {
  Loop(std::size_t n_, IndexFn body_) : n(n_), body(body_) {}
  const std::size_t n;
  const IndexFn body;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::mutex m;
  std::condition_variable finished;
  std::exception_ptr error;

  // Claims and runs indices until none are left unclaimed.
  void work() {
    for (;;) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= n) return;
      try {
        body(i);
      } catch (...) {
        std::lock_guard<std::mutex> lock(m);
        if (!error) error = std::current_exception();
      }
      if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == n) {
        std::lock_guard<std::mutex> lock(m);
        finished.notify_all();
      }
    }
  }
  bool exhausted() const { return next.load(std::memory_order_relaxed) >= n; }
};

}  // namespace

struct PoolState {
  std::mutex m;
  std::condition_variable wake;
  std::deque<std::shared_ptr<Loop>> loops;  // loops that may still have unclaimed indices
  std::vector<std::thread> workers;
  bool stop = false;
  std::size_t threads = 1;

  void drop_exhausted_locked() {
    while (!loops.empty() && loops.front()->exhausted()) loops.pop_front();
  }

  void worker_main() {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      drop_exhausted_locked();
      if (stop) return;
      if (loops.empty()) {
        wake.wait(lock);
        continue;
      }
      std::shared_ptr<Loop> loop = loops.front();
      lock.unlock();
      loop->work();
      lock.lock();
    }
  }
};

WorkerPool::WorkerPool(std::size_t threads) : state_(std::make_shared<PoolState>()) {
  state_->threads = threads == 0 ? 1 : threads;
  state_->workers.reserve(state_->threads - 1);
  for (std::size_t i = 1; i < state_->threads; ++i) {
    auto st = state_;
    state_->workers.emplace_back([st] { st->worker_main(); });
  }
}

WorkerPool::~WorkerPool() {
  if (!state_) return;
  {
    std::lock_guard<std::mutex> lock(state_->m);
    state_->stop = true;
  }
  state_->wake.notify_all();
  for (auto& t : state_->workers) t.join();
}

std::size_t WorkerPool::thread_count() const { return state_->threads; }

void WorkerPool::parallel_for(std::size_t n, IndexFn body) {
  if (n == 0) return;
  if (n == 1 || state_->workers.empty()) {
    for (std::size_t i = 0; i < n; ++i) body(i);
    return;
  }
  auto loop = std::make_shared<Loop>(n, body);
  {
    std::lock_guard<std::mutex> lock(state_->m);
    state_->loops.push_back(loop);
  }
  if (n - 1 >= state_->workers.size()) {
    state_->wake.notify_all();
  } else {
    for (std::size_t i = 0; i + 1 < n; ++i) state_->wake.notify_one();
  }
  loop->work();
  {
    std::lock_guard<std::mutex> lock(state_->m);
    for (auto it = state_->loops.begin(); it != state_->loops.end(); ++it) {
      if (*it == loop) {
        state_->loops.erase(it);
        break;
      }
    }
  }
  {
    std::unique_lock<std::mutex> lock(loop->m);
    loop->finished.wait(lock, [&] { return loop->done.load(std::memory_order_acquire) == n; });
  }
  if (loop->error) std::rethrow_exception(loop->error);
}

std::size_t default_thread_count() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int c = CPU_COUNT(&set);
    if (c > 0) return static_cast<std::size_t>(c);
  }
  const unsigned h = std::thread::hardware_concurrency();
  return h == 0 ? 1 : h;
}

namespace {

// The global pool is never destroyed: its workers are blocked on a condition variable
// when the process exits, and destroying it from a static destructor would race with
// interpreter shutdown. After fork() the child has none of the parent's workers, so
// the old pool is abandoned (never touched again) and a new one is made on demand.
std::mutex g_create_mutex;
WorkerPool* g_pool = nullptr;
std::once_flag g_atfork_once;

// Leaks the old pool on purpose: its mutex may have been held by a thread that does
// not exist in the child, and its worker threads cannot be joined there.
void abandon_global_pool_after_fork() { g_pool = nullptr; }

}  // namespace

WorkerPool& global_pool() {
  std::call_once(g_atfork_once, [] {
    pthread_atfork([] { g_create_mutex.lock(); }, [] { g_create_mutex.unlock(); },
                   [] {
                     abandon_global_pool_after_fork();
                     g_create_mutex.unlock();
                   });
  });
  std::lock_guard<std::mutex> lock(g_create_mutex);
  if (!g_pool) g_pool = new WorkerPool(default_thread_count());
  return *g_pool;
}

}  // namespace kx

