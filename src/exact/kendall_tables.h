// SPDX-License-Identifier: MIT
// Kendall's S when both samples hold ties (the autocorrelation test of a
// series with repeated values).
#pragma once

#include <cstdint>
#include <span>

#include "exact/counting.h"

namespace exact {

// The tie groups of the two samples, each in ascending order of value, sizes
// only (singletons included): `blocks` of the sample held in place, `groups`
// of the sample whose distinct arrangements are counted.
struct TieLayout {
  std::span<const std::int32_t> blocks;
  std::span<const std::int32_t> groups;
};

// All distinct arrangements of the second sample against the first, and those
// whose S has |S| >= |s|.
template <class Count>
Tail<Count> kendall_tables_tail(const TieLayout& layout, std::int64_t s);

// What the computation costs, from the sizes alone: `work` bounds the cells
// it adds into, `cells` the cells it holds at once.
struct TableCost {
  double work = 0.0;
  double cells = 0.0;
};
TableCost kendall_tables_cost(const TieLayout& layout);

// The fewest cells the computation holds at once (a row of the table of S),
// from the first sample's groups alone, in O(groups): kendall_tables_cost's
// `cells` is never below it.
double kendall_tables_least_cells(const TieLayout& layout);

}  // namespace exact
