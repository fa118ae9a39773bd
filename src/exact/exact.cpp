// SPDX-License-Identifier: MIT
// The four exact p-values: the scores formed by the tests' own routines,
// handed to the distribution that fits them, within the size bounds.
#include "exact/exact.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "exact/counting.h"
#include "exact/kendall_inversions.h"
#include "exact/kendall_tables.h"
#include "exact/score_sum.h"
#include "stats/randomness.h"
#include "stats/workspace.h"

namespace exact {

namespace {

// Beyond this many values no bound is met; checked first, so that no product
// of sizes below can overflow.
constexpr std::int64_t kMaxValues = 1 << 14;

// The sizes up to which the tests leave the probability to the exact
// distribution: always computed, whatever the bounds.
constexpr std::int32_t kSmallPairs = 10;
constexpr std::int64_t kSmallSubSeries = 10;

bool any_nan(const float x[], std::size_t n) {
  return std::any_of(x, x + n, [](float v) { return std::isnan(v); });
}

// Twice the mid-ranks RankX gives: integers; `tied` tells whether two are equal.
std::vector<std::int64_t> twice_ranks(const float values[], std::int32_t n, bool* tied = nullptr) {
  const std::size_t count = static_cast<std::size_t>(n);
  std::vector<float> rank(count);
  std::int32_t ties = 0;
  RankX(values, n, ties, rank.data());
  if (tied != nullptr) *tied = ties != 0;
  std::vector<std::int64_t> twice(count);
  for (std::size_t k = 0; k < count; ++k) {
    twice[k] = static_cast<std::int64_t>(2.0 * static_cast<double>(rank[k]));
  }
  return twice;
}

// Sizes of the tie groups in ascending order of value (no NaNs): the runs of
// equal values once sorted (-0 equals +0), the groups RankX gives mid-ranks.
std::vector<std::int32_t> tie_groups(const float values[], std::int32_t n) {
  std::vector<float> sorted(values, values + n);
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::int32_t> sizes;
  std::size_t start = 0;
  for (std::size_t k = 1; k <= sorted.size(); ++k) {
    if (k == sorted.size() || sorted[k] != sorted[start]) {
      sizes.push_back(static_cast<std::int32_t>(k - start));
      start = k;
    }
  }
  return sizes;
}

template <class Count>
double inversions_p(std::span<const std::int32_t> groups, std::int64_t s) {
  return p_value(kendall_inversions_tail<Count>(groups, s));
}

template <class Count>
double tables_p(const TieLayout& layout, std::int64_t s) {
  return p_value(kendall_tables_tail<Count>(layout, s));
}

// Whether the score sums of m of the scores stay within their bound.
bool score_sum_within(const std::vector<std::int64_t>& scores, std::int32_t m) {
  return score_sum_work(scores, m, kScoreSumMaxWork) <= kScoreSumMaxWork;
}

// score_sum_within for the squared twice-ranks 4, 16, ..., 4N^2 of N values
// without ties, which depends on N and m alone: kept by each thread for the
// sizes it met last, so that a batch of series of one length counts it once.
class UntiedSquaresWithin final : public work::Kept {
 public:
  bool operator()(const std::vector<std::int64_t>& scores, std::int32_t m) {
    const std::size_t n = scores.size();
    for (const Entry& e : entries_) {
      if (e.n == n && e.m == m) return e.within;
    }
    const bool within = score_sum_within(scores, m);
    if (entries_.size() >= kEntries) entries_.erase(entries_.begin());
    entries_.push_back({n, m, within});
    return within;
  }

