// SPDX-License-Identifier: MIT
// Hamed and Rao's corrected trend test and trend-free pre-whitening against
// definitional models (every pair, every lag, ranks by counting), the lag
// sums by transform against the direct ones, and the cases without a value.
#include "methods/corrected_trend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "methods/autocorrelation.h"
#include "methods/kendall_counts.h"
#include "methods/random_series.h"
#include "methods/test_spreads.h"

namespace {

int sign(double v) {
  return (v > 0) - (v < 0);
}

// Sen's slope on positions from every pair.
double all_pairs_slope(const std::vector<double>& x) {
  std::vector<double> slopes;
  for (std::size_t i = 0; i < x.size(); ++i) {
    for (std::size_t j = i + 1; j < x.size(); ++j) {
      slopes.push_back((x[j] - x[i]) / static_cast<double>(j - i));
    }
  }
  std::sort(slopes.begin(), slopes.end());
  const std::size_t m = slopes.size();
  return m % 2 == 1 ? slopes[m / 2] : (slopes[m / 2 - 1] + slopes[m / 2]) / 2.0;
}

// S by every pair; Var S with the tie groups counted one value at a time; z.
double definitional_z(const std::vector<double>& y, double variance_factor) {
  const std::size_t n = y.size();
  std::int64_t s = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) s += sign(y[j] - y[i]);
  }
  // Each value of a group of t adds (t - 1)(2t + 5), so the group adds t(t - 1)(2t + 5).
  double ties = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(std::count(y.begin(), y.end(), y[i]));
    ties += (t - 1.0) * (2.0 * t + 5.0);
  }
  const double m = static_cast<double>(n);
  const double variance = (m * (m - 1.0) * (2.0 * m + 5.0) - ties) / 18.0 * variance_factor;
  if (s == 0) return 0.0;
  return (static_cast<double>(s) - sign(static_cast<double>(s))) / std::sqrt(variance);
}

double definitional_hamed_rao_factor(const std::vector<double>& x, double beta) {
  const std::size_t n = x.size();
  std::vector<double> residual(n), rank(n);
  for (std::size_t t = 0; t < n; ++t) residual[t] = x[t] - beta * static_cast<double>(t + 1);
  for (std::size_t t = 0; t < n; ++t) {
    double below = 0.0, equal = 0.0;
    for (const double r : residual) {
      below += r < residual[t];
      equal += r == residual[t];
    }
    rank[t] = below + (equal + 1.0) / 2.0;
  }
  double mean = 0.0;
  for (const double r : rank) mean += r / static_cast<double>(n);
  double denominator = 0.0;
  for (const double r : rank) denominator += (r - mean) * (r - mean);
  const double m = static_cast<double>(n);
  double sum = 0.0;
  for (std::size_t k = 1; k < n; ++k) {
    double numerator = 0.0;
    for (std::size_t t = 0; t + k < n; ++t) numerator += (rank[t] - mean) * (rank[t + k] - mean);
    const double rho = numerator / denominator;
    if (std::fabs(rho) <= 1.959963984540054 / std::sqrt(m)) continue;
    const double a = m - static_cast<double>(k);
    sum += a * (a - 1.0) * (a - 2.0) * rho;
  }
  return 1.0 + 2.0 / (m * (m - 1.0) * (m - 2.0)) * sum;
}

double definitional_tfpw_z(const std::vector<double>& x, double beta) {
  const std::size_t n = x.size();
  std::vector<double> d(n);
  for (std::size_t t = 0; t < n; ++t) d[t] = x[t] - beta * static_cast<double>(t + 1);
  double m = 0.0;
  for (const double v : d) m += v / static_cast<double>(n);
  double num = 0.0, den = 0.0;
  for (std::size_t t = 0; t + 1 < n; ++t) num += (d[t] - m) * (d[t + 1] - m);
  for (const double v : d) den += (v - m) * (v - m);
  const double r1 = (num / static_cast<double>(n - 1)) / (den / static_cast<double>(n));
  std::vector<double> y;
  for (std::size_t t = 1; t < n; ++t) {
    y.push_back(d[t] - r1 * d[t - 1] + beta * static_cast<double>(t + 1));
  }
  return definitional_z(y, 1.0);
}

using test_series::random_series;

double relative(double a, double b) {
  return std::fabs(a - b) / std::max(1e-300, std::max(std::fabs(a), std::fabs(b)));
}

