// SPDX-License-Identifier: MIT
// Pettitt's permutation p drawn straight from its definition, for the tests:
// the kind of a series (its tie groups' sizes in value order, the lesser of
// that order and its reverse), its hash, each draw's seed and a whole
// Fisher-Yates shuffle of a fresh copy of the kind's deviations per draw,
// with K* summed out in full; nothing stops early and nothing is kept.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "methods/random_stream.h"

namespace pettitt_reference {

// The sizes of the tie groups of x in ascending value order.
inline std::vector<std::int32_t> tie_groups(std::vector<double> x) {
  std::sort(x.begin(), x.end());
  std::vector<std::int32_t> groups;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (i == 0 || x[i] != x[i - 1]) groups.push_back(0);
    ++groups.back();
  }
  return groups;
}

// Of the groups and their reverse, the one first in lexicographic order.
inline std::vector<std::int32_t> kind_of(const std::vector<double>& x) {
  const std::vector<std::int32_t> forward = tie_groups(x);
  const std::vector<std::int32_t> backward(forward.rbegin(), forward.rend());
  return std::min(forward, backward);
}

// FNV-1a over the 32-bit words n, g_1, ..., g_m.
inline std::uint64_t kind_hash(const std::vector<std::int32_t>& groups) {
  std::vector<std::uint32_t> words = {0};
  for (const std::int32_t g : groups) {
    words[0] += static_cast<std::uint32_t>(g);
    words.push_back(static_cast<std::uint32_t>(g));
  }
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const std::uint32_t w : words) hash = (hash ^ w) * 0x100000001b3ULL;
  return hash;
}

// MurmurHash3's 64-bit finaliser.
inline std::uint64_t finaliser(std::uint64_t z) {
  z = (z ^ (z >> 33)) * 0xff51afd7ed558ccdULL;
  z = (z ^ (z >> 33)) * 0xc4ceb9fe1a85ec53ULL;
  return z ^ (z >> 33);
}

// K = max over t = 1..n-1 of |U_t|, U_t the sum of the first t deviations 2r - (n + 1).
inline std::int64_t statistic_of_deviations(const std::vector<std::int32_t>& d) {
  std::int64_t u = 0;
  std::int64_t k = 0;
  for (std::size_t t = 1; t < d.size(); ++t) {
    u += d[t - 1];
    k = std::max(k, u < 0 ? -u : u);
  }
  return k;
}

// The deviations 2r - (n + 1) of x's mid-ranks, in x's order: 2r = 2 #{less} + #{equal} + 1.
inline std::vector<std::int32_t> deviations_of(const std::vector<double>& x) {
  const auto n = static_cast<std::int32_t>(x.size());
  std::vector<std::int32_t> d;
  for (const double v : x) {
    std::int32_t less = 0;
    std::int32_t equal = 0;
    for (const double w : x) {
      less += w < v;
      equal += w == v;
    }
    d.push_back(2 * less + equal + 1 - (n + 1));
  }
  return d;
}

// Pettitt's K of the series x.
inline std::int64_t statistic(const std::vector<double>& x) {
  return statistic_of_deviations(deviations_of(x));
}

// K*_1, ..., K*_B of a kind, in the order of j.
inline std::vector<std::int64_t> null_of(const std::vector<std::int32_t>& groups,
                                         std::int32_t permutations) {
  std::vector<std::int32_t> start;
  std::int32_t before = 0;
  std::int32_t n = 0;
  for (const std::int32_t g : groups) n += g;
  for (const std::int32_t g : groups) {
    for (std::int32_t k = 0; k < g; ++k) start.push_back(2 * before + g + 1 - (n + 1));
    before += g;
  }
  const std::uint64_t hash = kind_hash(groups);
  std::vector<std::int64_t> null;
  for (std::int32_t j = 1; j <= permutations; ++j) {
    std::vector<std::int32_t> d = start;
    methods::RandomStream random(
        finaliser(hash ^ (static_cast<std::uint64_t>(j) * 0xd1b54a32d192ed03ULL)));
    for (std::size_t i = d.size() - 1; i >= 1; --i) {
      std::swap(d[i], d[random.below(static_cast<std::uint32_t>(i + 1))]);
    }
    null.push_back(statistic_of_deviations(d));
  }
  return null;
}

// #{j : K*_j >= K}.
inline std::int64_t reaching(const std::vector<std::int64_t>& null, std::int64_t k) {
  return std::count_if(null.begin(), null.end(), [k](std::int64_t s) { return s >= k; });
}

// (1 + #{K*_j >= K}) / (B + 1) of the series x (at least 2 values).
inline double permutation_p(const std::vector<double>& x, std::int32_t permutations) {
  const std::int64_t reached = reaching(null_of(kind_of(x), permutations), statistic(x));
  return static_cast<double>(1 + reached) / (static_cast<double>(permutations) + 1.0);
}

}  // namespace pettitt_reference
