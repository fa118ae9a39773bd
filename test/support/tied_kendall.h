// SPDX-License-Identifier: MIT
// Kendall's S with ties in both samples counted in exact integers, for the
// exact p-values' oracles: the distribution of S over every distinct
// arrangement of one sample against the other held in its tie groups.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "support/big_count.h"

namespace oracle {

// Pairs not tied in a sample with these tie groups (singletons included).
inline std::int64_t untied_pairs(const std::vector<std::int32_t>& groups) {
  std::int64_t n = 0;
  std::int64_t tied = 0;
  for (const std::int32_t t : groups) {
    n += t;
    tied += static_cast<std::int64_t>(t) * (t - 1) / 2;
  }
  return n * (n - 1) / 2 - tied;
}

// Counts by S of Kendall's S between a sample held in blocks (its tie groups,
// ascending) and every distinct arrangement of a sample with groups
// `spread`, in exact integers, by another route than the program's: the
// spread sample's groups are taken one at a time in ascending value and
// their copies dealt to the held blocks; a state is how many places of each
// block are taken. Dealing k copies into block r takes C(free places of r,
// k) ways and adds k (places taken below r - places taken above r) to S:
// each copy meets every smaller value already placed, concordant in a block
// below, discordant in one above, tied in its own. The distribution of S is
// that of the table of the two samples' groups, whose probability is the
// same whichever sample is held, so either way round gives the same p.
// W words must hold the arrangements of the spread sample times its length.
template <std::size_t W>
struct TiedCounts {
  std::int64_t pairs = 0;         // |S| <= pairs
  std::vector<BigCount<W>> by_s;  // count of S = s at s + pairs
};

template <std::size_t W>
TiedCounts<W> tied_kendall_counts(const std::vector<std::int32_t>& held,
                                  const std::vector<std::int32_t>& spread) {
  using Wide = BigCount<W>;
  using Taken = std::vector<std::int32_t>;
  TiedCounts<W> result;
  result.pairs = untied_pairs(held);
  const std::size_t width = static_cast<std::size_t>(2 * result.pairs + 1);
  const std::size_t blocks = held.size();
  std::map<Taken, std::vector<Wide>> level;
  level[Taken(blocks, 0)].assign(width, Wide{});
  level.begin()->second[static_cast<std::size_t>(result.pairs)] = Wide::of(1);
  for (const std::int32_t copies : spread) {
    std::map<Taken, std::vector<Wide>> next;
    for (const auto& state : level) {
      const Taken& taken = state.first;
      const std::vector<Wide>& row = state.second;
      std::size_t low = 0;
      std::size_t high = width;
      while (low < width && row[low].is_zero()) ++low;
      while (high > low && row[high - 1].is_zero()) --high;
      std::vector<std::int64_t> below(blocks + 1, 0);  // places taken in blocks below r
      std::vector<std::int64_t> room(blocks + 1, 0);   // free places in blocks r and above
      for (std::size_t r = 0; r < blocks; ++r) below[r + 1] = below[r] + taken[r];
      for (std::size_t r = blocks; r-- > 0;) room[r] = room[r + 1] + held[r] - taken[r];
      Taken put(blocks, 0);
      std::vector<Wide> ways(blocks + 1);
      std::vector<std::int64_t> gain(blocks + 1, 0);
      ways[0] = Wide::of(1);
      // Depth first over the blocks, `left` copies still to deal.
      const auto deal = [&](const auto& self, std::size_t r, std::int32_t left) -> void {
        if (r == blocks) {
          Taken after = taken;
          for (std::size_t b = 0; b < blocks; ++b) after[b] += put[b];
          std::vector<Wide>& to = next[after];
          if (to.empty()) to.assign(width, Wide{});
          for (std::size_t k = low; k < high; ++k) {
            const auto at = static_cast<std::int64_t>(k) + gain[blocks];
            add_product(to[static_cast<std::size_t>(at)], row[k], ways[blocks]);
          }
          return;
        }
        // Only counts that leave room for the rest: each weight formed is
        // then a factor of a count of arrangements, below the total.
        const std::int32_t free_places = held[r] - taken[r];
        const auto least = static_cast<std::int32_t>(std::max<std::int64_t>(0, left - room[r + 1]));
        const std::int32_t most = std::min(free_places, left);
        const std::int64_t per_copy = below[r] - (below[blocks] - below[r + 1]);
        Wide w = ways[r];  // times C(free_places, least), from the nearer end
        for (std::int32_t i = 1; i <= std::min(least, free_places - least); ++i) {
          w *= static_cast<std::uint32_t>(free_places - i + 1);
          w /= static_cast<std::uint32_t>(i);
        }
        for (std::int32_t k = least; k <= most; ++k) {
          if (k > least) {  // C(f, k) = C(f, k - 1) (f - k + 1) / k
            w *= static_cast<std::uint32_t>(free_places - k + 1);
            w /= static_cast<std::uint32_t>(k);
          }
          put[r] = k;
          ways[r + 1] = w;
          gain[r + 1] = gain[r] + k * per_copy;
          self(self, r + 1, left - k);
        }
        put[r] = 0;
      };
      deal(deal, 0, copies);
    }
    level.swap(next);
  }
  result.by_s = std::move(level.begin()->second);
  return result;
}

// P(|S*| >= a) for a = 0..pairs, from the counts.
template <std::size_t W>
std::vector<double> tied_tails(const TiedCounts<W>& c) {
  using Wide = BigCount<W>;
  const auto pairs = static_cast<std::size_t>(c.pairs);
  Wide total;
  for (const Wide& v : c.by_s) total += v;
  std::vector<double> tail(pairs + 1);
  Wide extreme;
  for (std::size_t a = pairs + 1; a-- > 0;) {
    extreme += c.by_s[pairs + a];
    if (a > 0) extreme += c.by_s[pairs - a];
    tail[a] = quotient(extreme, total);
  }
  return tail;
}

}  // namespace oracle
