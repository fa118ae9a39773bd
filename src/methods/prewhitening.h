// SPDX-License-Identifier: MIT
// Trend tests that keep their level on a serially correlated series by
// removing, or allowing for, its AR(1) correlation:
// - pre-whitening with the lag-1 correlation of the series as it is
//   (H. von Storch, "Misuses of statistical analysis in climate research",
//   in Analysis of Climate Variability, Springer, 1995, 11-26; the lag-1
//   estimator of G. E. P. Box and G. M. Jenkins, Time Series Analysis, 1970);
// - bias-corrected pre-whitening: the slope and the AR(1) correlation
//   estimated together by least squares, the correlation corrected for its
//   bias (K. H. Hamed, "Enhancing the effectiveness of prewhitening in trend
//   analysis of hydrologic data", Journal of Hydrology 368, 2009, 143-155,
//   with the bias -(2 + 4 rho)/n of an AR(1) fitted with a mean and a trend,
//   N. P. A. van Giersbergen, Economics Letters 89, 2005, 75-82);
// - Hamed and Rao's variance of S for an AR(1) parent whose ranks correlate
//   as (6/pi) asin(rho^k / 2) at lag k (K. H. Hamed and A. R. Rao, Journal
//   of Hydrology 204, 1998, 182-196, their equation for normal parents).
// Each is applied to the series' normal scores (B. L. van der Waerden,
// "Order tests for the two-sample problem", Proc. KNAW A 55, 1952, 453-458):
// the ranks turned into standard normal quantiles, so that a series and any
// increasing transform of it (flows and their logarithms) get the same
// result, and the AR(1) estimate is that of the series' Gaussian copula.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "methods/corrected_trend.h"

namespace methods {

// The largest AR(1) correlation the bias-corrected estimate is allowed: near 1 the
// pre-whitened series would be mostly noise of the estimate.
inline constexpr double kLargestAr1 = 0.95;

// Phi^-1(p), 0 < p < 1, to a few units of the last place: Halley's iteration on erfc.
double normal_quantile(double p);

// Phi^-1(r_t / (n + 1)) of each value's mid-rank r_t (equal values, equal scores).
std::vector<double> normal_scores(std::span<const double> x);
// The same from twice the mid-ranks (twice_mid_ranks of the values).
std::vector<double> normal_scores_of_ranks(std::span<const std::int32_t> twice);

// r1 = sum_{t<n} (x_t - m)(x_t+1 - m) / sum_t (x_t - m)^2, m the mean; 0 when the values
// are all equal or fewer than 2.
double lag1_correlation(std::span<const double> x);

// The least-squares rho of x_t = a + b t + rho x_(t-1) + e_t, t = 2..n, corrected for its
// bias, (n rho + 2) / (n - 4), clipped to [lowest, kLargestAr1]; none with fewer than 6 values
// or when the fit is singular.
std::optional<double> bias_corrected_ar1(std::span<const double> x, double lowest = -kLargestAr1);

// y_t = x_t - r x_(t-1), t = 2..n: the n - 1 pre-whitened values.
std::vector<double> prewhitened(std::span<const double> x, double r);

// A trend test on a series with a correlation removed.
struct PrewhitenedTrend {
  NormalTest test;
  std::optional<double> removed;  // the correlation removed, or allowed for
};

// The Mann-Kendall test of x pre-whitened with its own r1 (von Storch's pre-whitening).
PrewhitenedTrend prewhitened_trend(std::span<const double> x);

// The Mann-Kendall test of x pre-whitened with bias_corrected_ar1(x) (Hamed's BCPW).
PrewhitenedTrend bias_corrected_prewhitened_trend(std::span<const double> x);

// 1 + 2/(n(n-1)(n-2)) sum_{k=1}^{n-1} (n-k)(n-k-1)(n-k-2) (6/pi) asin(rho^k / 2), n >= 3.
double ar1_variance_factor(std::size_t n, double rho);

// The trend test's S with its variance times ar1_variance_factor(n, bias_corrected_ar1(x)).
PrewhitenedTrend ar1_corrected_trend(std::span<const double> x, const KendallCounts& trend);

// The trend test of a persistent series: a trend only where both BCPW and the AR(1)-corrected
// test find one, with the same bias-corrected rho; its p is the larger of theirs and its
// statistic that test's z. Rejecting only where both reject keeps the level of the stricter
// of the two, and each misses trends the other finds less often than pre-whitening with the
// raw r1 does (bench/README.md). `trend` is kendall_trend_counts(x).
PrewhitenedTrend persistent_trend(std::span<const double> x, const KendallCounts& trend);

}  // namespace methods
