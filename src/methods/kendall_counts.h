// SPDX-License-Identifier: MIT
// Kendall's S with ties in either sample, counted in n log n (Knight 1966,
// "A computer method for calculating Kendall's tau with ungrouped data",
// JASA 61), tau-b (Kendall 1945, "The treatment of ties in ranking
// problems", Biometrika 33), and the Mann-Kendall normal score of S against
// positions (Mann 1945, Econometrica 13; Kendall 1975, Rank Correlation
// Methods), all on double-precision samples.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "parallel/spread.h"

namespace methods {

__extension__ typedef __int128 Wide;

// Kendall's S of the pairs (x_k, y_k) and how the n(n-1)/2 pairs of pairs tie.
struct KendallCounts {
  std::int64_t n = 0;
  std::int64_t s = 0;       // concordant minus discordant pairs
  std::int64_t tied_x = 0;  // pairs with x_i == x_j
  std::int64_t tied_y = 0;  // pairs with y_i == y_j
  Wide tie_term_y = 0;      // over the tie groups of y, the sum of t(t - 1)(2t + 5)
};

// Knight's counts of the pairs (x[k], y[k]); no NaNs (x and y of one size).
KendallCounts kendall_counts(std::span<const double> x, std::span<const double> y);

// The counts of y against its positions 1..n (which never tie).
KendallCounts kendall_trend_counts(std::span<const double> y);
// The same, sorting y in place of a copy, the merges of each width spread.
KendallCounts kendall_trend_counts(std::vector<double>&& y, const Spread& spread = {});

// tau-b = S / sqrt((P - tied_x)(P - tied_y)), P = n(n - 1)/2; none when either factor is 0.
std::optional<double> tau_b(const KendallCounts& counts);

// Var S with ties in y alone: (n(n - 1)(2n + 5) - tie_term_y) / 18, the numerator exact.
double mann_kendall_variance(const KendallCounts& counts);

// z of S with the continuity correction ((S - 1) or (S + 1)) / sqrt(variance); 0 for S = 0;
// none when S != 0 and the variance is not positive.
std::optional<double> continuity_corrected_z(std::int64_t s, double variance);

// Two-sided normal probability erfc(|z| / sqrt 2).
double two_sided_normal_p(double z);

}  // namespace methods
