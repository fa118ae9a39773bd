// SPDX-License-Identifier: MIT
// The distributions a thread keeps between series: a value computed after
// others of the same shape (shorter and longer tails, other keys in between,
// entries given up) has the same bits as one computed by a thread that kept
// nothing yet.
#include "exact/distribution_cache.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "exact/exact.h"

namespace {

struct Series {
  std::vector<float> values;
  std::int32_t n1 = 0;
};

// Four p-values as bits, absent ones as a marker that no double has.
std::vector<std::uint64_t> bits_of(const ExactPValues& p) {
  std::vector<std::uint64_t> bits;
  for (const auto& v : {p.autocorrelation, p.trend, p.mean, p.variance}) {
    bits.push_back(v ? std::bit_cast<std::uint64_t>(*v) : 0x7ff4000000000001ULL);
  }
  return bits;
}

std::vector<std::uint64_t> fresh_thread_bits(const Series& s) {
  std::vector<std::uint64_t> bits;
  std::thread([&] {
    bits =
        bits_of(exact_p_values(s.values.data(), static_cast<std::int32_t>(s.values.size()), s.n1));
  }).join();
  return bits;
}

// Series of a few lengths, tie-free and tied, near and far from their
// expectations, so that kept entries are asked for shorter and longer tails.
std::vector<Series> mixed_series() {
  std::mt19937 random(2025);
  std::vector<Series> all;
  for (const int n : {12, 25, 80, 80, 81, 25, 80, 150, 80, 12, 81, 150}) {
    for (int variant = 0; variant < 4; ++variant) {
      Series s;
      std::uniform_int_distribution<int> value(0, variant == 1 ? n / 3 : 100000);
      for (int i = 0; i < n; ++i) {
        // variant 2 trends strongly, variant 3 a little: far and middling tails.
        const int trend = variant == 2 ? 3000 * i : variant == 3 ? 300 * i : 0;
        s.values.push_back(static_cast<float>(value(random) + trend));
      }
      s.n1 = n / 2 + variant;
      all.push_back(s);
    }
  }
  return all;
}

TEST(DistributionCache, KeptDistributionsGiveTheBitsOfAFreshThread) {
  const std::vector<Series> all = mixed_series();
  std::size_t computed = 0;
  for (const Series& s : all) {
    const auto n = static_cast<std::int32_t>(s.values.size());
    const std::vector<std::uint64_t> here = bits_of(exact_p_values(s.values.data(), n, s.n1));
    EXPECT_EQ(here, fresh_thread_bits(s)) << "n = " << n << ", n1 = " << s.n1;
    for (const std::uint64_t b : here) computed += b != 0x7ff4000000000001ULL;
  }
  EXPECT_GT(computed, all.size() * 2);  // most values exist: the comparison says something
}

// An entry counted by its size alone, for the policy of keeping.
struct Counted {
  std::size_t count = 0;
  int made = 0;
  std::size_t size() const { return count; }
  std::size_t bytes() const { return count * sizeof(double); }
};

TEST(DistributionCache, LongerEntriesServeShorterRequestsAndBigOnesAreNotKept) {
  exact::DistributionCache<Counted> cache;
  int made = 0;
  const auto make = [&](std::size_t size) { return Counted{size, ++made}; };
  const std::int64_t a[] = {80};
  const std::int64_t b[] = {40, 40};
  EXPECT_EQ(cache.find_or_make(a, 100, make)->made, 1);
  EXPECT_EQ(cache.find_or_make(a, 60, make)->made, 1);   // shorter: the kept one
  EXPECT_EQ(cache.find_or_make(b, 60, make)->made, 2);   // another key
  EXPECT_EQ(cache.find_or_make(a, 200, make)->made, 3);  // longer: made again, replacing it
  EXPECT_EQ(cache.find_or_make(a, 150, make)->made, 3);
  EXPECT_EQ(cache.find_or_make(b, 10, make)->made, 2);
  const std::size_t too_big = exact::DistributionCache<Counted>::kBytes / sizeof(double) + 1;
  EXPECT_EQ(cache.find_or_make(a, too_big, make)->made, 4);
  EXPECT_EQ(cache.find_or_make(a, too_big, make)->made, 5);  // never kept
  EXPECT_EQ(cache.find_or_make(a, 200, make)->made, 3);      // the kept one is still there
}

TEST(DistributionCache, TheLeastRecentlyUsedGoesFirst) {
  using Cache = exact::DistributionCache<Counted>;
  Cache cache;
  int made = 0;
  const auto make = [&](std::size_t size) { return Counted{size, ++made}; };
  // Entries of a third of the room each: the fourth pushes out the one used least recently.
  const std::size_t third = Cache::kBytes / sizeof(double) / 3;
  const std::int64_t k1[] = {1}, k2[] = {2}, k3[] = {3}, k4[] = {4};
  cache.find_or_make(k1, third, make);
  cache.find_or_make(k2, third, make);
  cache.find_or_make(k3, third, make);
  cache.find_or_make(k1, third, make);  // used again: k2 is now the oldest
  cache.find_or_make(k4, third, make);
  EXPECT_EQ(cache.find_or_make(k1, third, make)->made, 1);
  EXPECT_EQ(cache.find_or_make(k3, third, make)->made, 3);
  EXPECT_EQ(cache.find_or_make(k2, third, make)->made, 5);  // given up, made again
}

}  // namespace