 private:
  static constexpr std::size_t kEntries = 8;
  struct Entry {
    std::size_t n = 0;
    std::int32_t m = 0;
    bool within = false;
  };
  std::vector<Entry> entries_;
};

// `untied_squares`: the scores are the squared twice-ranks of values without ties.
std::optional<double> score_sum_p(const std::vector<std::int64_t>& scores, std::int32_t n1,
                                  bool untied_squares = false) {
  const std::int64_t n = static_cast<std::int64_t>(scores.size());
  // The smaller side: its own sum is as far from its own expectation.
  const bool first_side = n1 <= n - n1;
  const std::int32_t m = first_side ? n1 : static_cast<std::int32_t>(n - n1);
  std::int64_t observed = 0;
  const std::size_t from = first_side ? 0 : static_cast<std::size_t>(n1);
  for (std::size_t k = from; k < from + static_cast<std::size_t>(m); ++k) observed += scores[k];
  const bool small = n1 <= kSmallSubSeries && n - n1 <= kSmallSubSeries;
  if (!small && !(untied_squares ? work::thread_kept<UntiedSquaresWithin>()(scores, m)
                                 : score_sum_within(scores, m))) {
    return std::nullopt;
  }
  if (score_sum_fits_64(n, m)) return p_value(score_sum_tail<std::uint64_t>(scores, m, observed));
  return p_value(score_sum_tail<double>(scores, m, observed));
}

// What Kendall's exact value is made of: S exactly as the test counts it
// (pairs ordered by x, then SKendall) and the tie groups of both samples.
struct KendallScores {
  std::int32_t n = 0;
  std::int64_t s = 0;
  std::vector<std::int32_t> first, second;
};

// nullopt when a value is not a number. n >= 2.
// S of the pairs, with the samples' tie groups given (no NaNs).
KendallScores kendall_scores(const float x[], std::int32_t n, const float y[],
                             std::vector<std::int32_t> first, std::vector<std::int32_t> second) {
  const std::size_t count = static_cast<std::size_t>(n);
  KendallScores k;
  k.n = n;
  std::vector<float> u(count), v(count);
  OrdKendall(x, n, y, u.data(), v.data());
  SKendall(u.data(), n, v.data(), k.s);
  k.first = std::move(first);
  k.second = std::move(second);
  return k;
}

std::optional<KendallScores> kendall_scores(const float x[], std::int32_t n, const float y[]) {
  const std::size_t count = static_cast<std::size_t>(n);
  if (any_nan(x, count) || any_nan(y, count)) return std::nullopt;
  return kendall_scores(x, n, y, tie_groups(x, n), tie_groups(y, n));
}

// The tie groups of a series (no NaNs, n >= 2) and of it without its first
// or its last value, from one sort: the value left out leaves its group one
// smaller, or gone.
struct SeriesGroups {
  std::vector<std::int32_t> all, without_first, without_last;
};

SeriesGroups series_tie_groups(const float x[], std::int32_t n) {
  std::vector<float> sorted(x, x + n);
  std::sort(sorted.begin(), sorted.end());
  std::vector<float> distinct;
  SeriesGroups g;
  std::size_t start = 0;
  for (std::size_t k = 1; k <= sorted.size(); ++k) {
    if (k == sorted.size() || sorted[k] != sorted[start]) {
      distinct.push_back(sorted[start]);
      g.all.push_back(static_cast<std::int32_t>(k - start));
      start = k;
    }
  }
  const auto without = [&](float left_out) {
    std::vector<std::int32_t> sizes = g.all;
    const auto at = static_cast<std::size_t>(
        std::lower_bound(distinct.begin(), distinct.end(), left_out) - distinct.begin());
    if (--sizes[at] == 0) sizes.erase(sizes.begin() + static_cast<std::ptrdiff_t>(at));
    return sizes;
  };
  g.without_first = without(x[0]);
  g.without_last = without(x[n - 1]);
  return g;
}

bool tie_free(const std::vector<std::int32_t>& groups, std::int32_t n) {
  return groups.size() == static_cast<std::size_t>(n);
}

std::optional<double> kendall_p(const KendallScores& k) {
  const bool first_free = tie_free(k.first, k.n);
  if (first_free || tie_free(k.second, k.n)) {
    if (k.n > kInversionsMaxPairs) return std::nullopt;
    const std::vector<std::int32_t>& tied = first_free ? k.second : k.first;
    if (kendall_inversions_fit_64(tied)) return inversions_p<std::uint64_t>(tied, k.s);
    return inversions_p<double>(tied, k.s);
  }

  // Both tied: the cheaper orientation (S is the same with the samples swapped).
  TieLayout layout{k.first, k.second};
  const TieLayout swapped{k.second, k.first};
  const bool small = k.n <= kSmallPairs;
  // Beyond the bound either way round, told from the sizes before the
  // costs (which take a convolution of the tie groups) are counted.
  if (!small && kendall_tables_least_cells(layout) > kTablesMaxCells &&
      kendall_tables_least_cells(swapped) > kTablesMaxCells) {
    return std::nullopt;
  }
  TableCost cost = kendall_tables_cost(layout);
  const TableCost swapped_cost = kendall_tables_cost(swapped);
  if (swapped_cost.work < cost.work) {
    layout = swapped;
    cost = swapped_cost;
  }
  if (!small && !(cost.work <= kTablesMaxWork && cost.cells <= kTablesMaxCells)) {
    return std::nullopt;
  }
  if (multinomial_within(layout.groups, ~std::uint64_t{0})) {
    return tables_p<std::uint64_t>(layout, k.s);
  }
  if (!std::isfinite(multinomial_double(layout.groups))) return std::nullopt;
  return tables_p<double>(layout, k.s);
}

}  // namespace

std::optional<double> kendall_exact_p(const float x[], std::int32_t n, const float y[]) {
  if (n <= 1) return 1.0;
  if (n > kMaxValues) return std::nullopt;
  const std::optional<KendallScores> k = kendall_scores(x, n, y);
  if (!k) return std::nullopt;
  return kendall_p(*k);
}

std::optional<double> rank_sum_exact_p(const float first[], std::int32_t n1, const float second[],
                                       std::int32_t n2) {
  const std::int64_t total = static_cast<std::int64_t>(n1) + n2;
  if (n1 < 0 || n2 < 0 || total > kMaxValues) return std::nullopt;
  if (n1 == 0 || n2 == 0) return 1.0;
  std::vector<float> pooled(first, first + n1);
  pooled.insert(pooled.end(), second, second + n2);
  if (any_nan(pooled.data(), pooled.size())) return std::nullopt;
  bool tied = false;
  const std::vector<std::int64_t> twice =
      twice_ranks(pooled.data(), static_cast<std::int32_t>(total), &tied);
  if (tied) return score_sum_p(twice, n1);

  // Without ties the rank sum is the Mann-Whitney count U = S - n1 (n1 + 1) / 2 of pairs
  // (first, second) with the first ranked above, and U is distributed as the inversions of an
  // arrangement of n1 and n2 alike values: the Kendall distribution of the two groups, with
  // Kendall's S = n1 n2 - 2U and |S - E| = |S_Kendall| / 2.
  if (total > kInversionsMaxPairs) return std::nullopt;
  std::int64_t twice_s = 0;
  for (std::size_t k = 0; k < static_cast<std::size_t>(n1); ++k) twice_s += twice[k];
  const std::int64_t twice_u = twice_s - static_cast<std::int64_t>(n1) * (n1 + 1);
  const std::int64_t s = static_cast<std::int64_t>(n1) * n2 - twice_u;
  const std::int32_t sides[] = {n1, n2};
  if (kendall_inversions_fit_64(sides)) return inversions_p<std::uint64_t>(sides, s);
  return inversions_p<double>(sides, s);
}

std::optional<double> squared_ranks_exact_p(const float first[], std::int32_t n1,
                                            const float second[], std::int32_t n2) {
  const std::int64_t total = static_cast<std::int64_t>(n1) + n2;
  if (n1 < 0 || n2 < 0 || total > kMaxValues) return std::nullopt;
  if (n1 == 0 || n2 == 0) return 1.0;
  std::vector<float> deviation(static_cast<std::size_t>(total));
  TVarDeviations(first, n1, second, n2, deviation.data());
  if (any_nan(deviation.data(), deviation.size())) return std::nullopt;
  bool tied = false;
  std::vector<std::int64_t> scores =
      twice_ranks(deviation.data(), static_cast<std::int32_t>(total), &tied);
  for (std::int64_t& a : scores) a *= a;  // four times the squared mid-rank
  return score_sum_p(scores, n1, !tied);
}

}  // namespace exact

