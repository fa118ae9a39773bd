// SPDX-License-Identifier: MIT
// The trend test under serial correlation, two remedies: the variance of
// Kendall's S corrected by the autocorrelation of the detrended ranks
// (K. H. Hamed and A. R. Rao, "A modified Mann-Kendall trend test for
// autocorrelated data", Journal of Hydrology 204, 1998, 182-196), and
// trend-free pre-whitening (S. Yue, P. Pilon, B. Phinney and G. Cavadias,
// "The influence of autocorrelation on the ability to detect trend in
// hydrological series", Hydrological Processes 16, 2002, 1807-1829).
//
// `slope` is Sen's slope on positions (the median of (x_j - x_i) / (j - i),
// i < j), which the caller computes once for both.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "methods/kendall_counts.h"
#include "parallel/spread.h"

namespace methods {

// A normal score and its two-sided p, or why there is none.
struct NormalTest {
  std::optional<double> statistic;  // z
  std::optional<double> p;          // erfc(|z| / sqrt 2)
  std::string_view missing;         // why there is no value; empty when there is one
};

// 1.959963984540054, the 97.5 % point of the standard normal distribution.
inline constexpr double kNormal975 = 1.959963984540054;

// Hamed and Rao's correction factor 1 + 2/(n(n-1)(n-2)) sum (n-k)(n-k-1)(n-k-2) rho(k) over
// the lags whose rank autocorrelation of x_t - slope t exceeds 1.96/sqrt(n); n >= 3. The
// lag sums' loops run through `spread`.
double hamed_rao_factor(std::span<const double> values, double slope, const Spread& spread = {});

// The trend test's S with its tie-corrected variance times Hamed and Rao's factor.
NormalTest hamed_rao_trend(std::span<const double> values, double slope);
// The same, given the trend test's counts of the values (kendall_trend_counts(values)).
NormalTest hamed_rao_trend(std::span<const double> values, double slope, const KendallCounts& trend,
                           const Spread& spread = {});

// The lag-1 serial correlation r1 of the detrended series X' (0 when its variance is 0).
double detrended_lag1(std::span<const double> detrended);

// The Mann-Kendall test of the pre-whitened series Y_t = X'_t - r1 X'_(t-1) + slope t.
// Its Kendall count's merges run through `spread`.
NormalTest trend_free_prewhitened_trend(std::span<const double> values, double slope,
                                        const Spread& spread = {});

}  // namespace methods
