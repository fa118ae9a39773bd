// SPDX-License-Identifier: MIT
// Hamed and Rao's variance correction and trend-free pre-whitening, with
// positions t = 1..n as the trend test uses them.
#include "methods/corrected_trend.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "methods/autocorrelation.h"
#include "methods/kendall_counts.h"
#include "methods/pettitt.h"

namespace methods {

namespace {

// The test from S and its variance.
NormalTest normal_test(std::int64_t s, double variance, std::string_view missing) {
  const std::optional<double> z = continuity_corrected_z(s, variance);
  if (!z) return {std::nullopt, std::nullopt, missing};
  return {*z, two_sided_normal_p(*z), {}};
}

}  // namespace

double hamed_rao_factor(std::span<const double> values, double slope, const Spread& spread) {
  const std::size_t n = values.size();
  std::vector<double> centred(n);
  {
    std::vector<double> residual(n);
    for (std::size_t t = 0; t < n; ++t) {
      residual[t] = values[t] - slope * static_cast<double>(t + 1);
    }
    // Twice the mid-ranks minus (n + 1): twice the centred ranks, exact.
    const std::vector<std::int32_t> twice = twice_mid_ranks(residual);
    for (std::size_t t = 0; t < n; ++t) {
      centred[t] = static_cast<double>(twice[t] - static_cast<std::int32_t>(n + 1)) * 0.5;
    }
  }  // the residuals and ranks go before the transform's arrays come
  const std::vector<double> c = lag_sums(std::move(centred), spread);
  // Equal ranks throughout (a straight line) show no serial correlation.
  if (!(c[0] > 0.0)) return 1.0;
  const double threshold = kNormal975 / std::sqrt(static_cast<double>(n));
  const double m = static_cast<double>(n);
  double sum = 0.0;
  for (std::size_t k = 1; k < n; ++k) {
    const double rho = c[k] / c[0];
    if (!(std::fabs(rho) > threshold)) continue;
    const double a = m - static_cast<double>(k);
    sum += a * (a - 1.0) * (a - 2.0) * rho;
  }
  return 1.0 + 2.0 / (m * (m - 1.0) * (m - 2.0)) * sum;
}

NormalTest hamed_rao_trend(std::span<const double> values, double slope) {
  return hamed_rao_trend(values, slope, kendall_trend_counts(values));
}

NormalTest hamed_rao_trend(std::span<const double> values, double slope, const KendallCounts& trend,
                           const Spread& spread) {
  if (values.size() < 3) return {std::nullopt, std::nullopt, "fewer than 3 values"};
  if (!std::isfinite(slope)) return {std::nullopt, std::nullopt, "no Sen slope"};
  const double factor = hamed_rao_factor(values, slope, spread);
  if (!(factor > 0.0)) {
    return {std::nullopt, std::nullopt, "the variance correction factor is not positive"};
  }
  return normal_test(trend.s, mann_kendall_variance(trend) * factor,
                     "the variance of S is not positive");
}

double detrended_lag1(std::span<const double> x) {
  const std::size_t n = x.size();
  double mean = 0.0;
  for (const double v : x) mean += v;
  mean /= static_cast<double>(n);
  double lagged = 0.0;
  for (std::size_t t = 0; t + 1 < n; ++t) lagged += (x[t] - mean) * (x[t + 1] - mean);
  double squares = 0.0;
  for (const double v : x) squares += (v - mean) * (v - mean);
  const double denominator = squares / static_cast<double>(n);
  if (!(denominator > 0.0)) return 0.0;
  return lagged / static_cast<double>(n - 1) / denominator;
}

NormalTest trend_free_prewhitened_trend(std::span<const double> values, double slope,
                                        const Spread& spread) {
  const std::size_t n = values.size();
  if (n < 4) return {std::nullopt, std::nullopt, "fewer than 4 values"};
  if (!std::isfinite(slope)) return {std::nullopt, std::nullopt, "no Sen slope"};
  std::vector<double> y(n - 1);
  {
    std::vector<double> detrended(n);
    for (std::size_t t = 0; t < n; ++t) {
      detrended[t] = values[t] - slope * static_cast<double>(t + 1);
    }
    const double r1 = detrended_lag1(detrended);
    for (std::size_t t = 1; t < n; ++t) {
      y[t - 1] = detrended[t] - r1 * detrended[t - 1] + slope * static_cast<double>(t + 1);
    }
  }
  const KendallCounts counts = kendall_trend_counts(std::move(y), spread);
  return normal_test(counts.s, mann_kendall_variance(counts), "the variance of S is not positive");
}

}  // namespace methods
