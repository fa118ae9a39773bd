// SPDX-License-Identifier: MIT
// Pre-whitened and AR(1)-corrected trend tests, with positions t = 1..n.
#include "methods/prewhitening.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "methods/kendall_counts.h"
#include "methods/pettitt.h"
#include "stats/workspace.h"

namespace methods {

namespace {

// The test from S and its variance.
NormalTest normal_test(std::int64_t s, double variance) {
  const std::optional<double> z = continuity_corrected_z(s, variance);
  if (!z) return {std::nullopt, std::nullopt, "the variance of S is not positive"};
  return {*z, two_sided_normal_p(*z), {}};
}

// The residuals of v on a line in t = first..first+size-1, by least squares.
std::vector<double> off_line(std::span<const double> v, double first) {
  const auto m = static_cast<double>(v.size());
  const double t_mean = first + (m - 1.0) / 2.0;
  double v_mean = 0.0;
  for (const double value : v) v_mean += value;
  v_mean /= m;
  double stt = 0.0, stv = 0.0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double dt = first + static_cast<double>(i) - t_mean;
    stt += dt * dt;
    stv += dt * (v[i] - v_mean);
  }
  const double b = stt > 0.0 ? stv / stt : 0.0;
  std::vector<double> residual(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    residual[i] = v[i] - v_mean - b * (first + static_cast<double>(i) - t_mean);
  }
  return residual;
}

// The Mann-Kendall test of the pre-whitened series.
NormalTest prewhitened_mann_kendall(std::span<const double> x, double r) {
  // The pre-whitened values are sorted in place: no copy of them is made.
  const KendallCounts counts = kendall_trend_counts(prewhitened(x, r), Spread());
  return normal_test(counts.s, mann_kendall_variance(counts));
}

// Why there is no bias-corrected rho.
NormalTest without_ar1(std::size_t n) {
  return {std::nullopt, std::nullopt,
          n < 6 ? std::string_view("fewer than 6 values") : "the AR(1) fit is singular"};
}

// The normal quantiles of k / (2 (n + 1)), k = 2..2n (k twice a mid-rank),
// that the normal scores of n values take, each computed on first use and
// kept by the calling thread for the few lengths it met last: a batch of
// series of one length computes each quantile once, with the same bits.
class ScoreQuantiles final : public work::Kept {
 public:
  // Longer series are scored without the table (most of their quantiles are
  // needed once).
  static constexpr std::size_t kMostValues = 4096;
  static constexpr std::size_t kLengths = 4;

  // The table of n values (n <= kMostValues), indexed by k; NaN where not yet computed.
  std::vector<double>& of(std::size_t n) {
    Table* oldest = nullptr;
    for (Table& table : tables_) {
      if (table.n == n) {
        table.used = ++clock_;
        return table.quantiles;
      }
      if (oldest == nullptr || table.used < oldest->used) oldest = &table;
    }
    Table fresh{n, std::vector<double>(2 * n + 1, std::numeric_limits<double>::quiet_NaN()),
                ++clock_};
    if (tables_.size() < kLengths) {
      tables_.push_back(std::move(fresh));
      return tables_.back().quantiles;
    }
    *oldest = std::move(fresh);
    return oldest->quantiles;
  }

 private:
  struct Table {
    std::size_t n = 0;
    std::vector<double> quantiles;
    std::uint64_t used = 0;
  };
  std::vector<Table> tables_;
  std::uint64_t clock_ = 0;
};

}  // namespace

double normal_quantile(double p) {
  // A start within 4.5e-4 (Abramowitz and Stegun 26.2.23, in t = sqrt(-2 ln q)), then
  // Halley's steps on e = Phi(x) - p, which converge cubically.
  const double q = std::min(p, 1.0 - p);
  const double t = std::sqrt(-2.0 * std::log(q));
  double x = t - (2.515517 + 0.802853 * t + 0.010328 * t * t) /
                     (1.0 + 1.432788 * t + 0.189269 * t * t + 0.001308 * t * t * t);
  if (p < 0.5) x = -x;
  for (int step = 0; step < 8; ++step) {
    const double e = 0.5 * std::erfc(-x / std::numbers::sqrt2) - p;
    const double u = e * std::sqrt(2.0 * std::numbers::pi) * std::exp(x * x / 2.0);
    const double next = x - u / (1.0 + x * u / 2.0);
    if (next == x) break;
    x = next;
  }
  return x;
}

std::vector<double> normal_scores(std::span<const double> x) {
  return normal_scores_of_ranks(twice_mid_ranks(x));
}

