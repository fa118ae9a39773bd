// SPDX-License-Identifier: MIT
// The run's helper threads: every part of a loop once, on several threads
// and within the run's thread count, the handlers handed over with the work,
// the lowest failure thrown once the other parts have ended, loops inside
// loops, and no helper at all in a run of one thread.
#include "parallel/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace {

struct Stopped {};

[[noreturn]] void stop_by_throwing() {
  throw Stopped{};
}

[[noreturn]] void math_by_throwing(const char*, const char*) {
  throw std::domain_error("math");
}

// Waits until `count` callers are inside at once, at most ten seconds:
// whether that many threads ran together.
class Meeting {
 public:
  explicit Meeting(int count) : count_(count) {}
  bool meet() {
    std::unique_lock lock(mutex_);
    if (++inside_ >= count_) all_.notify_all();
    return all_.wait_for(lock, std::chrono::seconds(10), [&] { return inside_ >= count_; });
  }

 private:
  int count_;
  int inside_ = 0;
  std::mutex mutex_;
  std::condition_variable all_;
};

// Whether `count` more threads can be started now: on a machine at its
// limit of threads (others' builds and tests) the pool's helpers cannot
// start either, and the work rightly runs on the calling thread.
bool threads_can_start(int count) {
  std::vector<std::thread> started;
  try {
    for (int t = 0; t < count; ++t) started.emplace_back([] {});
  } catch (const std::system_error&) {
  }
  const bool all = started.size() == static_cast<std::size_t>(count);
  for (std::thread& thread : started) thread.join();
  return all;
}

TEST(Pool, ForEachRunsEveryPartOnce) {
  for (const unsigned threads : {1u, 2u, 5u}) {
    for (const std::size_t count : {0u, 1u, 3u, 64u}) {
      // Many loops one after another, as the passes of a selection.
      for (int loop = 0; loop < 200; ++loop) {
        std::vector<std::atomic<int>> runs(count);
        parallel::for_each(count, threads, {}, [&](std::size_t i) { ++runs[i]; });
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << threads << " " << i;
      }
    }
  }
}

TEST(Pool, PartsRunOnSeveralThreadsWithTheHandlersGiven) {
  if (parallel::threads() < 3) GTEST_SKIP() << "a machine of fewer than three cores";
  if (!threads_can_start(2)) GTEST_SKIP() << "no thread can be started now";
  const std::atomic<bool> abandon{false};
  const std::atomic<bool> request{false};
  const parallel::Handlers given{.stop = stop_by_throwing,
                                 .abandon = &abandon,
                                 .request = &request,
                                 .math_error = math_by_throwing};
  const parallel::Handlers mine = parallel::thread_handlers();
  const std::thread::id caller = std::this_thread::get_id();
  Meeting meeting(3);
  std::mutex mutex;
  std::set<std::thread::id> seen;
  bool handlers_right = true;
  parallel::for_each(3, 3, given, [&](std::size_t) {
    const bool met = meeting.meet();
    const parallel::Handlers now = parallel::thread_handlers();
    const std::lock_guard lock(mutex);
    if (met) seen.insert(std::this_thread::get_id());
    const parallel::Handlers wanted = std::this_thread::get_id() == caller ? mine : given;
    handlers_right = handlers_right && now.stop == wanted.stop && now.abandon == wanted.abandon &&
                     now.request == wanted.request && now.math_error == wanted.math_error;
  });
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_TRUE(handlers_right);
  // The calling thread keeps its own; a helper gives them back after the work.
  EXPECT_EQ(parallel::thread_handlers().stop, mine.stop);
  const auto helper_handlers = parallel::start(
      [] {
        const parallel::Handlers now = parallel::thread_handlers();
        return now.stop == nullptr && now.abandon == nullptr && now.request == nullptr &&
               now.math_error == nullptr;
      },
      {});
  EXPECT_TRUE(helper_handlers.get());
}

TEST(Pool, StartRunsOnAHelperOrWhereAskedAndCarriesTheFailure) {
  const bool can_start = threads_can_start(1);
  const auto where = parallel::start([] { return std::this_thread::get_id(); }, {});
  const auto later = parallel::later([] { return std::this_thread::get_id(); });
  EXPECT_EQ(later.get(), std::this_thread::get_id());
  if (parallel::threads() > 1 && can_start) {
    EXPECT_NE(where.get(), std::this_thread::get_id());
  }
  const auto failed = parallel::start([]() -> int { throw std::runtime_error("part"); }, {});
  EXPECT_THROW(failed.get(), std::runtime_error);
  // A stop on the helper comes back as the stop handler's exception.
  const std::atomic<bool> abandon{true};
  const auto abandoned =
      parallel::start([] { stop_point(); }, {.stop = stop_by_throwing, .abandon = &abandon});
  EXPECT_THROW(abandoned.get(), Stopped);
}

TEST(Pool, TheLowestFailureIsThrownOnceTheOthersHaveEnded) {
  for (const std::size_t failing : {0u, 5u, 30u}) {
    std::atomic<int> running{0};
    std::atomic<int> ended{0};
    try {
      parallel::for_each(32, 4, {}, [&](std::size_t i) {
        ++running;
        if (i == failing || i == failing + 1) {
          --running;
          throw std::runtime_error(std::to_string(i));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        --running;
        ++ended;
      });
      ADD_FAILURE() << "no failure thrown";
    } catch (const std::runtime_error& error) {
      // Both failing parts may have run; the lower one is thrown.
      EXPECT_EQ(std::string(error.what()), std::to_string(failing));
    }
    EXPECT_EQ(running.load(), 0) << "no part still running after the throw";
    EXPECT_LE(ended.load(), 30);
    if (failing == 0) {
      EXPECT_LT(ended.load(), 30) << "parts started after the failure";
    }
    // The pool serves the next loop as before.
    std::atomic<int> count{0};
    parallel::for_each(10, 4, {}, [&](std::size_t) { ++count; });
    EXPECT_EQ(count.load(), 10);
  }
}

TEST(Pool, LoopsInsideLoopsEndWhenEveryHelperIsTaken) {
  std::atomic<long> sum{0};
  const unsigned all = parallel::threads() + 4;
  parallel::for_each(std::size_t{2} * all, all, {}, [&](std::size_t i) {
    parallel::for_each(100, all, {}, [&](std::size_t j) { sum += static_cast<long>(i * 100 + j); });
  });
  const long n = 2 * static_cast<long>(all) * 100;
  EXPECT_EQ(sum.load(), n * (n - 1) / 2);
}

// Helpers with work at once stay within the run's threads, and a run of one
// thread (-j 1) starts none. In a process of its own: the count holds for the
// rest of the process.
TEST(Pool, TheRunsThreadCountLimitsTheHelpers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto limited = [] {
    parallel::set_threads(3);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    parallel::for_each(64, 16, {}, [&](std::size_t) {
      const int now = ++inside;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      --inside;
    });
    bool ok = most.load() <= 3 && parallel::threads() == 3;
    parallel::set_threads(1);
    std::set<std::thread::id> seen;
    parallel::for_each(64, 16, {}, [&](std::size_t) { seen.insert(std::this_thread::get_id()); });
    std::function<void()> work = [] {};
    ok = ok && seen.size() == 1 && !parallel::hand_over(work, {}) && work;
    const auto where = parallel::start([] { return std::this_thread::get_id(); }, {});
    return ok && where.get() == std::this_thread::get_id();
  };
  EXPECT_EXIT(std::exit(limited() ? 0 : 1), testing::ExitedWithCode(0), "");
}

}  // namespace
