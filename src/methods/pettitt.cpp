// SPDX-License-Identifier: MIT
// Pettitt's change-point test. The ranks are carried doubled, so that every
// U_t is an exact integer; the permutation p shuffles them in place.
#include "methods/pettitt.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "methods/random_stream.h"
#include "methods/value_order.h"
#include "parallel/stop_point.h"

namespace methods {

std::vector<std::int32_t> twice_mid_ranks(std::span<const double> values) {
  const std::size_t n = values.size();
  const std::vector<std::uint32_t> order = ascending_order(values);
  std::vector<std::int32_t> twice(n);
  for (std::size_t begin = 0; begin < n;) {
    std::size_t end = begin + 1;
    while (end < n && values[static_cast<std::size_t>(order[end])] ==
                          values[static_cast<std::size_t>(order[begin])]) {
      ++end;
    }
    // Sorted positions begin+1..end share the mid-rank (begin + 1 + end) / 2.
    const auto rank2 = static_cast<std::int32_t>(begin + 1 + end);
    for (std::size_t k = begin; k < end; ++k) twice[static_cast<std::size_t>(order[k])] = rank2;
    begin = end;
  }
  return twice;
}

std::optional<ChangePoint> pettitt_change(std::span<const std::int32_t> twice_ranks) {
  const auto n = static_cast<std::int64_t>(twice_ranks.size());
  if (n < 2) return std::nullopt;
  ChangePoint change;
  std::int64_t u = 0;
  for (std::int64_t t = 1; t < n; ++t) {
    u += twice_ranks[static_cast<std::size_t>(t - 1)] - (n + 1);
    const std::int64_t size = u < 0 ? -u : u;
    if (size > change.statistic || change.position == 0) {
      change.statistic = size;
      change.position = static_cast<std::int32_t>(t);
    }
  }
  return change;
}

double pettitt_approximate_p(std::int64_t statistic, std::int64_t n) {
  const double k = static_cast<double>(statistic);
  const double m = static_cast<double>(n);
  return std::min(1.0, 2.0 * std::exp(-6.0 * k * k / (m * m * m + m * m)));
}

// Each draw is a Fisher-Yates shuffle of the deviations 2r - (n + 1) (whose
// sum is 0) taken from the last place down: once places t+1..n are drawn,
// U_t is minus their sum, so the draw stops as soon as some |U_t| reaches
// K, or as soon as no later one can: the U_s, s < t, are partial sums of the
// undrawn deviations and lie between minus the sum of their negative ones
// and the sum of their positive ones. Any order of the array is a valid
// start for the next shuffle, so nothing is restored between draws.
double pettitt_permutation_p(std::span<const std::int32_t> twice_ranks, std::int64_t statistic,
                             std::int32_t permutations, std::uint64_t seed) {
  const std::size_t n = twice_ranks.size();
  if (n < 2) return 1.0;
  std::vector<std::int32_t> d(n);
  std::int64_t positive = 0;
  for (std::size_t k = 0; k < n; ++k) {
    d[k] = twice_ranks[k] - static_cast<std::int32_t>(n + 1);
    if (d[k] > 0) positive += d[k];
  }
  RandomStream random(seed);
  std::int64_t reached = 0;
  for (std::int32_t b = 0; b < permutations; ++b) {
    // A stop signal ends many draws of a long series within a millisecond.
    if (b % 256 == 255) stop_point();
    std::int64_t suffix = 0;
    std::int64_t undrawn_positive = positive;
    for (std::size_t i = n - 1; i >= 1; --i) {
      const std::size_t j = random.below(static_cast<std::uint32_t>(i + 1));
      const std::int32_t placed = d[j];
      d[j] = d[i];
      d[i] = placed;
      suffix += placed;
      if (placed > 0) undrawn_positive -= placed;
      // U_i = -suffix; the undrawn part sums to U_i, its negative part to U_i - positive part.
      if (std::llabs(suffix) >= statistic) {
        ++reached;
        break;
      }
      const std::int64_t undrawn_negative = undrawn_positive + suffix;
      if (undrawn_positive < statistic && undrawn_negative < statistic) break;
    }
  }
  return static_cast<double>(1 + reached) / (static_cast<double>(permutations) + 1.0);
}

std::uint64_t series_seed(std::span<const float> values) {
  // FNV-1a over the values' bits, from a fixed basis.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const float v : values) {
    hash ^= std::bit_cast<std::uint32_t>(v);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace methods
