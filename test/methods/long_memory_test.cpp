// SPDX-License-Identifier: MIT
// The long-memory fit: the Durbin-Levinson likelihood against the Gaussian
// density written out (determinant and inverse by elimination), fGn's
// correlations against their definition, and the fit on series drawn from
// each model.
#include "methods/long_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// max over s^2 of the log-density of z ~ N(0, s^2 R), up to -(n/2)(1 + log 2 pi): the
// profile -(n/2) log(z' R^-1 z / n) - (1/2) log det R, by Gaussian elimination.
double profile_model(const std::vector<double>& z, const std::vector<double>& r) {
  const std::size_t n = z.size();
  std::vector<std::vector<double>> a(n, std::vector<double>(n + 1));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) a[i][j] = r[i > j ? i - j : j - i];
    a[i][n] = z[i];
  }
  double log_det = 0.0;
  for (std::size_t c = 0; c < n; ++c) {
    log_det += std::log(a[c][c]);
    for (std::size_t i = c + 1; i < n; ++i) {
      const double f = a[i][c] / a[c][c];
      for (std::size_t j = c; j <= n; ++j) a[i][j] -= f * a[c][j];
    }
  }
  // z' R^-1 z = sum of (the eliminated right side)^2 / pivot.
  double quadratic = 0.0;
  for (std::size_t c = 0; c < n; ++c) quadratic += a[c][n] * a[c][n] / a[c][c];
  const double m = static_cast<double>(n);
  return -0.5 * m * std::log(quadratic / m) - 0.5 * log_det;
}

TEST(LongMemory, DurbinLevinsonAgainstTheDensity) {
  std::mt19937_64 random(1960);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (const double h : {0.5, 0.7, 0.9}) {
    for (const std::size_t n : {2u, 5u, 12u, 40u}) {
      std::vector<double> z(n), r(n);
      for (double& v : z) v = noise(random);
      methods::fgn_correlations(h, r);
      EXPECT_NEAR(methods::profile_log_likelihood(z, r), profile_model(z, r), 1e-9)
          << h << " " << n;
    }
  }
}

TEST(LongMemory, FgnCorrelations) {
  std::vector<double> r(4);
  methods::fgn_correlations(0.5, r);
  for (std::size_t k = 0; k < r.size(); ++k) EXPECT_EQ(r[k], k == 0 ? 1.0 : 0.0) << k;
  methods::fgn_correlations(0.7, r);
  EXPECT_NEAR(r[1], 0.5 * (std::pow(2.0, 1.4) - 2.0), 1e-15);
  EXPECT_NEAR(r[3], 0.5 * (std::pow(4.0, 1.4) - 2.0 * std::pow(3.0, 1.4) + std::pow(2.0, 1.4)),
              1e-15);
  // Each lag is the fGn correlation's own formula, bit for bit.
  std::vector<double> long_r(60);
  for (const double h : {0.55, 0.8, 0.97}) {
    methods::fgn_correlations(h, long_r);
    for (std::size_t k = 1; k < long_r.size(); ++k) {
      const double a = static_cast<double>(k);
      EXPECT_EQ(long_r[k], 0.5 * (std::pow(a + 1.0, 2.0 * h) - 2.0 * std::pow(a, 2.0 * h) +
                                  std::pow(a - 1.0, 2.0 * h)))
          << h << " " << k;
    }
  }
}

// A series of n values from the Cholesky factor of the correlations r.
std::vector<double> drawn(std::mt19937_64& random, const std::vector<double>& r) {
  const std::size_t n = r.size();
  std::vector<double> l(n * n, 0.0);  // row-major lower triangle
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j <= i; ++j) {
      double s = r[i - j];
      for (std::size_t k = 0; k < j; ++k) s -= l[i * n + k] * l[j * n + k];
      l[i * n + j] = i == j ? std::sqrt(s) : s / l[j * n + j];
    }
  }
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<double> e(n), x(n, 0.0);
  for (double& v : e) v = noise(random);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = 0; k <= i; ++k) x[i] += l[i * n + k] * e[k];
  }
  return x;
}

TEST(LongMemory, TellsTheModelsApartOnLongSeries) {
  std::mt19937_64 random(2008);
  const std::size_t n = 600;
  std::vector<double> fgn(n), ar1(n);
  methods::fgn_correlations(0.85, fgn);
  for (std::size_t k = 0; k < n; ++k) ar1[k] = std::pow(0.5, static_cast<double>(k));
  int long_in_fgn = 0, long_in_ar1 = 0;
  for (int s = 0; s < 10; ++s) {
    const auto a = methods::long_memory_fit(drawn(random, fgn));
    const auto b = methods::long_memory_fit(drawn(random, ar1));
    ASSERT_TRUE(a && b);
    EXPECT_GE(a->hurst, 0.5);
    EXPECT_LE(a->hurst, 0.98);
    long_in_fgn += a->long_memory;
    long_in_ar1 += b->long_memory;
    EXPECT_NEAR(b->ar1, 0.5, 0.15);
  }
  EXPECT_GE(long_in_fgn, 7);
  EXPECT_LE(long_in_ar1, 2);
  EXPECT_FALSE(methods::long_memory_fit(std::vector<double>(9, 1.0)));
  EXPECT_FALSE(methods::long_memory_fit(std::vector<double>(20, 1.0)));
}

}  // namespace