std::vector<double> normal_scores_of_ranks(std::span<const std::int32_t> twice) {
  const std::size_t n = twice.size();
  const double positions = 2.0 * (static_cast<double>(n) + 1.0);
  std::vector<double> scores(n);
  const auto quantile = [positions](std::int32_t k) {
    return normal_quantile(static_cast<double>(k) / positions);
  };
  if (n > ScoreQuantiles::kMostValues) {
    for (std::size_t t = 0; t < n; ++t) scores[t] = quantile(twice[t]);
    return scores;
  }
  std::vector<double>& known = work::thread_kept<ScoreQuantiles>().of(n);
  for (std::size_t t = 0; t < n; ++t) {
    double& q = known[static_cast<std::size_t>(twice[t])];
    if (std::isnan(q)) q = quantile(twice[t]);
    scores[t] = q;
  }
  return scores;
}

double lag1_correlation(std::span<const double> x) {
  const std::size_t n = x.size();
  if (n < 2) return 0.0;
  double mean = 0.0;
  for (const double v : x) mean += v;
  mean /= static_cast<double>(n);
  double lagged = 0.0, squares = 0.0;
  for (std::size_t t = 0; t < n; ++t) {
    squares += (x[t] - mean) * (x[t] - mean);
    if (t + 1 < n) lagged += (x[t] - mean) * (x[t + 1] - mean);
  }
  return squares > 0.0 ? lagged / squares : 0.0;
}

// By Frisch and Waugh's theorem the rho of the joint fit is the slope of x_t
// on x_(t-1) once a line in t is taken out of both.
std::optional<double> bias_corrected_ar1(std::span<const double> x, double lowest) {
  const std::size_t n = x.size();
  if (n < 6) return std::nullopt;
  const std::vector<double> now = off_line(x.subspan(1), 2.0);
  const std::vector<double> before = off_line(x.first(n - 1), 2.0);
  double cross = 0.0, squares = 0.0;
  for (std::size_t i = 0; i < now.size(); ++i) {
    cross += now[i] * before[i];
    squares += before[i] * before[i];
  }
  if (!(squares > 0.0)) return std::nullopt;
  const double m = static_cast<double>(n);
  const double corrected = (m * (cross / squares) + 2.0) / (m - 4.0);
  return std::clamp(corrected, lowest, kLargestAr1);
}

std::vector<double> prewhitened(std::span<const double> x, double r) {
  std::vector<double> y(x.size() < 2 ? 0 : x.size() - 1);
  for (std::size_t t = 1; t < x.size(); ++t) y[t - 1] = x[t] - r * x[t - 1];
  return y;
}

PrewhitenedTrend prewhitened_trend(std::span<const double> x) {
  if (x.size() < 4) return {{std::nullopt, std::nullopt, "fewer than 4 values"}, std::nullopt};
  const double r = lag1_correlation(x);
  return {prewhitened_mann_kendall(x, r), r};
}

PrewhitenedTrend bias_corrected_prewhitened_trend(std::span<const double> x) {
  const std::optional<double> rho = bias_corrected_ar1(x);
  if (!rho) return {without_ar1(x.size()), std::nullopt};
  return {prewhitened_mann_kendall(x, *rho), rho};
}

double ar1_variance_factor(std::size_t n, double rho) {
  const double m = static_cast<double>(n);
  double sum = 0.0;
  double power = 1.0;
  for (std::size_t k = 1; k < n; ++k) {
    power *= rho;
    if (power == 0.0) break;  // every later lag adds nothing
    const double a = m - static_cast<double>(k);
    sum += a * (a - 1.0) * (a - 2.0) * (6.0 / std::numbers::pi) * std::asin(power / 2.0);
  }
  return 1.0 + 2.0 / (m * (m - 1.0) * (m - 2.0)) * sum;
}

PrewhitenedTrend ar1_corrected_trend(std::span<const double> x, const KendallCounts& trend) {
  const std::optional<double> rho = bias_corrected_ar1(x);
  if (!rho) return {without_ar1(x.size()), std::nullopt};
  return {normal_test(trend.s, mann_kendall_variance(trend) * ar1_variance_factor(x.size(), *rho)),
          rho};
}

PrewhitenedTrend persistent_trend(std::span<const double> x, const KendallCounts& trend) {
  const std::optional<double> rho = bias_corrected_ar1(x);
  if (!rho) return {without_ar1(x.size()), std::nullopt};
  const NormalTest whitened = prewhitened_mann_kendall(x, *rho);
  const NormalTest corrected =
      normal_test(trend.s, mann_kendall_variance(trend) * ar1_variance_factor(x.size(), *rho));
  if (!whitened.p) return {whitened, rho};
  if (!corrected.p) return {corrected, rho};
  return {*whitened.p >= *corrected.p ? whitened : corrected, rho};
}

}  // namespace methods
