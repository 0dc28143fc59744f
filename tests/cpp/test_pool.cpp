// Worker pool: nesting, concurrent callers, fork, exceptions and thread-count independence.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include "korvax-core/pool.hpp"

namespace {

// A deterministic per-index result: each task writes only its own slot.
std::vector<std::uint64_t> squares(kx::WorkerPool& pool, std::size_t n) {
  std::vector<std::uint64_t> out(n);
  pool.parallel_for(n, [&](std::size_t i) {
    std::uint64_t h = i * 0x9E3779B97F4A7C15ull;
    for (int k = 0; k < 100; ++k) h = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
    out[i] = h;
  });
  return out;
}

TEST(Pool, ResultIndependentOfThreadCount) {
  kx::WorkerPool one(1), four(4);
  EXPECT_EQ(one.thread_count(), 1u);
  EXPECT_EQ(four.thread_count(), 4u);
  EXPECT_EQ(squares(one, 1000), squares(four, 1000));
  EXPECT_EQ(squares(four, 1000), squares(kx::global_pool(), 1000));
}

TEST(Pool, EveryIndexRunsOnceAndEmptyLoopReturns) {
  kx::WorkerPool pool(3);
  pool.parallel_for(0, [](std::size_t) { FAIL(); });
  std::vector<std::atomic<int>> hits(5000);
  pool.parallel_for(hits.size(), [&](std::size_t i) { hits[i].fetch_add(1); });
  for (const auto& h : hits) ASSERT_EQ(h.load(), 1);
}

TEST(Pool, NestedLoopsComplete) {
  // Every worker busy in an outer task that starts an inner loop: the inner callers
  // work their own loops, so nothing waits on an idle worker.
  kx::WorkerPool pool(2);
  std::atomic<std::uint64_t> sum{0};
  pool.parallel_for(16, [&](std::size_t i) {
    pool.parallel_for(16, [&](std::size_t j) {
      pool.parallel_for(4, [&](std::size_t k) { sum.fetch_add(i * 64 + j * 4 + k); });
    });
  });
  const std::uint64_t n = 16 * 16 * 4;
  EXPECT_EQ(sum.load(), n * (n - 1) / 2);
}

TEST(Pool, ConcurrentCallersComplete) {
  kx::WorkerPool& pool = kx::global_pool();
  std::vector<std::thread> callers;
  std::vector<std::uint64_t> totals(6, 0);
  for (std::size_t t = 0; t < totals.size(); ++t) {
    callers.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        std::vector<std::uint64_t> part(200);
        pool.parallel_for(part.size(), [&](std::size_t i) { part[i] = i + t; });
        for (auto v : part) totals[t] += v;
      }
    });
  }
  for (auto& c : callers) c.join();
  for (std::size_t t = 0; t < totals.size(); ++t) EXPECT_EQ(totals[t], 20 * (199 * 200 / 2 + 200 * t));
}

TEST(Pool, ExceptionReachesCallerAfterLoopFinishes) {
  kx::WorkerPool pool(3);
  std::atomic<int> ran{0};
  EXPECT_THROW(pool.parallel_for(100,
                                 [&](std::size_t i) {
                                   ran.fetch_add(1);
                                   if (i == 7) throw std::runtime_error("boom");
                                 }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 100);
  EXPECT_EQ(squares(pool, 10), squares(pool, 10));  // still usable
}

TEST(Pool, ForkedChildRunsParallelLoops) {
  kx::WorkerPool& pool = kx::global_pool();
  const auto expected = squares(pool, 512);  // parent has used the pool
  // Keep a loop running in another thread while forking, so the child inherits a pool
  // whose workers and locks may be mid-use.
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    while (!stop.load()) squares(kx::global_pool(), 64);
  });
  for (int round = 0; round < 5; ++round) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const auto got = squares(kx::global_pool(), 512);
      std::atomic<int> nested{0};
      kx::global_pool().parallel_for(8, [&](std::size_t) {
        kx::global_pool().parallel_for(8, [&](std::size_t) { nested.fetch_add(1); });
      });
      _exit(got == expected && nested.load() == 64 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  stop.store(true);
  busy.join();
}

}  // namespace
