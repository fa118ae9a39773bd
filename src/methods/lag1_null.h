// SPDX-License-Identifier: MIT
// The lag-1 test under the series' own permutation null. Its statistic is
// Kendall's S of the overlapping pairs (x_t, x_t+1), t = 1..n-1; under
// randomness every order of the series' values is equally likely, and then
// S is not distributed as Kendall's S of n - 1 independent pairs: a pair of
// pairs that shares a value, (x_t, x_t+1) with (x_t+1, x_t+2), is discordant
// twice as often as concordant, so that the null mean is -(n - 2)/3 without
// ties and the variance is smaller. The null is not symmetric about its mean;
// the two-sided p is P(|S* - E S*| >= |S - E S*|), the distance from the
// null mean either way. Where the orders are few enough it is counted over
// all of them; beyond, drawn per kind of series as Pettitt's permutation p
// (methods/pettitt.h: the kind, each draw's seed and shuffle).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace methods {

// The orders of the values are enumerated while their number times the
// pairs of pairs, (n - 1)(n - 2)/2, stays at or below this (every series of
// at most 8 values, about 1 ms, and longer ones with enough ties); the
// distances of a kind's orders are kept for the series of the same kind.
inline constexpr double kLag1EnumerationWork = 1.0e6;

// S of the lag-1 pairs of `values` (any numbers that order and tie as the series does).
std::int64_t lag1_s(std::span<const std::int32_t> values);

// The same of deviations 2r - (n + 1) of n twice mid-ranks, in n log n (Knight's count).
std::int64_t lag1_s_counted(std::span<const std::int32_t> deviations);

// n(n - 1) E S* of the series whose twice mid-ranks are given: the sum over
// each value b of 2 L G - L (L - 1) - G (G - 1), L and G the values below and
// above b. Exact; E S* itself is this over n(n - 1).
std::int64_t lag1_null_mean_scaled(std::span<const std::int32_t> twice_ranks);

// The two-sided p over every distinct order of the values, when they are few enough
// (kLag1EnumerationWork); none beyond, or with fewer than 3 values.
std::optional<double> lag1_exact_p(std::span<const std::int32_t> twice_ranks);

// Draws stop once this many have reached the series' distance from the null mean.
inline constexpr std::int64_t kLag1Exceedances = 100;

// The sequential permutation p of Besag and Clifford ("Sequential Monte Carlo p-values",
// Biometrika 78, 1991, 301-304): draw j = 1, 2, ... of the kind (Pettitt's seed and shuffle,
// methods/pettitt.h) gives S*_j; at the first L <= B with h = kLag1Exceedances draws of
// |D S*_j - N| >= |D S - N| (D = n(n - 1), N the scaled null mean) the p is h / L, else
// (1 + #{j <= B reaching}) / (B + 1). It depends on the kind, S and B alone; a kind's draws
// are kept for the series of the same kind that follow.
double lag1_permutation_p(std::span<const std::int32_t> twice_ranks, std::int32_t permutations);

}  // namespace methods
