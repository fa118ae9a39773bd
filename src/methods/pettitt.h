// SPDX-License-Identifier: MIT
// Pettitt's change-point test (A. N. Pettitt, "A non-parametric approach to
// the change-point problem", Applied Statistics 28(2), 1979, 126-135): the
// rank statistic U_t = 2 (r_1 + ... + r_t) - t(n + 1), its maximum K and
// where it is reached, Pettitt's approximate p and a Monte Carlo
// permutation p over random orders of the ranks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace methods {

// Twice the mid-ranks of the values (whole numbers: a mid-rank is a whole number or a half).
std::vector<std::int32_t> twice_mid_ranks(std::span<const double> values);

struct ChangePoint {
  std::int64_t statistic = 0;  // K = max |U_t| over t = 1..n-1
  std::int32_t position = 0;   // t*, the first t where |U_t| = K (1-based)
};

// K and t* from twice the mid-ranks of a series; none with fewer than 2 values.
std::optional<ChangePoint> pettitt_change(std::span<const std::int32_t> twice_ranks);

// Pettitt's approximation min(1, 2 exp(-6 K^2 / (n^3 + n^2))).
double pettitt_approximate_p(std::int64_t statistic, std::int64_t n);

// (1 + #{K* >= K}) / (B + 1) over B random orders of the ranks drawn from `seed`.
double pettitt_permutation_p(std::span<const std::int32_t> twice_ranks, std::int64_t statistic,
                             std::int32_t permutations, std::uint64_t seed);

// A seed drawn from the series' own values: the same series always gets the same draws.
std::uint64_t series_seed(std::span<const float> values);

}  // namespace methods
