// SPDX-License-Identifier: MIT
// The orderings the tests and the methods share, against plain models: the
// radix sort against a stable comparison sort at every digit width it is
// used with, the inversion count against the count of every pair (on
// threads, backwards and in order), the mid-rank walk against the average of
// the sorted positions of each value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "methods/test_spreads.h"
#include "stats/inversions.h"
#include "stats/radix_sort.h"
#include "stats/sorting.h"

namespace {

struct Item {
  std::uint64_t key;
  std::uint32_t position;
};

// Keys from few distinct values (many ties) to all distinct, within `bits`.
std::vector<Item> items(std::size_t n, int bits, std::uint64_t distinct, std::uint32_t seed) {
  std::mt19937_64 random(seed);
  const std::uint64_t mask = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
  std::vector<std::uint64_t> values(distinct);
  for (std::uint64_t& v : values) v = random() & mask;
  std::vector<Item> out(n);
  for (std::size_t k = 0; k < n; ++k) {
    out[k] = {values[random() % distinct], static_cast<std::uint32_t>(k)};
  }
  return out;
}

template <int KeyBits, int DigitBits>
void expect_stable_order(std::size_t n, std::uint64_t distinct, std::uint32_t seed) {
  std::vector<Item> sorted = items(n, KeyBits, distinct, seed);
  std::vector<Item> expected = sorted;
  std::stable_sort(expected.begin(), expected.end(),
                   [](const Item& a, const Item& b) { return a.key < b.key; });
  sorting::radix_sort<KeyBits, DigitBits>(sorted, [](const Item& item) { return item.key; });
  ASSERT_EQ(sorted.size(), expected.size());
  for (std::size_t k = 0; k < n; ++k) {
    ASSERT_EQ(sorted[k].position, expected[k].position)
        << KeyBits << "/" << DigitBits << " n " << n << " at " << k;
  }
}

TEST(Orderings, RadixSortIsTheStableOrderAtEveryWidth) {
  for (const std::size_t n : {0u, 1u, 2u, 300u, 5000u}) {
    for (const std::uint64_t distinct : {1u, 3u, 1000u, 100000u}) {
      expect_stable_order<32, 8>(n, distinct, 1);
      expect_stable_order<32, 11>(n, distinct, 2);
      expect_stable_order<64, 11>(n, distinct, 3);
    }
  }
}

template <typename Key>
std::int64_t pairs_out_of_order(const std::vector<Key>& keys) {
  std::int64_t count = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (std::size_t j = i + 1; j < keys.size(); ++j) count += keys[j] < keys[i];
  }
  return count;
}

TEST(Orderings, InversionCountIsEveryPairOutOfOrder) {
  std::mt19937 random(20270104);
  const methods::Spread spreads[] = {{}, test_spreads::on_threads, test_spreads::backwards};
  for (const std::size_t n : {0u, 1u, 31u, 32u, 33u, 1000u, 3000u}) {
    for (const int levels : {2, 50, 1 << 20}) {
      std::uniform_int_distribution<int> value(0, levels - 1);
      std::vector<std::uint32_t> whole(n);
      std::vector<double> real(n);
      for (std::size_t k = 0; k < n; ++k) {
        whole[k] = static_cast<std::uint32_t>(value(random));
        // -0 and +0 are one key, as the methods' doubles take them.
        real[k] = whole[k] == 0 && k % 2 == 1 ? -0.0 : 0.5 * whole[k] - 7.0;
      }
      for (const methods::Spread& spread : spreads) {
        std::vector<std::uint32_t> w = whole;
        std::vector<double> r = real;
        EXPECT_EQ(sorting::sort_counting_inversions(w, spread), pairs_out_of_order(whole)) << n;
        EXPECT_EQ(sorting::sort_counting_inversions(r, spread), pairs_out_of_order(real)) << n;
        EXPECT_TRUE(std::is_sorted(w.begin(), w.end()));
        EXPECT_TRUE(std::is_sorted(r.begin(), r.end()));
      }
    }
  }
}

TEST(Orderings, MidRanksAreTheMeanSortedPositionOfEachValue) {
  const std::vector<double> values = {3.0, 1.0, 3.0, 2.0, 3.0, 1.0, -0.0, 0.0};
  std::vector<std::uint32_t> order(values.size());
  for (std::uint32_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return values[a] < values[b]; });
  std::vector<std::int64_t> twice(values.size(), -1);
  const bool ties = sorting::twice_mid_ranks_along(
      order.data(), order.size(),
      [&](std::uint32_t a, std::uint32_t b) { return values[a] == values[b]; },
      [&](std::uint32_t p, std::int64_t rank2) { twice[p] = rank2; });
  EXPECT_TRUE(ties);
  for (std::size_t p = 0; p < values.size(); ++p) {
    // Twice the mean of the 1-based sorted positions holding values[p].
    std::int64_t sum = 0, count = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
      if (values[order[k]] == values[p]) sum += static_cast<std::int64_t>(k + 1), ++count;
    }
    EXPECT_EQ(twice[p] * count, 2 * sum) << p;
  }
  EXPECT_EQ(sorting::mid_rank(7), 3.5f);
  const std::uint32_t single[] = {0};
  EXPECT_FALSE(sorting::twice_mid_ranks_along(
      single, 1, [](std::uint32_t, std::uint32_t) { return true; },
      [](std::uint32_t, std::int64_t rank2) { EXPECT_EQ(rank2, 2); }));
}

}  // namespace
