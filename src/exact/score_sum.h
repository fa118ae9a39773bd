// SPDX-License-Identifier: MIT
// Two-sample statistics that are a sum of fixed integer scores over the first
// sub-series (rank sums, sums of squared ranks).
#pragma once

#include <cstdint>
#include <limits>
#include <span>

#include "exact/counting.h"

namespace exact {

// Of all C(N, m) choices of m of the N scores, those whose score sum lies at
// least as far from its expectation m * (sum of all scores) / N as `observed`
// does (the sum of the m scores actually chosen).
template <class Count>
Tail<Count> score_sum_tail(std::span<const std::int64_t> scores, std::int32_t m,
                           std::int64_t observed);

// True when 64-bit counts hold C(N, m), and with it every intermediate count.
bool score_sum_fits_64(std::int64_t n, std::int32_t m);

// Cells the computation visits at most, from the scores and m alone; once
// the count is known to exceed `stop_above`, some value above it, found at
// a cost of O(N) plus the cells counted up to then (never more than the
// computation it guards).
double score_sum_work(std::span<const std::int64_t> scores, std::int32_t m,
                      double stop_above = std::numeric_limits<double>::infinity());

}  // namespace exact
