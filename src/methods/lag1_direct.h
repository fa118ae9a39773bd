// SPDX-License-Identifier: MIT
// The lag-1 test's S of a series of up to 1000 values, sum_{i<j} sgn(d_j -
// d_i) sgn(d_j+1 - d_i+1) over its pairs of pairs (d_t, d_t+1), counted
// directly in 16-bit lanes: for a drawn order, faster than Knight's n log n
// count up to about 700 values (with AVX2, past 1000).
#pragma once

#include <cstddef>
#include <cstdint>

namespace methods {

// A direct count takes at most this many values, whole numbers within
// +-32767, with kLag1DirectPadding readable values after them.
inline constexpr std::size_t kLag1DirectValues = 1000;
inline constexpr std::size_t kLag1DirectPadding = 16;

// S of the lag-1 pairs of d[0..n), 8 lanes at a time (any x86-64).
std::int64_t lag1_s_8_lanes(const std::int16_t* d, std::size_t n);

// Whether the processor counts 16 lanes at a time (AVX2).
bool lag1_has_16_lanes();

// The same 16 lanes at a time; only where lag1_has_16_lanes().
std::int64_t lag1_s_16_lanes(const std::int16_t* d, std::size_t n);

// The same by the widest lanes the processor has.
std::int64_t lag1_s_direct(const std::int16_t* d, std::size_t n);

// The longest drawn order whose S lag1_s_direct counts faster than Knight's
// count on this processor: 700 values with 8 lanes, kLag1DirectValues with 16
// (26 against 45 us at 1000 values).
std::size_t lag1_direct_values();

}  // namespace methods