ExactPValues exact_p_values(const float x[], std::int32_t n, std::int32_t n1) {
  return exact_p_values(x, n, n1, ExactCounted{});
}

ExactPValues exact_p_values(const float x[], std::int32_t n, std::int32_t n1,
                            const ExactCounted& counted) {
  ExactPValues p;
  if (n < 0) n = 0;
  n1 = std::clamp(n1, 0, n);
  std::vector<float> time_index(static_cast<std::size_t>(n));
  for (std::size_t k = 0; k < time_index.size(); ++k) time_index[k] = static_cast<float>(k + 1);
  const auto ones = [](std::int32_t count) {
    return std::vector<std::int32_t>(static_cast<std::size_t>(count), 1);
  };
  if (n >= 3 && n <= exact::kInversionsMaxPairs) {
    // A NaN anywhere is in the trend's values and in one of the lag-1 test's samples.
    std::optional<exact::KendallScores> lag, trend;
    if (!exact::any_nan(x, static_cast<std::size_t>(n))) {
      exact::SeriesGroups groups;
      if (counted.tied && !*counted.tied) {
        groups = {ones(n), ones(n - 1), ones(n - 1)};
      } else {
        groups = exact::series_tie_groups(x, n);
      }
      if (counted.autocorrelation) {
        lag = exact::kendall_scores(x, n - 1, x + 1, std::move(groups.without_last),
                                    std::move(groups.without_first));
      }
      // The time order is free of ties.
      if (counted.trend_s) {
        trend = exact::KendallScores{n, *counted.trend_s, ones(n), std::move(groups.all)};
      } else {
        trend = exact::kendall_scores(time_index.data(), n, x, ones(n), std::move(groups.all));
      }
    }
    // A series without ties whose counts go in double: the trend's
    // distribution extends the lag-1 test's, computed once for both (the
    // lag-1 test's samples are then the series less a value, without ties).
    if (trend && exact::tie_free(trend->second, n) &&
        !exact::kendall_inversions_fit_64(ones(n - 1))) {
      const exact::UntiedSeriesTails tails =
          exact::untied_series_tails(n, lag ? lag->s : 0, trend->s);
      if (lag) p.autocorrelation = exact::p_value(tails.lag);
      p.trend = exact::p_value(tails.trend);
    } else {
      if (lag) p.autocorrelation = exact::kendall_p(*lag);
      if (trend) p.trend = exact::kendall_p(*trend);
    }
  } else {
    if (counted.autocorrelation) {
      p.autocorrelation = exact::kendall_exact_p(x, n - 1, n > 0 ? x + 1 : x);
    }
    // Against the time order, free of ties, no series beyond the bound has an exact value.
    if (n <= exact::kInversionsMaxPairs) p.trend = exact::kendall_exact_p(time_index.data(), n, x);
  }
  p.mean = exact::rank_sum_exact_p(x, n1, x + n1, n - n1);
  p.variance = exact::squared_ranks_exact_p(x, n1, x + n1, n - n1);
  return p;
}
