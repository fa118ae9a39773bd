// SPDX-License-Identifier: MIT
// The one count of inversions of the program: the pairs a stable sort puts
// the other way round, counted as a merge sort removes them (W. R. Knight, "A
// computer method for calculating Kendall's tau with ungrouped data", JASA
// 61(314), 1966), for the discordant pairs of Kendall's S on float keys (the
// four tests) and on doubles (the methods).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "parallel/spread.h"
#include "parallel/stop_point.h"

namespace sorting {

// Sorts keys ascending, stably, and returns how many pairs i < j had
// keys[i] > keys[j] before: runs of 32 sorted by insertion, then merged
// pairwise, an element taken from the right run passing every element still
// waiting in the left one (equal keys keep their order and count nothing);
// the merges of each width spread over `spread` in pieces of about 2^14
// elements. Key: an unsigned integer, or a double that is not a NaN.
template <typename Key>
std::int64_t sort_counting_inversions(std::vector<Key>& keys, const methods::Spread& spread = {}) {
  constexpr std::size_t kBlock = 32;
  constexpr std::size_t kPiece = std::size_t{1} << 14;
  const std::size_t count = keys.size();
  if (std::is_sorted(keys.begin(), keys.end())) return 0;
  std::int64_t inversions = 0;
  for (std::size_t low = 0; low < count; low += kBlock) {
    const std::size_t high = std::min(low + kBlock, count);
    for (std::size_t i = low + 1; i < high; ++i) {
      const Key moving = keys[i];
      std::size_t j = i;
      while (j > low && moving < keys[j - 1]) {
        keys[j] = keys[j - 1];
        --j;
      }
      keys[j] = moving;
      inversions += static_cast<std::int64_t>(i - j);
    }
  }
  std::vector<Key> buffer(count);
  for (std::size_t width = kBlock; width < count; width *= 2) {
    stop_point();
    const std::size_t merges = (count + 2 * width - 1) / (2 * width);
    const std::size_t per_piece = std::max<std::size_t>(1, kPiece / (2 * width));
    std::vector<std::int64_t> counted((merges + per_piece - 1) / per_piece, 0);
    const Key* source = keys.data();
    Key* target = buffer.data();
    methods::spread_over(spread, counted.size(), [&](std::size_t piece) {
      const std::size_t last = std::min(merges, (piece + 1) * per_piece);
      for (std::size_t m = piece * per_piece; m < last; ++m) {
        const std::size_t low = m * 2 * width;
        const std::size_t middle = std::min(low + width, count);
        const std::size_t high = std::min(middle + width, count);
        std::size_t i = low;
        std::size_t j = middle;
        std::size_t k = low;
        // Without a branch on the comparison, which is as likely either way.
        while (i < middle && j < high) {
          if ((k & 0xFFFFu) == 0) stop_point();
          const auto take_right = static_cast<std::size_t>(source[j] < source[i]);
          target[k++] = source[i + take_right * (j - i)];
          counted[piece] += static_cast<std::int64_t>(take_right * (middle - i));
          j += take_right;
          i += 1 - take_right;
        }
        while (i < middle) target[k++] = source[i++];
        while (j < high) target[k++] = source[j++];
      }
    });
    for (const std::int64_t c : counted) inversions += c;
    keys.swap(buffer);
  }
  return inversions;
}

}  // namespace sorting
