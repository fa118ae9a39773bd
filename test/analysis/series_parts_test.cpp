// SPDX-License-Identifier: MIT
// The parts of one series' work at once: results, failures and stop signals
// as one after another; and what the lag-1 and trend tests count, which the
// further methods start from, against the further methods' own counts.
#include "analysis/series_parts.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "analysis/analysis.h"
#include "methods/kendall_counts.h"
#include "stats/checked_math.h"

namespace {

struct Failure {
  int code;
};

[[noreturn]] void stop_by_throwing() {
  throw Failure{-1};
}

[[noreturn]] void math_by_throwing(const char*, const char*) {
  throw Failure{-2};
}

TEST(SeriesParts, ResultsOnThreadsOrLater) {
  for (const int threads : {1, 2, 8}) {
    SeriesParts parts(threads, stop_by_throwing, math_by_throwing);
    std::vector<std::shared_future<long>> results;
    for (long k = 0; k < 12; ++k) {
      results.push_back(parts.start([k] {
        long sum = 0;
        for (long i = 0; i <= 1000 * k; ++i) sum += i;
        return sum;
      }));
    }
    EXPECT_EQ(parts.spare(), false) << threads;  // 12 parts take every thread there is
    for (long k = 0; k < 12; ++k) EXPECT_EQ(results[k].get(), 1000 * k * (1000 * k + 1) / 2);
  }
}

TEST(SeriesParts, HelpersTakeTheHandlersAndFailuresComeBack) {
  SeriesParts parts(4, stop_by_throwing, math_by_throwing);
  const auto failing = parts.start([] {
    checked_sqrt(-1.0);  // the math-error handler given, on the helper
    return 0;
  });
  try {
    failing.get();
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code, -2);
  }
}

TEST(SeriesParts, SpreadRunsEveryPartOnceOrThrowsTheLowestFailure) {
  for (const int threads : {1, 3, 16}) {
    const SeriesParts parts(threads, stop_by_throwing, math_by_throwing);
    const methods::Spread spread = parts.spread();
    EXPECT_EQ(static_cast<bool>(spread), threads > 1);
    std::vector<std::atomic<int>> runs(1000);
    methods::spread_over(spread, runs.size(), [&](std::size_t i) { ++runs[i]; });
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
    try {
      methods::spread_over(spread, 1000, [&](std::size_t i) {
        if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (i % 7 == 0) throw Failure{static_cast<int>(i)};
      });
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      // The first part (k = 0) fails last, but it is the lowest: its failure is the one thrown.
      EXPECT_EQ(f.code, 0) << threads;
    }
  }
}

TEST(SeriesParts, SpreadLoopsFollowAFailureAndRunFromTwoThreadsAtOnce) {
  const SeriesParts parts(6, stop_by_throwing, math_by_throwing);
  const methods::Spread spread = parts.spread();
  // A failed part's error comes back, whichever thread ran it (this one
  // with the handler a series' thread has); the loops after it run whole.
  set_thread_math_error_handler(math_by_throwing);
  EXPECT_THROW(
      methods::spread_over(spread, 64, [](std::size_t i) { checked_sqrt(i == 40 ? -1.0 : 1.0); }),
      Failure);
  set_thread_math_error_handler(nullptr);
  for (int loop = 0; loop < 50; ++loop) {
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(2 + loop));
    methods::spread_over(spread, runs.size(), [&](std::size_t i) { ++runs[i]; });
    for (const auto& r : runs) ASSERT_EQ(r.load(), 1) << loop;
  }
  // Two threads' loops at once, each part of each run once.
  std::vector<std::atomic<int>> first(5000);
  std::vector<std::atomic<int>> second(5000);
  std::thread other(
      [&] { methods::spread_over(spread, second.size(), [&](std::size_t i) { ++second[i]; }); });
  methods::spread_over(spread, first.size(), [&](std::size_t i) { ++first[i]; });
  other.join();
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].load(), 1);
    EXPECT_EQ(second[i].load(), 1);
  }
}

// Series of floats with ties (a grid), both zeros, and lengths about the tests' cut-offs.
std::vector<float> tied_series(std::mt19937_64& random, int n, double grid) {
  std::normal_distribution<double> noise(0.0, 3.0);
  std::vector<float> x(static_cast<std::size_t>(n));
  for (int t = 0; t < n; ++t) {
    double v = noise(random) + 0.01 * t;
    if (grid > 0.0) v = std::round(v / grid) * grid;
    if (t % 17 == 3) v = (t % 2 == 0) ? 0.0 : -0.0;
    x[static_cast<std::size_t>(t)] = static_cast<float>(v);
  }
  return x;
}

TEST(KendallTally, TheFurtherMethodsCounts) {
  std::mt19937_64 random(5);
  for (const int n : {2, 3, 10, 11, 12, 80, 1000, 70000}) {
    for (const double grid : {0.0, 0.5, 10.0}) {
      const std::vector<float> x = tied_series(random, n, grid);
      const std::vector<double> wide(x.begin(), x.end());
      std::array<TestOutcome, 4> outcomes{};
      KendallTally lag1;
      KendallTally trend;
      run_lag1_test(x.data(), n, outcomes, lag1);
      run_trend_test(x.data(), n, outcomes, trend);
      ASSERT_TRUE(lag1.counted && trend.counted) << n;
      const methods::KendallCounts l =
          methods::kendall_counts(std::span<const double>(wide).first(wide.size() - 1),
                                  std::span<const double>(wide).subspan(1));
      EXPECT_EQ(lag1.n, l.n);
      EXPECT_EQ(lag1.s, l.s) << n << " " << grid;
      EXPECT_EQ(lag1.tied_x, l.tied_x);
      EXPECT_EQ(lag1.tied_y, l.tied_y);
      EXPECT_TRUE(lag1.tie_term_y == l.tie_term_y);
      const methods::KendallCounts t = methods::kendall_trend_counts(wide);
      EXPECT_EQ(trend.n, t.n);
      EXPECT_EQ(trend.s, t.s) << n << " " << grid;
      EXPECT_EQ(trend.tied_x, t.tied_x);
      EXPECT_EQ(trend.tied_y, t.tied_y);
      EXPECT_TRUE(trend.tie_term_y == t.tie_term_y);
    }
  }
}

TEST(KendallTally, NotCountedWithANaN) {
  std::vector<float> x = {1, 2, 3, std::nanf(""), 5, 6, 7, 8, 9, 10, 11, 12, 13};
  std::array<TestOutcome, 4> outcomes{};
  KendallTally lag1;
  KendallTally trend;
  run_lag1_test(x.data(), static_cast<std::int32_t>(x.size()), outcomes, lag1);
  run_trend_test(x.data(), static_cast<std::int32_t>(x.size()), outcomes, trend);
  EXPECT_FALSE(lag1.counted);
  EXPECT_FALSE(trend.counted);
}

}  // namespace
