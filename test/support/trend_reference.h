// SPDX-License-Identifier: MIT
// Reference values of the trend test under serial correlation, written from
// the papers and computed the plain way in long double: every pair, every
// lag, ranks by counting. Hamed and Rao's variance correction (K. H. Hamed
// and A. R. Rao, Journal of Hydrology 204, 1998, 182-196, eqs. 17-19) and
// trend-free pre-whitening (S. Yue, P. Pilon, B. Phinney and G. Cavadias,
// Hydrological Processes 16, 2002, 1807-1829, steps 1-4; the lag-1
// estimator as in H. von Storch, "Misuses of statistical analysis in climate
// research", 1995). Quadratic: for series of a few thousand values at most.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace trend_reference {

using Real = long double;

// Kendall's S of x against its positions: the signs of every pair.
inline std::int64_t kendall_s(const std::vector<Real>& x) {
  std::int64_t s = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    for (std::size_t j = i + 1; j < x.size(); ++j) s += (x[j] > x[i]) - (x[j] < x[i]);
  }
  return s;
}

// Var S under no trend with x's tie groups (Kendall, Rank Correlation
// Methods, 1975): [n(n-1)(2n+5) - sum over groups of t(t-1)(2t+5)] / 18, the
// groups read off a sorted copy.
inline Real kendall_variance(std::vector<Real> x) {
  std::sort(x.begin(), x.end());
  const Real n = static_cast<Real>(x.size());
  Real v = n * (n - 1) * (2 * n + 5);
  for (std::size_t i = 0; i < x.size();) {
    std::size_t j = i;
    while (j < x.size() && x[j] == x[i]) ++j;
    const Real t = static_cast<Real>(j - i);
    v -= t * (t - 1) * (2 * t + 5);
    i = j;
  }
  return v / 18;
}

// Sen's slope on positions (P. K. Sen, JASA 63, 1968): the median of
// (x_j - x_i) / (j - i) over every pair i < j.
inline Real sen_slope(const std::vector<Real>& x) {
  std::vector<Real> slopes;
  for (std::size_t i = 0; i < x.size(); ++i) {
    for (std::size_t j = i + 1; j < x.size(); ++j) {
      slopes.push_back((x[j] - x[i]) / static_cast<Real>(j - i));
    }
  }
  std::sort(slopes.begin(), slopes.end());
  const std::size_t m = slopes.size();
  return m % 2 == 1 ? slopes[m / 2] : (slopes[m / 2 - 1] + slopes[m / 2]) / 2;
}

// x_t - slope t, t = 1..n, each rounded to double as the data are. On whole
// numbers with a slope p / q, x_i - x_j = slope (i - j) makes exact ties of
// the residuals, which their rounding keeps or breaks. On the published
// series double keeps all six, as exact arithmetic does; long double breaks
// some, and the ranks move with them.
inline std::vector<Real> detrended(const std::vector<Real>& x, Real slope) {
  std::vector<Real> d(x.size());
  const double b = static_cast<double>(slope);
  for (std::size_t t = 0; t < x.size(); ++t) {
    d[t] = static_cast<double>(x[t]) - b * static_cast<double>(t + 1);
  }
  return d;
}

// Mid-ranks by counting: the values below, plus the mean place among the equal ones.
inline std::vector<Real> mid_ranks(const std::vector<Real>& x) {
  std::vector<Real> r(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    Real below = 0;
    Real equal = 0;
    for (const Real v : x) {
      below += v < x[i];
      equal += v == x[i];
    }
    r[i] = below + (equal + 1) / 2;
  }
  return r;
}

// The sum over t of (x_t - mean)(x_(t+k) - mean).
inline Real lagged_products(const std::vector<Real>& x, std::size_t k) {
  Real mean = 0;
  for (const Real v : x) mean += v;
  mean /= static_cast<Real>(x.size());
  Real sum = 0;
  for (std::size_t t = 0; t + k < x.size(); ++t) sum += (x[t] - mean) * (x[t + k] - mean);
  return sum;
}

struct Trend {
  std::int64_t s = 0;
  Real variance = 0;
  Real z = 0;  // (S - sign S) / sqrt(variance); 0 when S is
};

inline Trend trend_of(std::int64_t s, Real variance) {
  const Real z = s == 0 ? 0 : (static_cast<Real>(s) - (s > 0 ? 1 : -1)) / std::sqrt(variance);
  return {s, variance, z};
}

// Hamed and Rao: n/n*_s = 1 + 2/(n(n-1)(n-2)) sum over k of (n-k)(n-k-1)(n-k-2) rho_s(k),
// rho_s the serial correlation of the ranks of x_t - slope t, each lag counted only where
// |rho_s(k)| exceeds `critical` / sqrt(n) (the 95 % band of no correlation with 1.96).
inline Real hamed_rao_factor(const std::vector<Real>& x, Real slope, Real critical) {
  const std::vector<Real> r = mid_ranks(detrended(x, slope));
  const Real n = static_cast<Real>(x.size());
  const Real c0 = lagged_products(r, 0);
  if (!(c0 > 0)) return 1;
  Real sum = 0;
  for (std::size_t k = 1; k < x.size(); ++k) {
    const Real rho = lagged_products(r, k) / c0;
    if (!(std::fabs(rho) > critical / std::sqrt(n))) continue;
    const Real a = n - static_cast<Real>(k);
    sum += a * (a - 1) * (a - 2) * rho;
  }
  return 1 + 2 / (n * (n - 1) * (n - 2)) * sum;
}

inline Trend hamed_rao(const std::vector<Real>& x, Real slope, Real critical) {
  return trend_of(kendall_s(x), kendall_variance(x) * hamed_rao_factor(x, slope, critical));
}

// How the lag-1 serial correlation of the detrended series is estimated.
enum class Lag1 {
  // [1/(n-1) sum (x_t - m)(x_(t+1) - m)] / [1/n sum (x_t - m)^2], as in the papers.
  kPapers,
  // sum (x_t - m)(x_(t+1) - m) / sum (x_t - m)^2, as a correlogram's first term.
  kRatioOfSums,
};

// Trend-free pre-whitening: X'_t = x_t - slope t; Y_t = X'_t - r1 X'_(t-1) + slope t for
// t = 2..n; the trend test of the n - 1 values Y.
inline Trend prewhitened(const std::vector<Real>& x, Real slope, Lag1 estimator) {
  const std::vector<Real> d = detrended(x, slope);
  const Real n = static_cast<Real>(x.size());
  Real r1 = lagged_products(d, 1) / lagged_products(d, 0);
  if (estimator == Lag1::kPapers) r1 *= n / (n - 1);
  std::vector<Real> y;
  for (std::size_t t = 1; t < d.size(); ++t) {
    y.push_back(d[t] - r1 * d[t - 1] + slope * static_cast<Real>(t + 1));
  }
  return trend_of(kendall_s(y), kendall_variance(y));
}

}  // namespace trend_reference
