// SPDX-License-Identifier: MIT
// The pre-whitened and AR(1)-corrected trend tests against models written
// from their papers' definitions: S from every pair, the joint least-squares
// fit from its normal equations, Hamed and Rao's AR(1) factor term by term,
// and the normal quantile against tabulated points.
#include "methods/prewhitening.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "methods/random_series.h"

namespace {

// Mann-Kendall's S of y against its positions from every pair.
double pairs_s(const std::vector<double>& y) {
  double s = 0.0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    for (std::size_t j = i + 1; j < y.size(); ++j) s += (y[j] > y[i]) - (y[j] < y[i]);
  }
  return s;
}

// Two-sided p of y's S, continuity corrected, its variance with y's tie groups (counted
// by comparing every value with every other) times `factor`.
double mk_p(const std::vector<double>& y, double factor = 1.0) {
  const double s = pairs_s(y);
  const double n = static_cast<double>(y.size());
  double ties = 0.0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    // Each group counted once, at its first member.
    bool first = true;
    for (std::size_t j = 0; j < i; ++j) first = first && y[j] != y[i];
    if (!first) continue;
    double t = 0.0;
    for (const double v : y) t += v == y[i];
    ties += t * (t - 1.0) * (2.0 * t + 5.0);
  }
  const double variance = (n * (n - 1.0) * (2.0 * n + 5.0) - ties) / 18.0 * factor;
  const double z = s == 0.0 ? 0.0 : (s - (s > 0 ? 1.0 : -1.0)) / std::sqrt(variance);
  return std::erfc(std::fabs(z) / std::numbers::sqrt2);
}

// rho of x_t = a + b t + rho x_(t-1), t = 2..n, from the 3 x 3 normal equations by elimination.
double least_squares_rho(const std::vector<double>& x) {
  double m[3][4] = {};
  for (std::size_t t = 1; t < x.size(); ++t) {
    const double row[3] = {1.0, static_cast<double>(t + 1), x[t - 1]};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) m[i][j] += row[i] * row[j];
      m[i][3] += row[i] * x[t];
    }
  }
  for (int c = 0; c < 3; ++c) {
    for (int r = c + 1; r < 3; ++r) {
      const double f = m[r][c] / m[c][c];
      for (int k = c; k < 4; ++k) m[r][k] -= f * m[c][k];
    }
  }
  return m[2][3] / m[2][2];
}

double corrected(const std::vector<double>& x) {
  const double n = static_cast<double>(x.size());
  return std::clamp((n * least_squares_rho(x) + 2.0) / (n - 4.0), -0.95, 0.95);
}

// Hamed and Rao's factor for an AR(1) parent, each lag's rank correlation from pow.
double factor_model(std::size_t size, double rho) {
  const double n = static_cast<double>(size);
  double sum = 0.0;
  for (std::size_t k = 1; k < size; ++k) {
    const double a = n - static_cast<double>(k);
    sum += a * (a - 1.0) * (a - 2.0) * 6.0 / std::numbers::pi *
           std::asin(std::pow(rho, static_cast<double>(k)) / 2.0);
  }
  return 1.0 + 2.0 * sum / (n * (n - 1.0) * (n - 2.0));
}

std::vector<double> prewhitened_model(const std::vector<double>& x, double r) {
  std::vector<double> y;
  for (std::size_t t = 1; t < x.size(); ++t) y.push_back(x[t] - r * x[t - 1]);
  return y;
}

TEST(NormalQuantile, TabulatedPointsAndInverse) {
  struct Case {
    double p, x;
  };
  for (const Case c :
       {Case{0.975, 1.959963984540054}, Case{0.5, 0.0}, Case{0.001, -3.090232306167813},
        Case{1e-10, -6.361340902404056}, Case{0.8413447460685429, 1.0}}) {
    EXPECT_NEAR(methods::normal_quantile(c.p), c.x, 1e-13) << c.p;
  }
  for (double p = 0.003; p < 1.0; p += 0.0471) {
    const double x = methods::normal_quantile(p);
    EXPECT_NEAR(0.5 * std::erfc(-x / std::numbers::sqrt2), p, 1e-15 * std::max(1.0, p)) << p;
  }
}

TEST(NormalScores, MidRanksOverNPlusOne) {
  const std::vector<double> x = {3.0, 1.0, 3.0, 2.0};
  const std::vector<double> s = methods::normal_scores(x);
  // Mid-ranks 3.5, 1, 3.5, 2 over 5.
  EXPECT_DOUBLE_EQ(s[0], methods::normal_quantile(0.7));
  EXPECT_DOUBLE_EQ(s[1], methods::normal_quantile(0.2));
  EXPECT_EQ(s[0], s[2]);
  EXPECT_DOUBLE_EQ(s[3], methods::normal_quantile(0.4));
}

