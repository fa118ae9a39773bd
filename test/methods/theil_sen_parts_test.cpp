// SPDX-License-Identifier: MIT
// The threads of the Theil-Sen selection's passes: every part once, on
// several threads, and a part's failure thrown to the caller once the
// others have ended.
#include "methods/theil_sen_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(PartPool, RunsEveryPartOnceOnSeveralThreads) {
  for (const unsigned threads : {1u, 2u, 5u}) {
    PartPool pool(threads);
    EXPECT_GE(pool.threads(), 1u);
    EXPECT_LE(pool.threads(), threads);
    for (const std::size_t parts : {0u, 1u, 3u, 64u}) {
      // Many jobs one after another, as the passes of a selection.
      for (int job = 0; job < 200; ++job) {
        std::vector<std::atomic<int>> runs(parts);
        pool.run(parts, [&](std::size_t k) { ++runs[k]; });
        for (std::size_t k = 0; k < parts; ++k) ASSERT_EQ(runs[k].load(), 1) << threads << " " << k;
      }
    }
  }
}

TEST(PartPool, PartsRunOnMoreThanOneThread) {
  PartPool pool(4);
  if (pool.threads() < 2) GTEST_SKIP() << "no second thread could start";
  std::mutex mutex;
  std::set<std::thread::id> seen;
  std::atomic<int> waiting{0};
  // Each part waits until two parts are under way at once.
  pool.run(2, [&](std::size_t) {
    ++waiting;
    while (waiting.load() < 2) std::this_thread::yield();
    const std::lock_guard<std::mutex> lock(mutex);
    seen.insert(std::this_thread::get_id());
  });
  EXPECT_EQ(seen.size(), 2u);
}

TEST(PartPool, PoolsAtOnceShareTheCores) {
  const unsigned cores = std::max(std::thread::hardware_concurrency(), 1u);
  {
    const PartPool first(cores + 8);
    EXPECT_LE(first.threads(), cores);
    const PartPool second(4);
    EXPECT_LE(first.threads() + second.threads() - 1, cores) << "one helper at most per core";
  }
  // The helpers of pools that ended are free again.
  const PartPool again(2);
  EXPECT_EQ(again.threads(), cores > 1 ? 2u : 1u);
}

// A run asked for one thread (-j 1) starts no helper, whatever a pool asks.
// In a process of its own: the limit holds for the rest of the process.
TEST(PartPool, TheRunsThreadCountLimitsEveryPool) {
  const auto limited = [] {
    limit_part_threads(3);
    bool ok = true;
    {
      const PartPool first(8);
      ok = ok && first.threads() <= 3u;
    }
    limit_part_threads(1);
    const PartPool second(8);
    ok = ok && second.threads() == 1u;
    // A larger count later gives back no helper.
    limit_part_threads(6);
    const PartPool third(8);
    return ok && third.threads() == 1u;
  };
  EXPECT_EXIT(std::exit(limited() ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(PartPool, AFailedPartIsThrownOnceTheOthersHaveEnded) {
  PartPool pool(4);
  for (const std::size_t failing : {0u, 5u, 31u}) {
    std::atomic<int> running{0};
    std::atomic<int> ended{0};
    EXPECT_THROW(pool.run(32,
                          [&](std::size_t k) {
                            ++running;
                            if (k == failing) {
                              --running;
                              throw std::runtime_error("part");
                            }
                            std::this_thread::yield();
                            --running;
                            ++ended;
                          }),
                 std::runtime_error);
    EXPECT_EQ(running.load(), 0) << "no part still running after the throw";
    EXPECT_LE(ended.load(), 31);
    // The pool serves the next job as before.
    std::atomic<int> count{0};
    pool.run(10, [&](std::size_t) { ++count; });
    EXPECT_EQ(count.load(), 10);
  }
}

}  // namespace
