// SPDX-License-Identifier: MIT
// Mid-ranks of one pooled sample, the ranking of both homogeneity tests.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "stats/randomness.h"
#include "stats/sorting.h"
#include "stats/workspace.h"

namespace {

// Mid-ranks: the values are ordered with OrdXI and cut into runs of exactly
// equal neighbours (-0 equals +0); every value of the run a..b (1-based
// sorted positions) gets (a + b) * 0.5. With NaNs (each a run of its own,
// ordering only within the stretches between them) this is the definition.
void rank_by_ordering(const float value[], std::int32_t n, std::int32_t& ties, float rank[]) {
  const std::size_t count = static_cast<std::size_t>(n);
  std::vector<float> sorted(count);
  std::vector<std::int32_t> origin(count);
  OrdXI(value, n, sorted.data(), origin.data());

  // Along the positions in sorted order; a NaN equals nothing, itself included.
  const bool tied = sorting::twice_mid_ranks_along(
      origin.data(), count,
      [&](std::int32_t a, std::int32_t b) { return value[a - 1] == value[b - 1]; },
      [&](std::int32_t p, std::int64_t twice) { rank[p - 1] = sorting::mid_rank(twice); });
  if (tied) ties = 1;
}

}  // namespace

// Without NaNs a run of equal neighbours is a group of equal values, and the
// values of dense rank d fill the sorted positions after the values of the
// lower ranks: the mid-ranks come from the group sizes.
void RankX(const float value[], std::int32_t n, std::int32_t& ties, float rank[]) {
  ties = 0;
  if (n <= 0) return;
  const std::size_t count = static_cast<std::size_t>(n);
  work::Scope scope(2 * work::bytes_for<std::uint32_t>(count));
  std::uint32_t* dense = scope.take<std::uint32_t>(count);
  const std::optional<sorting::DenseRanks> ranked =
      sorting::dense_ranks(value, count, dense, scope);
  if (!ranked) {
    rank_by_ordering(value, n, ties, rank);
    return;
  }
  const sorting::DenseRanks& groups = *ranked;
  float* group_rank = scope.take<float>(groups.distinct);
  sorting::mid_ranks(groups, group_rank);
  for (std::uint32_t d = 0; d < groups.distinct; ++d) ties |= groups.count[d] > 1 ? 1 : 0;
  for (std::size_t k = 0; k < count; ++k) rank[k] = group_rank[dense[k]];
}
