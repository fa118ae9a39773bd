// SPDX-License-Identifier: MIT
// The sorted nulls of Pettitt's permutation p for the tie-free kinds of
// series of up to kTieFreeMostValues values at the default count of draws,
// drawn ahead by the program's own routines (bench/pettitt_null_table.cpp
// writes pettitt_tie_free_table.cpp) and compiled in, so that a run's first
// series of such a kind, and its pre-whitened series, need not draw them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace methods {

inline constexpr std::int64_t kTieFreeMostValues = 200;
inline constexpr std::int32_t kTieFreePermutations = 9999;

// A sorted null as its distinct values, ascending, each with the number of
// draws at or above it.
struct CountedNull {
  std::vector<std::int32_t> values;
  std::vector<std::int32_t> reaching;
  bool operator==(const CountedNull& other) const = default;
};

// The counted form of K*_1..K*_B in ascending order (every K* within int32).
CountedNull counted_null(std::span<const std::int64_t> sorted);

// A counted null written as text: the number of distinct values, the first,
// the steps between the next ones, then each value's count of draws, every
// number in little-endian groups of 5 bits, one character each from
// "A".."Z" "a".."z" "0".."9" "+" "/": the first 32 end a number, the last 32
// say another group follows.
std::string encoded_null(const CountedNull& null);

// The null that `encoded_null` wrote; none if the text is not such a null.
std::optional<CountedNull> decoded_null(std::string_view text);

// The compiled-in null of the tie-free kind of n values drawn B times; none
// beyond kTieFreeMostValues values or at another B.
std::optional<CountedNull> tie_free_null(std::int64_t n, std::int32_t permutations);

// The encoded nulls, the one of n values at place n (empty below 2 values).
std::span<const std::string_view> tie_free_null_codes();

}  // namespace methods
