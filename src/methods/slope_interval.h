// SPDX-License-Identifier: MIT
// The confidence interval of the Theil-Sen slope (P. K. Sen, "Estimates of
// the regression coefficient based on Kendall's tau", JASA 63, 1968;
// R. O. Gilbert, Statistical Methods for Environmental Pollution
// Monitoring, Van Nostrand Reinhold, 1987, section 16.5): which two of the
// N' ordered pairwise slopes bound it.
#pragma once

#include <cstdint>
#include <optional>

namespace methods {

// 1-based ranks among the ascending slopes of the interval's ends.
struct SlopeInterval {
  std::int64_t lower = 0;
  std::int64_t upper = 0;
};

// L = floor((N' - C)/2 + 1/2), U = floor((N' + C)/2 + 1/2) + 1 with C = 1.96 sqrt(Var S);
// none when L < 1 or U > N'.
std::optional<SlopeInterval> slope_interval_ranks(std::int64_t pairs, double variance);

}  // namespace methods
