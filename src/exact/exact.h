// SPDX-License-Identifier: MIT
// Exact two-sided permutation p-values of the four randomness tests,
// conditional on the ties present: the scores stay as the tests form them and
// every assignment of them is equally likely.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

struct ExactPValues {
  std::optional<double> autocorrelation, trend, mean, variance;
  // The four in the tests' order: autocorrelation, trend, mean, variance.
  std::array<std::optional<double>, 4> by_test() const {
    return {autocorrelation, trend, mean, variance};
  }
};

// Exact two-sided permutation p-values of the four tests for the series x[0..n) split after
// n1 (0 <= n1 <= n); nullopt for a test beyond the documented size bounds.
ExactPValues exact_p_values(const float x[], std::int32_t n, std::int32_t n1);

// What the caller has already counted on the same series, so that it is not
// counted again, and which p it does not want.
struct ExactCounted {
  // Kendall's S of the values against their positions and whether two values are equal, as
  // the trend test counted them on every value (none when it did not).
  std::optional<std::int64_t> trend_s;
  std::optional<bool> tied;
  // False: the lag-1 test's p is left out (the caller has one of its own).
  bool autocorrelation = true;
};

// The same p-values from what was counted; every one computed has the same bits as above.
ExactPValues exact_p_values(const float x[], std::int32_t n, std::int32_t n1,
                            const ExactCounted& counted);

namespace exact {

// The size bounds. An exact value is computed when the work its algorithm
// does, counted from the sizes and ties alone (never timed, so the same
// series always gets the same answer), stays within the bound; the cases the
// tests leave to the exact distribution (at most 10 pairs, sub-series of at
// most 10 values) always are. On the machine of the benchmarks a value at a
// bound costs about 6 ms (Kendall), 4 ms (tie tables), 0.5-1.5 ms (score sums):
// the score sums, whose cost grows fastest with N, are held lower, so that a
// batch of 10^5 series of 80 values with the exact values on stays near 2 s
// on all cores.
//
// Kendall's S with a sample free of ties (and the rank sum without ties):
// at most this many pairs (values).
inline constexpr std::int32_t kInversionsMaxPairs = 350;
// Kendall's S with ties in both samples: cells added into, and held at once.
inline constexpr double kTablesMaxWork = 2.0e7;
inline constexpr double kTablesMaxCells = 1.0e6;
// Rank sums with ties and sums of squared ranks: cells of the shift algorithm.
inline constexpr double kScoreSumMaxWork = 2.0e6;

// Kendall test of the pairs (x[i], y[i]), i < n: P(|S*| >= |S|) over the n!
// orders of y against x.
std::optional<double> kendall_exact_p(const float x[], std::int32_t n, const float y[]);

// Rank-sum test: P(|S* - E| >= |S - E|) over the C(N, n1) choices of the
// first sub-series' places among the pooled mid-ranks.
std::optional<double> rank_sum_exact_p(const float first[], std::int32_t n1, const float second[],
                                       std::int32_t n2);

// Squared-ranks test: the same over the squared mid-ranks of the deviations
// the test forms.
std::optional<double> squared_ranks_exact_p(const float first[], std::int32_t n1,
                                            const float second[], std::int32_t n2);

}  // namespace exact
