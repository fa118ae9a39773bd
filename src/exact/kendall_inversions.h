// SPDX-License-Identifier: MIT
// Kendall's S when one of the two samples is free of ties (always so for the
// trend test, whose first sample is the time order).
#pragma once

#include <cstdint>
#include <span>

#include "exact/counting.h"

namespace exact {

// The distinct arrangements of the tied sample (tie group sizes `groups`, any
// order, singletons included) against the tie-free one, and those among them
// whose S has |S| >= |s|.
template <class Count>
Tail<Count> kendall_inversions_tail(std::span<const std::int32_t> groups, std::int64_t s);

// A series of n values without ties: the lag-1 test (n - 1 pairs, S = s_lag)
// and the trend (n pairs, S = s_trend) from one computation, the trend's
// distribution being the lag-1 test's times [n]_q. Counts in double.
struct UntiedSeriesTails {
  Tail<double> lag, trend;
};
UntiedSeriesTails untied_series_tails(std::int64_t n, std::int64_t s_lag, std::int64_t s_trend);

// True when 64-bit counts hold the number of arrangements (and so the result).
bool kendall_inversions_fit_64(std::span<const std::int32_t> groups);

}  // namespace exact
