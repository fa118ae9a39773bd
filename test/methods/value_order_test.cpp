// SPDX-License-Identifier: MIT
// The radix order of doubles against a stable comparison sort: negatives,
// both zeros, ties, magnitudes from subnormal to huge, and a given start
// order kept among equal keys.
#include "methods/value_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace {

std::vector<double> mixed_keys(std::size_t n, std::uint32_t seed) {
  std::mt19937 random(seed);
  const double specials[] = {0.0,
                             -0.0,
                             std::numeric_limits<double>::denorm_min(),
                             -std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             1.0,
                             -1.0};
  std::uniform_int_distribution<int> kind(0, 3);
  std::uniform_int_distribution<std::size_t> special(0, std::size(specials) - 1);
  std::normal_distribution<double> wide(0.0, 1e6);
  std::uniform_int_distribution<int> grid(-20, 20);
  std::vector<double> keys(n);
  for (double& k : keys) {
    switch (kind(random)) {
      case 0:
        k = specials[special(random)];
        break;
      case 1:
        k = wide(random);
        break;
      case 2:
        k = grid(random) * 0.5;
        break;  // many ties
      default:
        k = std::ldexp(wide(random), grid(random) * 40);
        break;
    }
  }
  return keys;
}

TEST(ValueOrder, AscendingAsAStableSort) {
  for (const std::size_t n : {0u, 1u, 2u, 7u, 80u, 256u, 257u, 1000u, 70000u}) {
    const std::vector<double> keys = mixed_keys(n, static_cast<std::uint32_t>(n) + 3);
    std::vector<std::uint32_t> expected(n);
    std::iota(expected.begin(), expected.end(), std::uint32_t{0});
    std::stable_sort(expected.begin(), expected.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    EXPECT_EQ(methods::ascending_order(keys), expected) << n;
  }
}

TEST(ValueOrder, StableFromAGivenOrder) {
  // Few keys (sorted by comparison) and many (by the radix passes).
  for (const std::size_t n : {200u, 5000u}) {
    const std::vector<double> x = mixed_keys(n, 11);
    const std::vector<double> y = mixed_keys(n, 12);
    // By x, then y, then position: the lexicographic order of the pairs.
    std::vector<std::uint32_t> expected(n);
    std::iota(expected.begin(), expected.end(), std::uint32_t{0});
    std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
      return x[a] < x[b] || (x[a] == x[b] && y[a] < y[b]);
    });
    std::vector<std::uint32_t> order = methods::ascending_order(y);
    methods::order_by_key(x, order);
    EXPECT_EQ(order, expected) << n;
  }
}

// Keys that are all floats are sorted on their 32 bits: the same order,
// both zeros one key, subnormal and largest floats, infinities and ties.
TEST(ValueOrder, FloatKeysAsAStableSort) {
  std::mt19937 random(9);
  const float specials[] = {0.0f,
                            -0.0f,
                            std::numeric_limits<float>::denorm_min(),
                            -std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
  std::uniform_int_distribution<std::size_t> special(0, std::size(specials) - 1);
  std::normal_distribution<float> wide(0.0f, 1e4f);
  std::uniform_int_distribution<int> kind(0, 2);
  for (const std::size_t n : {1u, 5u, 3000u, 70000u}) {
    std::vector<double> keys(n);
    for (double& k : keys) {
      const int which = kind(random);
      k = which == 0   ? specials[special(random)]
          : which == 1 ? wide(random)
                       : std::round(wide(random) / 1000.0f);  // ties
    }
    std::vector<std::uint32_t> expected(n);
    std::iota(expected.begin(), expected.end(), std::uint32_t{0});
    std::stable_sort(expected.begin(), expected.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    EXPECT_EQ(methods::ascending_order(keys), expected) << n;
    // From a given order: by the keys, then by that order.
    std::vector<std::uint32_t> reversed(n);
    std::iota(reversed.rbegin(), reversed.rend(), std::uint32_t{0});
    std::vector<std::uint32_t> expected_from = reversed;
    std::stable_sort(expected_from.begin(), expected_from.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    methods::order_by_key(keys, reversed);
    EXPECT_EQ(reversed, expected_from) << n;
  }
}

}  // namespace
