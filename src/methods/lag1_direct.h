// SPDX-License-Identifier: MIT
// The lag-1 test's S of a short series, sum_{i<j} sgn(d_j - d_i) sgn(d_j+1 -
// d_i+1) over its pairs of pairs (d_t, d_t+1), counted directly in 16-bit
// lanes: for a drawn order of up to a few hundred values, faster than
// Knight's n log n count.
#pragma once

#include <cstddef>
#include <cstdint>

namespace methods {

// A direct count takes at most this many values, whole numbers within
// +-32767, with kLag1DirectPadding readable values after them.
inline constexpr std::size_t kLag1DirectValues = 512;
inline constexpr std::size_t kLag1DirectPadding = 16;

// S of the lag-1 pairs of d[0..n), 8 lanes at a time (any x86-64).
std::int64_t lag1_s_8_lanes(const std::int16_t* d, std::size_t n);

// Whether the processor counts 16 lanes at a time (AVX2).
bool lag1_has_16_lanes();

// The same 16 lanes at a time; only where lag1_has_16_lanes().
std::int64_t lag1_s_16_lanes(const std::int16_t* d, std::size_t n);

// The same by the widest lanes the processor has.
std::int64_t lag1_s_direct(const std::int16_t* d, std::size_t n);

}  // namespace methods
