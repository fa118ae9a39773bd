// SPDX-License-Identifier: MIT
// Tie groups of the two samples of the Kendall test.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "stats/randomness.h"
#include "stats/sorting.h"
#include "stats/workspace.h"

// A tie group is a set of two or more values of one sample that are exactly
// equal, wherever they stand in the sample (for the ascending u these are its
// runs of equal neighbours). Each sample is grouped on an ordered copy of its
// values, in one walk after the ordering. A NaN is equal to nothing and
// belongs to no group.

namespace {

void add_groups(const float sample[], std::size_t count, std::int32_t& any_group,
                std::int32_t table[]) {
  {
    // Without NaNs the groups are the dense ranks held by two or more values.
    work::Scope scope(work::bytes_for<std::uint32_t>(count) * 2);
    std::uint32_t* rank = scope.take<std::uint32_t>(count);
    const std::optional<sorting::DenseRanks> groups =
        sorting::dense_ranks(sample, count, rank, scope);
    if (groups) {
      for (std::uint32_t r = 0; r < groups->distinct; ++r) {
        if (groups->count[r] >= 2) {
          ++table[groups->count[r] - 1];
          any_group = 1;
        }
      }
      return;
    }
  }
  std::vector<float> values;
  values.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    if (!std::isnan(sample[k])) values.push_back(sample[k]);
  }
  const std::size_t kept = values.size();
  sorting::sort_values(values.data(), kept);

  std::size_t run_start = 0;
  for (std::size_t k = 1; k <= kept; ++k) {
    if (k == kept || !(values[k] == values[run_start])) {
      const std::size_t extent = k - run_start;
      if (extent >= 2) {
        ++table[extent - 1];
        any_group = 1;
      }
      run_start = k;
    }
  }
}

}  // namespace

void TieKendall(const float u[], std::int32_t n, const float v[], std::int32_t& any_group,
                std::int32_t table[]) {
  any_group = 0;
  if (n <= 0) return;
  const std::size_t count = static_cast<std::size_t>(n);
  for (std::size_t k = 0; k < count; ++k) table[k] = 0;
  add_groups(u, count, any_group, table);
  add_groups(v, count, any_group, table);
}
