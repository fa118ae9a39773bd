// SPDX-License-Identifier: MIT
// The size of the tests the verdict reads, on trendless, changeless AR(1)
// series drawn from fixed seeds (bench/persistence_study.cpp measures the
// whole grid): on 4000 series a cell the rejection rate at 5 % must stay at
// or below 6.3 % (a rate of 7 % passes with probability below 2 %) and above
// 2 % (a test that never rejects would hold any upper bound).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "methods/kendall_counts.h"
#include "methods/pettitt.h"
#include "methods/prewhitening.h"

namespace {

struct Cell {
  double phi;
  int n;
};

// A stationary Gaussian AR(1) series of unit variance.
std::vector<double> ar1(std::mt19937_64& random, double phi, int n) {
  std::normal_distribution<double> z(0.0, 1.0);
  std::vector<double> x(static_cast<std::size_t>(n));
  x[0] = z(random);
  for (std::size_t t = 1; t < x.size(); ++t) {
    x[t] = phi * x[t - 1] + std::sqrt(1.0 - phi * phi) * z(random);
  }
  return x;
}

constexpr int kSeries = 4000;

template <typename PValue>
double rejected(const Cell& c, std::uint64_t seed, PValue&& p_of) {
  std::mt19937_64 random(seed);
  int count = 0;
  for (int s = 0; s < kSeries; ++s) count += p_of(ar1(random, c.phi, c.n)) < 0.05;
  return 100.0 * count / kSeries;
}

const Cell kCells[] = {{0.0, 30}, {0.6, 30}, {0.4, 60}, {0.6, 100}};

TEST(PersistenceSize, TrendTestKeepsItsLevel) {
  for (const Cell& c : kCells) {
    const double rate = rejected(c, 33, [](const std::vector<double>& x) {
      return *methods::persistent_trend(x, methods::kendall_trend_counts(x)).test.p;
    });
    EXPECT_LE(rate, 6.3) << c.phi << " " << c.n;
    EXPECT_GE(rate, 2.0) << c.phi << " " << c.n;
  }
}

TEST(PersistenceSize, PrewhitenedChangeTestKeepsItsLevel) {
  for (const Cell& c : kCells) {
    const double rate = rejected(c, 31, [](const std::vector<double>& x) {
      const std::vector<double> y = methods::prewhitened(x, methods::lag1_correlation(x));
      const std::vector<std::int32_t> ranks = methods::twice_mid_ranks(y);
      return methods::pettitt_permutation_p(ranks, methods::pettitt_change(ranks)->statistic, 999);
    });
    EXPECT_LE(rate, 6.3) << c.phi << " " << c.n;
    EXPECT_GE(rate, 2.0) << c.phi << " " << c.n;
  }
}

}  // namespace