// Each score is the quantile of its own mid-rank, bit for bit, whatever the
// series scored before on the same thread: lengths met again after more
// others than a thread keeps, tie patterns that leave different mid-ranks of
// one length, and a series longer than those kept.
TEST(NormalScores, SameBitsWhateverWasScoredBefore) {
  std::mt19937_64 random(1952);
  const int lengths[] = {80, 12, 80, 30, 31, 45, 12, 80, 100, 4097, 80, 12};
  for (const int n : lengths) {
    for (const double grid : {0.0, 0.5, 2.0}) {
      std::vector<double> x(static_cast<std::size_t>(n));
      std::normal_distribution<double> normal(0.0, 1.0);
      for (double& v : x)
        v = grid > 0.0 ? std::round(normal(random) / grid) * grid : normal(random);
      const std::vector<double> s = methods::normal_scores(x);
      ASSERT_EQ(s.size(), x.size());
      for (std::size_t t = 0; t < x.size(); ++t) {
        // The mid-rank from every pair: below plus (equal + 1) / 2, doubled.
        int below = 0, equal = 0;
        for (const double v : x) {
          below += v < x[t];
          equal += v == x[t];
        }
        const double p = static_cast<double>(2 * below + equal + 1) / (2.0 * (n + 1.0));
        ASSERT_EQ(s[t], methods::normal_quantile(p)) << "n=" << n << " grid " << grid << " t=" << t;
      }
    }
  }
}

TEST(Prewhitening, AgainstDefinitions) {
  std::mt19937_64 random(2009);
  for (int kind = 0; kind < 5; ++kind) {
    for (const int n : {6, 7, 30, 61}) {
      const std::vector<double> x = test_series::random_series(random, n, kind);
      // Lag-1 correlation about the mean, Box and Jenkins' estimator.
      double mean = 0.0;
      for (const double v : x) mean += v;
      mean /= n;
      double num = 0.0, den = 0.0;
      for (std::size_t t = 0; t < x.size(); ++t) {
        den += (x[t] - mean) * (x[t] - mean);
        if (t + 1 < x.size()) num += (x[t] - mean) * (x[t + 1] - mean);
      }
      const double r1 = num / den;
      EXPECT_NEAR(methods::lag1_correlation(x), r1, 1e-12);

      const methods::PrewhitenedTrend pw = methods::prewhitened_trend(x);
      const std::vector<double> y = prewhitened_model(x, r1);
      ASSERT_TRUE(pw.test.p) << kind << " " << n;
      EXPECT_NEAR(*pw.test.p, mk_p(y), 1e-9);
      EXPECT_NEAR(*pw.removed, r1, 1e-12);

      const double rho = corrected(x);
      ASSERT_TRUE(methods::bias_corrected_ar1(x));
      EXPECT_NEAR(*methods::bias_corrected_ar1(x), rho, 1e-9) << kind << " " << n;
      EXPECT_EQ(*methods::bias_corrected_ar1(x, 0.0),
                std::max(0.0, *methods::bias_corrected_ar1(x)));

      const methods::PrewhitenedTrend bcpw = methods::bias_corrected_prewhitened_trend(x);
      EXPECT_NEAR(*bcpw.test.p, mk_p(prewhitened_model(x, rho)), 1e-9);

      const methods::KendallCounts counts = methods::kendall_trend_counts(x);
      const methods::PrewhitenedTrend hr = methods::ar1_corrected_trend(x, counts);
      const double factor = factor_model(x.size(), rho);
      EXPECT_NEAR(methods::ar1_variance_factor(x.size(), rho), factor, 1e-12 * factor);
      EXPECT_NEAR(*hr.test.p, mk_p(x, factor), 1e-9);

      const methods::PrewhitenedTrend both = methods::persistent_trend(x, counts);
      EXPECT_EQ(*both.test.p, std::max(*bcpw.test.p, *hr.test.p));
      EXPECT_EQ(*both.test.statistic,
                *bcpw.test.p >= *hr.test.p ? *bcpw.test.statistic : *hr.test.statistic);
      EXPECT_EQ(*both.removed, *bcpw.removed);
    }
  }
}

TEST(Ar1VarianceFactor, WhiteNoiseAndGrowth) {
  EXPECT_EQ(methods::ar1_variance_factor(50, 0.0), 1.0);
  // A positive correlation inflates the variance, more the stronger it is; a negative one
  // shrinks it.
  EXPECT_GT(methods::ar1_variance_factor(50, 0.6), methods::ar1_variance_factor(50, 0.3));
  EXPECT_GT(methods::ar1_variance_factor(50, 0.3), 1.0);
  EXPECT_LT(methods::ar1_variance_factor(50, -0.3), 1.0);
}

TEST(Prewhitening, CasesWithoutValue) {
  const std::vector<double> five = {1, 2, 3, 4, 5};
  EXPECT_FALSE(methods::bias_corrected_ar1(five));
  EXPECT_EQ(methods::persistent_trend(five, methods::kendall_trend_counts(five)).test.missing,
            "fewer than 6 values");
  const std::vector<double> flat(10, 2.0);
  EXPECT_FALSE(methods::bias_corrected_ar1(flat));
  EXPECT_EQ(methods::bias_corrected_prewhitened_trend(flat).test.missing,
            "the AR(1) fit is singular");
  EXPECT_EQ(methods::prewhitened_trend(std::vector<double>{1, 2, 3}).test.missing,
            "fewer than 4 values");
  EXPECT_EQ(methods::lag1_correlation(flat), 0.0);
  // A straight line has no residual about the joint fit: the fit is singular.
  std::vector<double> line(12);
  for (std::size_t t = 0; t < line.size(); ++t) line[t] = 3.0 + 0.5 * static_cast<double>(t);
  EXPECT_FALSE(methods::bias_corrected_ar1(line));
}

}  // namespace
