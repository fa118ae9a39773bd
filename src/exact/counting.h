// SPDX-License-Identifier: MIT
// Counting assignments for the exact permutation distributions: the tail
// count and total that a p-value is the quotient of, and the binomial and
// multinomial totals that decide whether 64-bit counts hold them.
//
// Counts are 64-bit integers while every intermediate count fits (exact), and
// double beyond (each count a sum of positive terms, off by a relative few
// units of 2^-53 per step of the algorithm).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace exact {

// Of all equally likely assignments, those at least as extreme as the one
// observed. The p-value is extreme / total, one division.
template <class Count>
struct Tail {
  Count extreme{};
  Count total{};
};

template <class Count>
double p_value(const Tail<Count>& tail) {
  return static_cast<double>(tail.extreme) / static_cast<double>(tail.total);
}

// C(n, k), or nullopt when it exceeds `limit`.
std::optional<std::uint64_t> binomial_within(std::int64_t n, std::int64_t k, std::uint64_t limit);

// (sum of sizes)! / product of sizes!, the number of distinct arrangements of
// a multiset with these group sizes; nullopt when it exceeds `limit`.
std::optional<std::uint64_t> multinomial_within(std::span<const std::int32_t> sizes,
                                                std::uint64_t limit);

// The same count in double (may be inf for very large multisets).
double multinomial_double(std::span<const std::int32_t> sizes);

}  // namespace exact
