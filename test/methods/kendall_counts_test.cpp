// SPDX-License-Identifier: MIT
// Knight's counts and tau-b against every pair of pairs, on samples with
// ties in either or both; the normal score's continuity correction.
#include "methods/kendall_counts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "methods/random_series.h"
#include "methods/test_spreads.h"

namespace {

struct PairCounts {
  std::int64_t concordant = 0, discordant = 0, tied_x = 0, tied_y = 0;
};

PairCounts every_pair(const std::vector<double>& x, const std::vector<double>& y) {
  PairCounts c;
  for (std::size_t i = 0; i < x.size(); ++i) {
    for (std::size_t j = i + 1; j < x.size(); ++j) {
      const double product = (x[j] - x[i]) * (y[j] - y[i]);
      c.concordant += product > 0;
      c.discordant += product < 0;
      c.tied_x += x[i] == x[j];
      c.tied_y += y[i] == y[j];
    }
  }
  return c;
}

TEST(KendallCounts, AgainstEveryPair) {
  std::mt19937_64 random(17);
  for (int n : {0, 1, 2, 5, 30, 200}) {
    for (int grid : {0, 1, 3}) {
      std::vector<double> x, y;
      std::normal_distribution<double> noise(0.0, 1.0);
      for (int k = 0; k < n; ++k) {
        double a = noise(random), b = 0.5 * a + noise(random);
        if (grid > 0) a = std::round(a * grid), b = std::round(b * grid);
        x.push_back(a);
        y.push_back(b);
      }
      const PairCounts slow = every_pair(x, y);
      const methods::KendallCounts fast = methods::kendall_counts(x, y);
      EXPECT_EQ(fast.s, slow.concordant - slow.discordant) << n << " " << grid;
      EXPECT_EQ(fast.tied_x, slow.tied_x);
      EXPECT_EQ(fast.tied_y, slow.tied_y);
      const double pairs = n * (n - 1) / 2.0;
      const double a = pairs - static_cast<double>(slow.tied_x);
      const double b = pairs - static_cast<double>(slow.tied_y);
      const std::optional<double> tau = methods::tau_b(fast);
      if (a > 0 && b > 0) {
        ASSERT_TRUE(tau);
        EXPECT_NEAR(*tau, static_cast<double>(slow.concordant - slow.discordant) / std::sqrt(a * b),
                    1e-15);
      } else {
        EXPECT_FALSE(tau);
      }
      // Against positions: the trend counts.
      std::vector<double> positions;
      for (int k = 1; k <= n; ++k) positions.push_back(k);
      const PairCounts trend = every_pair(positions, y);
      const methods::KendallCounts counts = methods::kendall_trend_counts(y);
      EXPECT_EQ(counts.s, trend.concordant - trend.discordant);
      EXPECT_EQ(counts.tied_y, trend.tied_y);
      EXPECT_EQ(counts.tied_x, 0);
    }
  }
}

TEST(KendallCounts, VarianceAndContinuity) {
  // Ten values, one tie group of 3 and one of 2: (10*9*25 - 3*2*11 - 2*1*9) / 18.
  const std::vector<double> y = {1, 2, 2, 3, 4, 4, 4, 5, 6, 7};
  const methods::KendallCounts c = methods::kendall_trend_counts(y);
  EXPECT_DOUBLE_EQ(methods::mann_kendall_variance(c), (2250.0 - 66.0 - 18.0) / 18.0);
  struct Case {
    std::int64_t s;
    double variance;
    std::optional<double> z;
  };
  const Case cases[] = {{5, 4.0, 2.0}, {-5, 4.0, -2.0}, {0, 0.0, 0.0}, {3, 0.0, std::nullopt}};
  for (const Case& k : cases) EXPECT_EQ(methods::continuity_corrected_z(k.s, k.variance), k.z);
  EXPECT_NEAR(methods::two_sided_normal_p(-1.959963984540054), 0.05, 1e-15);
}

}  // namespace

namespace {

// The merge count with the merges of each width spread over threads, or run
// last piece first, gives the counts of the merges one after another.
TEST(KendallCounts, SpreadMergesCountAlike) {
  const methods::Spread threads = test_spreads::on_threads;
  const methods::Spread backwards = test_spreads::backwards;
  std::mt19937_64 random(8);
  for (const int n : {0, 1, 2, 3, 16383, 16385, 100001}) {
    for (const int kind : {0, 1, 3}) {
      const std::vector<double> y = test_series::random_series(random, n, kind);
      const methods::KendallCounts in_order = methods::kendall_trend_counts(y);
      for (const methods::Spread* spread : {&threads, &backwards}) {
        const methods::KendallCounts c =
            methods::kendall_trend_counts(std::vector<double>(y), *spread);
        EXPECT_EQ(c.n, in_order.n);
        EXPECT_EQ(c.s, in_order.s) << n << " " << kind;
        EXPECT_EQ(c.tied_y, in_order.tied_y);
        EXPECT_TRUE(c.tie_term_y == in_order.tie_term_y);
      }
    }
  }
}

}  // namespace
