// SPDX-License-Identifier: MIT
// Kendall's S by Knight's algorithm: the pairs ordered by x (then y), the
// discordant pairs counted as the inversions a merge sort of y removes
// (stats/inversions.h).
#include "methods/kendall_counts.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "methods/erfc.h"
#include "methods/value_order.h"
#include "stats/inversions.h"

namespace methods {

namespace {

// Pairs within runs of equal values of the sorted v, and the sum of
// t(t - 1)(2t + 5) over those runs.
struct Ties {
  std::int64_t pairs = 0;
  Wide term = 0;
};

Ties ties_of_sorted(const std::vector<double>& v) {
  Ties ties;
  for (std::size_t begin = 0; begin < v.size();) {
    std::size_t end = begin + 1;
    while (end < v.size() && v[end] == v[begin]) ++end;
    const auto t = static_cast<std::int64_t>(end - begin);
    ties.pairs += t * (t - 1) / 2;
    const Wide w = t;
    ties.term += w * (w - 1) * (2 * w + 5);
    begin = end;
  }
  return ties;
}

KendallCounts counts_from(std::int64_t n, std::int64_t tied_x, std::int64_t tied_xy,
                          std::vector<double>& y_in_x_order, const Spread& spread = {}) {
  KendallCounts c;
  c.n = n;
  c.tied_x = tied_x;
  const std::int64_t discordant = sorting::sort_counting_inversions(y_in_x_order, spread);
  const Ties y = ties_of_sorted(y_in_x_order);
  c.tied_y = y.pairs;
  c.tie_term_y = y.term;
  const std::int64_t pairs = n * (n - 1) / 2;
  const std::int64_t concordant = pairs - tied_x - y.pairs + tied_xy - discordant;
  c.s = concordant - discordant;
  return c;
}

}  // namespace

KendallCounts kendall_counts(std::span<const double> x, std::span<const double> y) {
  const std::size_t n = std::min(x.size(), y.size());
  // By x, equal x by y: ordered by y, then stably by x.
  std::vector<std::uint32_t> order = ascending_order(y.first(n));
  order_by_key(x.first(n), order);
  std::int64_t tied_x = 0;
  std::int64_t tied_xy = 0;
  for (std::size_t begin = 0; begin < n;) {
    std::size_t end = begin + 1;
    while (end < n && x[order[end]] == x[order[begin]]) ++end;
    const auto t = static_cast<std::int64_t>(end - begin);
    tied_x += t * (t - 1) / 2;
    for (std::size_t b = begin; b < end;) {
      std::size_t e = b + 1;
      while (e < end && y[order[e]] == y[order[b]]) ++e;
      const auto u = static_cast<std::int64_t>(e - b);
      tied_xy += u * (u - 1) / 2;
      b = e;
    }
    begin = end;
  }
  std::vector<double> v(n);
  for (std::size_t k = 0; k < n; ++k) v[k] = y[order[k]];
  return counts_from(static_cast<std::int64_t>(n), tied_x, tied_xy, v);
}

KendallCounts kendall_trend_counts(std::span<const double> y) {
  return kendall_trend_counts(std::vector<double>(y.begin(), y.end()));
}

KendallCounts kendall_trend_counts(std::vector<double>&& y, const Spread& spread) {
  std::vector<double> v = std::move(y);
  return counts_from(static_cast<std::int64_t>(v.size()), 0, 0, v, spread);
}

std::optional<double> tau_b(const KendallCounts& c) {
  const std::int64_t pairs = c.n * (c.n - 1) / 2;
  const double a = static_cast<double>(pairs - c.tied_x);
  const double b = static_cast<double>(pairs - c.tied_y);
  if (!(a > 0.0) || !(b > 0.0)) return std::nullopt;
  return static_cast<double>(c.s) / std::sqrt(a * b);
}

double mann_kendall_variance(const KendallCounts& c) {
  const Wide n = c.n;
  return static_cast<double>(n * (n - 1) * (2 * n + 5) - c.tie_term_y) / 18.0;
}

std::optional<double> continuity_corrected_z(std::int64_t s, double variance) {
  if (s == 0) return 0.0;
  if (!(variance > 0.0)) return std::nullopt;
  const double sd = std::sqrt(variance);
  const double sd_s = static_cast<double>(s);
  return s > 0 ? (sd_s - 1.0) / sd : (sd_s + 1.0) / sd;
}

double two_sided_normal_p(double z) {
  return erfc_faithful(std::fabs(z) / std::sqrt(2.0));
}

}  // namespace methods
