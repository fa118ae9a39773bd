// SPDX-License-Identifier: MIT
// Whether a series looks like long memory rather than an AR(1): the Hurst
// coefficient H of fractional Gaussian noise (autocorrelation
// ((k+1)^2H - 2 k^2H + (k-1)^2H) / 2; B. B. Mandelbrot and J. W. Van Ness,
// SIAM Review 10, 1968) and the AR(1) correlation, each fitted by maximum
// likelihood to the series' normal scores with a line taken out (as K. H.
// Hamed fits H, "Trend detection in hydrologic data: the Mann-Kendall trend
// test under the scaling hypothesis", Journal of Hydrology 349, 2008,
// 350-363), the Gaussian likelihood by the Durbin-Levinson recursion
// (J. Durbin, Rev. Int. Stat. Inst. 28, 1960). The two models have one
// correlation parameter each, so their maximum likelihoods compare directly.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace methods {

// The likelihoods are fitted for series of this many values at most (n^2 work per trial).
inline constexpr std::size_t kMostLongMemoryValues = 2000;

struct LongMemoryFit {
  double hurst = 0.5;        // fGn's H, within [0.5, 0.98]
  double ar1 = 0.0;          // the AR(1) correlation, within [-0.98, 0.98]
  double log_ratio = 0.0;    // the fGn's maximum log-likelihood minus the AR(1)'s
  bool long_memory = false;  // H >= kLongMemoryHurst and the fGn fits better
};

// H from this on, with the fGn's likelihood above the AR(1)'s, counts as long memory.
inline constexpr double kLongMemoryHurst = 0.6;

// The profile log-likelihood of z (mean 0) under unit-variance autocorrelations r(0..n-1),
// its variance at its maximum: -(n/2) log(sum e_t^2 / v_t / n) - (1/2) sum log v_t.
double profile_log_likelihood(std::span<const double> z, std::span<const double> r);

// fGn's autocorrelation at lags 0..n-1.
void fgn_correlations(double hurst, std::span<double> r);

// The fit; none with fewer than 10 values or more than kMostLongMemoryValues, or when the
// scores have no spread about their line.
std::optional<LongMemoryFit> long_memory_fit(std::span<const double> x);

}  // namespace methods
