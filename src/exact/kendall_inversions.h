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

// True when 64-bit counts hold the number of arrangements (and so the result).
bool kendall_inversions_fit_64(std::span<const std::int32_t> groups);

// Cells the computation visits for an S of 0 (its largest case): the number
// of values times the number of inversion counts kept.
double kendall_inversions_work(std::span<const std::int32_t> groups);

}  // namespace exact
