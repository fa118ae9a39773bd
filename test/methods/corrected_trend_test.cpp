// SPDX-License-Identifier: MIT
// Hamed and Rao's corrected trend test and trend-free pre-whitening: the
// cases without a value, and the lag sums by transform against the direct
// ones (the values themselves against published ones and the reference in
// published_trend_test.cpp).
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
#include "support/trend_reference.h"

namespace {

namespace ref = trend_reference;

using test_series::random_series;

std::vector<ref::Real> as_real(const std::vector<double>& x) {
  return {x.begin(), x.end()};
}

double relative(double a, double b) {
  return std::fabs(a - b) / std::max(1e-300, std::max(std::fabs(a), std::fabs(b)));
}

// A zigzag about a rising line: its detrended ranks correlate negatively at
// lag 1 and the factor falls below 0 (-0.1235; the least of all orders of 8).
TEST(CorrectedTrend, NegativeFactorGivesNoValue) {
  const std::vector<double> x = {0, 3, 1, 5, 2, 7, 4, 6};
  const double beta = static_cast<double>(ref::sen_slope(as_real(x)));
  EXPECT_LE(ref::hamed_rao_factor(as_real(x), beta, methods::kNormal975), 0.0);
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
  const double beta = static_cast<double>(ref::sen_slope(as_real(x)));
  const auto factor =
      static_cast<double>(ref::hamed_rao_factor(as_real(x), beta, methods::kNormal975));
  EXPECT_LT(relative(methods::hamed_rao_factor(x, beta), factor), 1e-9);
}

}  // namespace