TEST(CorrectedTrend, AgainstTheDefinitions) {
  std::mt19937_64 random(98);
  for (int n : {5, 12, 40, 150}) {
    for (int kind = 0; kind < 5; ++kind) {
      SCOPED_TRACE(testing::Message() << "n " << n << " kind " << kind);
      const std::vector<double> x = random_series(random, n, kind);
      const double beta = all_pairs_slope(x);
      const double factor = definitional_hamed_rao_factor(x, beta);
      EXPECT_LT(relative(methods::hamed_rao_factor(x, beta), factor), 1e-12);
      const methods::NormalTest hr = methods::hamed_rao_trend(x, beta);
      if (factor > 0.0) {
        ASSERT_TRUE(hr.statistic);
        EXPECT_LT(relative(*hr.statistic, definitional_z(x, factor)), 1e-12);
        EXPECT_DOUBLE_EQ(*hr.p, std::erfc(std::fabs(*hr.statistic) / std::sqrt(2.0)));
      } else {
        EXPECT_FALSE(hr.statistic);
      }
      const methods::NormalTest tfpw = methods::trend_free_prewhitened_trend(x, beta);
      ASSERT_TRUE(tfpw.statistic);
      EXPECT_LT(relative(*tfpw.statistic, definitional_tfpw_z(x, beta)), 1e-12);
    }
  }
}

// A zigzag about a rising line: its detrended ranks correlate negatively at
// lag 1 and the factor falls below 0 (-0.1235; the least of all orders of 8).
TEST(CorrectedTrend, NegativeFactorGivesNoValue) {
  const std::vector<double> x = {0, 3, 1, 5, 2, 7, 4, 6};
  const double beta = all_pairs_slope(x);
  EXPECT_LE(definitional_hamed_rao_factor(x, beta), 0.0);
  const methods::NormalTest hr = methods::hamed_rao_trend(x, beta);
  EXPECT_FALSE(hr.statistic);
  EXPECT_FALSE(hr.p);
  EXPECT_EQ(hr.missing, "the variance correction factor is not positive");
}

TEST(CorrectedTrend, TooShort) {
  EXPECT_EQ(methods::hamed_rao_trend(std::vector<double>{1, 2}, 1.0).missing,
            "fewer than 3 values");
  EXPECT_EQ(methods::trend_free_prewhitened_trend(std::vector<double>{1, 2, 3}, 1.0).missing,
            "fewer than 4 values");
  EXPECT_TRUE(methods::trend_free_prewhitened_trend(std::vector<double>{1, 3, 2, 4}, 1.0).p);
}

// The lag sums by transform equal the direct ones within 1e-9 of the largest (c(0)).
TEST(LagSums, TransformAgainstDirect) {
  std::mt19937_64 random(3);
  for (int n : {1, 2, 3, 17, 64, 1000, 5000}) {
    for (int kind = 0; kind < 5; ++kind) {
      std::vector<double> x = random_series(random, n, kind);
      double mean = 0.0;
      for (const double v : x) mean += v / n;
      for (double& v : x) v -= mean;
      const std::vector<double> direct = methods::lag_sums_direct(x);
      const std::vector<double> fft = methods::lag_sums_fft(x);
      ASSERT_EQ(direct.size(), fft.size());
      for (std::size_t k = 0; k < direct.size(); ++k) {
        EXPECT_NEAR(fft[k], direct[k], 1e-9 * std::max(direct[0], 1e-300)) << n << " " << k;
      }
    }
  }
}

// The transform's loops spread over threads, or run last part first, give the
// same bits as in order: each piece touches points of its own and every
// butterfly keeps its operands. Sizes with and without the long stages.
TEST(LagSums, SpreadTransformGivesTheSameBits) {
  const methods::Spread threads = test_spreads::on_threads;
  const methods::Spread backwards = test_spreads::backwards;
  std::mt19937_64 random(6);
  for (int n : {513, 1000, 4097, 8193, 40000, 70001}) {
    for (int kind = 0; kind < 5; kind += 2) {
      const std::vector<double> x = random_series(random, n, kind);
      const std::vector<double> in_order = methods::lag_sums_fft(x);
      for (const methods::Spread* spread : {&threads, &backwards}) {
        const std::vector<double> spread_sums = methods::lag_sums_fft(x, *spread);
        ASSERT_EQ(spread_sums.size(), in_order.size());
        EXPECT_EQ(
            std::memcmp(spread_sums.data(), in_order.data(), in_order.size() * sizeof(double)), 0)
            << n << " " << kind;
      }
      // The form that takes the series over gives the same sums.
      EXPECT_EQ(methods::lag_sums(std::vector<double>(x)), methods::lag_sums(x)) << n;
    }
  }
}

// The factor of a long series by transform equals that by direct sums within 1e-9.
TEST(LagSums, FactorOfALongSeries) {
  std::mt19937_64 random(4);
  const std::vector<double> x = random_series(random, 3000, 4);
  const double beta = all_pairs_slope(x);
  EXPECT_LT(relative(methods::hamed_rao_factor(x, beta), definitional_hamed_rao_factor(x, beta)),
            1e-9);
}

}  // namespace
