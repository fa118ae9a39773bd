// SPDX-License-Identifier: MIT
// Ranks of the Theil-Sen interval's ends from the normal approximation of S.
#include "methods/slope_interval.h"

#include <cmath>

#include "methods/corrected_trend.h"

namespace methods {

std::optional<SlopeInterval> slope_interval_ranks(std::int64_t pairs, double variance) {
  if (pairs < 1 || !(variance >= 0.0)) return std::nullopt;
  const double c = kNormal975 * std::sqrt(variance);
  const double m = static_cast<double>(pairs);
  const double lower = std::floor((m - c) / 2.0 + 0.5);
  const double upper = std::floor((m + c) / 2.0 + 0.5) + 1.0;
  if (lower < 1.0 || upper > m) return std::nullopt;
  return SlopeInterval{static_cast<std::int64_t>(lower), static_cast<std::int64_t>(upper)};
}

}  // namespace methods
