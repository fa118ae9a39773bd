// SPDX-License-Identifier: MIT
// Orderings shared by the randomness routines. None of them takes a NaN:
// the callers leave NaNs out (they are equal to nothing and ordered with
// nothing). -0 and +0 are equal values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "stats/workspace.h"

namespace sorting {

// Puts the 1-based positions into ascending order of value[position - 1],
// stably: equal values keep the order the positions had.
void stable_order(const float value[], std::int32_t position[], std::size_t count);

// Sorts the values ascending, for grouping equal values: equal values come
// in any order, and a -0 may come back as +0.
void sort_values(float values[], std::size_t count);

// Sorts the values ascending and returns how many pairs i < j had
// values[i] > values[j] (strictly) before; as for sort_values, a -0 may come
// back as +0.
std::int64_t sort_counting_inversions(float values[], std::size_t count);

// Dense ranks: rank[k] receives the number of distinct values below
// values[k] (-0 and +0 are one value). `count` (taken from the scope,
// `distinct` entries) holds how many values have each rank. Few distinct
// values are told apart by hashing, many by a radix sort. Nothing when a
// value is a NaN (rank[] is then left partly written).
struct DenseRanks {
  std::uint32_t distinct = 0;
  const std::uint32_t* count = nullptr;
};
std::optional<DenseRanks> dense_ranks(const float values[], std::size_t n, std::uint32_t rank[],
                                      work::Scope& scope);

// The dense ranks of one series' values (as dense_ranks gives them), held
// for the tests of the series that rank those same values; with many
// distinct values (those dense_ranks sorts) also the positions in ascending
// order of value, equal values by position, else no order.
struct SeriesRanks {
  std::vector<std::uint32_t> rank;   // of each value
  std::vector<std::uint32_t> count;  // values of each rank
  std::vector<std::uint32_t> order;  // positions, the values ascending; or empty
  DenseRanks view() const { return {static_cast<std::uint32_t>(count.size()), count.data()}; }
};
// Nothing when a value is a NaN.
std::optional<SeriesRanks> series_ranks(const float values[], std::size_t n);

// The pairs of values that tie: the sum of c(c - 1)/2 over the ranks' counts c.
std::int64_t tied_pairs(const DenseRanks& ranks);

// A mid-rank in single precision from its double (twice_mid_ranks_along):
// twice * 0.5, twice an exact integer.
float mid_rank(std::int64_t twice);

// The one walk of mid-ranks along an order: for `order` (count positions
// sorted by value, equal values next to each other) and `equal(p, q)` (whether
// positions p and q hold equal values), set(p, a + b) for every position p of
// the run of equal values at sorted positions a..b (1-based): the mid-rank
// doubled, an exact integer. Returns whether a run holds more than one value.
template <typename Position, typename Equal, typename Set>
bool twice_mid_ranks_along(const Position order[], std::size_t count, Equal equal, Set set) {
  bool ties = false;
  for (std::size_t begin = 0; begin < count;) {
    std::size_t end = begin + 1;
    while (end < count && equal(order[end], order[begin])) ++end;
    const auto twice = static_cast<std::int64_t>(begin + 1 + end);
    for (std::size_t k = begin; k < end; ++k) set(order[k], twice);
    ties |= end - begin > 1;
    begin = end;
  }
  return ties;
}

// The mid-rank of each group of equal values: mid[r] for the values of rank
// r (the group fills the sorted positions after those of the lower ranks).
void mid_ranks(const DenseRanks& ranks, float mid[]);

// The rank sums' view of a pooled sample, a group of equal values at a time:
// group[k] receives the group of values[k] (its dense rank); each group's
// single-precision mid-rank (RankX's, for every value of the group), twice
// it as the integer it is (ranks are whole numbers or halves), and whether
// any group holds more than one value. Nothing when a value is a NaN.
struct GroupedMidRanks {
  DenseRanks groups;
  const float* mid = nullptr;
  const std::uint64_t* twice = nullptr;
  bool ties = false;
};
std::optional<GroupedMidRanks> grouped_mid_ranks(const float values[], std::size_t n,
                                                 std::uint32_t group[], work::Scope& scope);
// grouped_mid_ranks of few distinct values (those dense_ranks hashes):
// `grouped`, or `too_many` with nothing made (group[] partly written), or
// `nan`. For a caller that takes another way with many distinct values.
enum class Grouping { grouped, too_many, nan };
Grouping few_grouped_mid_ranks(const float values[], std::size_t n, std::uint32_t group[],
                               work::Scope& scope, GroupedMidRanks& ranks);

// A value's order key (equal values have equal keys, and keys ascend with
// the values) and its position.
struct KeyedPosition {
  std::uint32_t key;
  std::int32_t position;
};
// The values' keys and positions in ascending order of value, equal values
// by position: the groups of equal values are the runs of equal keys. Null
// when a value is a NaN.
const KeyedPosition* sorted_positions(const float values[], std::size_t n, work::Scope& scope);

// Twice the single-precision mid-rank of a group of `extent` values above
// `below` others (an exact integer), as the rank sums take it.
inline std::uint64_t twice_mid_rank(std::int64_t below, std::uint32_t extent) {
  return static_cast<std::uint64_t>(2.0 * static_cast<double>(mid_rank(2 * below + 1 + extent)));
}

// Along the groups of equal values in ascending order (their counts in
// `groups`, their positions one group after another in `order`):
// group(extent, twice, first) for each, `twice` twice its single-precision
// mid-rank (an exact integer) and `first` how many of its positions lie
// below `count1` (in the first sub-series).
template <typename Group>
void along_groups(const DenseRanks& groups, const std::uint32_t order[], std::size_t count1,
                  Group group) {
  std::int64_t below = 0;
  std::size_t k = 0;
  for (std::uint32_t d = 0; d < groups.distinct; ++d) {
    const std::uint32_t extent = groups.count[d];
    std::uint32_t first = 0;
    for (const std::size_t end = k + extent; k < end; ++k) first += order[k] < count1 ? 1 : 0;
    group(extent, twice_mid_rank(below, extent), first);
    below += extent;
  }
}

// The same along the sorted keys and positions of n values (sorted_positions).
template <typename Group>
void along_sorted_groups(const KeyedPosition sorted[], std::size_t n, std::size_t count1,
                         Group group) {
  std::int64_t below = 0;
  for (std::size_t begin = 0; begin < n;) {
    std::uint32_t first = 0;
    std::size_t end = begin;
    for (; end < n && sorted[end].key == sorted[begin].key; ++end) {
      first += static_cast<std::size_t>(sorted[end].position) < count1 ? 1 : 0;
    }
    const auto extent = static_cast<std::uint32_t>(end - begin);
    group(extent, twice_mid_rank(below, extent), first);
    below += extent;
    begin = end;
  }
}

// Kendall's S of the pairs (a[k], b[k]), k < n, given as ranks (a rank may
// have a count of 0, as when two samples share one ranking): over
// the pairs of pairs with a_i < a_j, the sum of sgn(b_j - b_i).
std::int64_t kendall_s(const std::uint32_t a[], const DenseRanks& a_ranks, const std::uint32_t b[],
                       const DenseRanks& b_ranks, std::size_t n);

// kendall_s of the lag-1 pairs of one ranked series of n values: a the ranks
// of its first n - 1 values (counted by a_ranks), b those of its last n - 1
// (counted by b_ranks).
std::int64_t lag1_kendall_s(const SeriesRanks& series, const DenseRanks& a_ranks,
                            const DenseRanks& b_ranks);

// Over the positions i < j < n, the sum of sgn(b[j] - b[i]) (the S of b
// against its positions).
std::int64_t sign_sum(const std::uint32_t b[], const DenseRanks& b_ranks, std::size_t n);

}  // namespace sorting
