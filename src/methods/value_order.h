// SPDX-License-Identifier: MIT
// The order of a series' values, by a least-significant-digit radix sort of
// their bits (Knuth, The Art of Computer Programming, vol. 3, section 5.2.5),
// for the ranks and pair orders of the methods beyond the four tests.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace methods {

// The positions of `keys` (no NaNs, fewer than 2^32) ordered by key ascending, stably from
// `order` (a permutation of 0..keys.size()-1), which it rewrites; -0 and +0 are one key.
void order_by_key(std::span<const double> keys, std::vector<std::uint32_t>& order);

// 0..keys.size()-1 ordered by key ascending, equal keys in position order.
std::vector<std::uint32_t> ascending_order(std::span<const double> keys);

}  // namespace methods
