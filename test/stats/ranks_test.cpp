// SPDX-License-Identifier: MIT
// The kernels under the Kendall tests and the ranks: dense ranks (hashed for
// few distinct values, sorted for many, on both sides of the limit), and S by
// the bitwise count tree, held to the definitional forms and, on long
// samples, to the merge count of the ordering routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "stats/randomness.h"
#include "stats/sorting.h"
#include "stats/workspace.h"
#include "support/oracles.h"

namespace {

// Ranks by sorting and searching: the number of distinct values below each.
std::vector<std::uint32_t> ranks_by_search(const std::vector<float>& values) {
  std::vector<float> distinct = values;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<std::uint32_t> rank(values.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    rank[k] = static_cast<std::uint32_t>(
        std::lower_bound(distinct.begin(), distinct.end(), values[k]) - distinct.begin());
  }
  return rank;
}

// n values drawn from `distinct` evenly spaced ones, a -0 among the zeros.
std::vector<float> sample(std::mt19937& rng, std::size_t n, std::uint32_t distinct) {
  std::vector<float> values(n);
  for (float& v : values) {
    const std::int64_t centred = static_cast<std::int64_t>(rng() % distinct) - distinct / 2;
    v = static_cast<float>(centred) * 0.25f;
    if (v == 0.0f && rng() % 2 == 0) v = -0.0f;
  }
  return values;
}

struct Ranked {
  std::vector<std::uint32_t> rank;
  std::vector<std::uint32_t> count;
  sorting::DenseRanks view() const {
    return {static_cast<std::uint32_t>(count.size()), count.data()};
  }
};

Ranked dense(const std::vector<float>& values) {
  Ranked out;
  out.rank.resize(values.size());
  work::Scope scope;
  const std::optional<sorting::DenseRanks> r =
      sorting::dense_ranks(values.data(), values.size(), out.rank.data(), scope);
  EXPECT_TRUE(r.has_value());
  if (r) out.count.assign(r->count, r->count + r->distinct);
  return out;
}

struct SizeCase {
  std::size_t n;
  std::uint32_t distinct;  // drawn from; fewer may occur
};

class DenseRanksSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(DenseRanksSizes, MatchRanksBySearch) {
  std::mt19937 rng(static_cast<unsigned>(GetParam().n * 31 + GetParam().distinct));
  std::vector<float> values = sample(rng, GetParam().n, GetParam().distinct);
  if (GetParam().distinct >= GetParam().n) {
    // Every value distinct: a permutation of n steps.
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = static_cast<float>(k) - 1000.0f;
    std::shuffle(values.begin(), values.end(), rng);
  }
  const Ranked r = dense(values);
  EXPECT_EQ(r.rank, ranks_by_search(values));
  std::vector<std::uint32_t> count(r.count.size(), 0);
  for (std::uint32_t k : r.rank) ++count.at(k);
  EXPECT_EQ(r.count, count);
}

// 32768 distinct values are told apart by hashing, 32769 by sorting.
INSTANTIATE_TEST_SUITE_P(Kernels, DenseRanksSizes,
                         ::testing::Values(SizeCase{1, 1}, SizeCase{2, 2}, SizeCase{80, 7},
                                           SizeCase{5000, 3000}, SizeCase{100000, 13},
                                           SizeCase{32768, 32768}, SizeCase{32769, 32769},
                                           SizeCase{100000, 100000}, SizeCase{200000, 60000}));

TEST(DenseRanks, ExtremeValuesAndSignedZeros) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> values = {0.0f, -0.0f, inf, -inf, 1e-45f, -1e-45f, 3.4e38f, 0.0f};
  const Ranked r = dense(values);
  EXPECT_EQ(r.rank, (std::vector<std::uint32_t>{2, 2, 5, 0, 3, 1, 4, 2}));
  EXPECT_EQ(r.count, (std::vector<std::uint32_t>{1, 1, 3, 1, 1, 1}));
}

// A NaN anywhere leaves nothing to rank: early, and late in a sample of more
// distinct values than the hash table takes (found by the sort).
TEST(DenseRanks, NothingWithANaN) {
  for (const std::size_t n : {1u, 80u, 40000u}) {
    for (const std::size_t at : {std::size_t{0}, n / 2, n - 1}) {
      std::vector<float> values(n);
      for (std::size_t k = 0; k < n; ++k) values[k] = static_cast<float>(k);
      values[at] =
          std::copysign(std::numeric_limits<float>::quiet_NaN(), at % 2 == 0 ? 1.0f : -1.0f);
      std::vector<std::uint32_t> rank(n);
      work::Scope scope;
      EXPECT_FALSE(sorting::dense_ranks(values.data(), n, rank.data(), scope).has_value())
          << n << " values, NaN at " << at;
    }
  }
}

TEST(KendallKernels, MatchTheDefinitionOnShortSamples) {
  std::mt19937 rng(1961u);
  for (int trial = 0; trial < 400; ++trial) {
    const std::size_t n = rng() % 90;
    const std::uint32_t distinct = 1 + rng() % (trial % 2 == 0 ? 5 : 200);
    const std::vector<float> x = sample(rng, n, distinct);
    const std::vector<float> y = sample(rng, n, 1 + rng() % 40);
    const Ranked rx = dense(x);
    const Ranked ry = dense(y);
    std::vector<float> u;
    std::vector<float> v;
    oracle::OrdKendall(x, y, u, v);
    ASSERT_EQ(sorting::kendall_s(rx.rank.data(), rx.view(), ry.rank.data(), ry.view(), n),
              oracle::SKendall(u, v))
        << "trial " << trial;
    std::vector<float> positions(n);
    for (std::size_t k = 0; k < n; ++k) positions[k] = static_cast<float>(k + 1);
    ASSERT_EQ(sorting::sign_sum(ry.rank.data(), ry.view(), n), oracle::SKendall(positions, y))
        << "trial " << trial;
  }
}

// Long samples: the bitwise count against the merge count of SKendall, with
// few distinct values (deep tie groups) and with nearly all distinct.
// SKendall counts ascending u on the dense ranks too, so it is handed the
// pairs in reverse (descending u), which takes its merge count and turns
// every sign: S of the reversed pairs is -S.
TEST(KendallKernels, MatchTheMergeCountOnLongSamples) {
  std::mt19937 rng(2026u);
  for (const std::uint32_t distinct : {2u, 9u, 1000u, 1u << 20}) {
    const std::size_t n = 150000;
    const std::vector<float> x = sample(rng, n, distinct);
    const std::vector<float> y = sample(rng, n, distinct == 2 ? 3 : distinct);
    const auto count = static_cast<std::int32_t>(n);
    std::vector<float> u(n);
    std::vector<float> v(n);
    OrdKendall(x.data(), count, y.data(), u.data(), v.data());
    std::reverse(u.begin(), u.end());
    std::reverse(v.begin(), v.end());
    std::int64_t merged = 0;
    SKendall(u.data(), count, v.data(), merged);
    const Ranked rx = dense(x);
    const Ranked ry = dense(y);
    EXPECT_EQ(sorting::kendall_s(rx.rank.data(), rx.view(), ry.rank.data(), ry.view(), n), -merged)
        << distinct << " distinct";

    std::vector<float> positions(n);
    for (std::size_t k = 0; k < n; ++k) positions[k] = static_cast<float>(n - k);
    std::vector<float> reversed_y(y.rbegin(), y.rend());
    SKendall(positions.data(), count, reversed_y.data(), merged);
    EXPECT_EQ(sorting::sign_sum(ry.rank.data(), ry.view(), n), -merged) << distinct << " distinct";
  }
}

struct TwoSample {
  std::int32_t asymptotic = -1;
  float statistic = -7.0f;
  float alfap = -7.0f;
  bool operator==(const TwoSample& o) const {
    return asymptotic == o.asymptotic &&
           std::bit_cast<std::uint32_t>(statistic) == std::bit_cast<std::uint32_t>(o.statistic) &&
           std::bit_cast<std::uint32_t>(alfap) == std::bit_cast<std::uint32_t>(o.alfap);
  }
};

// The two sub-series read in place from one series (pooled where they
// stand) give the outcomes of the same values in two separate arrays, with
// and without NaNs (which the ranks of RankX handle).
TEST(HomogeneityTests, HalvesInPlaceAsInSeparateArrays) {
  std::mt19937 rng(1947u);
  for (int trial = 0; trial < 200; ++trial) {
    const std::size_t n = rng() % (trial % 10 == 0 ? 5000 : 60);
    std::vector<float> x = sample(rng, n, 1 + rng() % 50);
    if (trial % 4 == 3 && n > 0) x[rng() % n] = std::numeric_limits<float>::quiet_NaN();
    const auto n1 = static_cast<std::int32_t>(n == 0 ? 0 : rng() % (n + 1));
    const auto n2 = static_cast<std::int32_t>(n) - n1;
    const std::vector<float> first(x.begin(), x.begin() + n1);
    const std::vector<float> second(x.begin() + n1, x.end());
    for (const auto test : {MannWhitney, TVar}) {
      TwoSample in_place;
      TwoSample separate;
      test(x.data(), n1, x.data() + n1, n2, in_place.asymptotic, in_place.statistic,
           in_place.alfap);
      test(first.data(), n1, second.data(), n2, separate.asymptotic, separate.statistic,
           separate.alfap);
      ASSERT_TRUE(in_place == separate) << "trial " << trial;
    }
  }
}

// A series' shared ranks: the ranks and counts of dense_ranks, and (for many
// distinct values) every position once, ascending by value, equal values by
// position.
TEST(SeriesRanks, AsDenseRanksWithTheStableOrder) {
  std::mt19937 rng(1979u);
  for (const std::uint32_t distinct : {1u, 40u, 30000u, 1u << 22}) {
    for (const std::size_t n :
         {std::size_t{0}, std::size_t{1}, std::size_t{90}, std::size_t{70000}}) {
      const std::vector<float> x = sample(rng, n, distinct);
      const std::optional<sorting::SeriesRanks> r = sorting::series_ranks(x.data(), n);
      ASSERT_TRUE(r.has_value());
      const Ranked own = dense(x);
      EXPECT_EQ(r->rank, own.rank) << distinct << " of " << n;
      EXPECT_EQ(r->count, own.count) << distinct << " of " << n;
      if (r->order.empty()) continue;
      std::vector<std::uint32_t> stable(n);
      for (std::size_t k = 0; k < n; ++k) stable[k] = static_cast<std::uint32_t>(k);
      std::stable_sort(stable.begin(), stable.end(),
                       [&](std::uint32_t a, std::uint32_t b) { return own.rank[a] < own.rank[b]; });
      EXPECT_EQ(r->order, stable) << distinct << " of " << n;
    }
  }
  // Many distinct values in [1, 2) beside the extremes: one bucket holds nearly all.
  std::vector<float> extremes(40000);
  for (std::size_t k = 0; k < extremes.size(); ++k) {
    extremes[k] = 1.0f + static_cast<float>(rng() % 8000000) * 0x1p-23f;
  }
  const float inf = std::numeric_limits<float>::infinity();
  for (const float v : {inf, -inf, 0.0f, -0.0f, 1e-45f, -3.4e38f, 1.0f, inf}) {
    extremes[rng() % extremes.size()] = v;
  }
  const std::optional<sorting::SeriesRanks> r =
      sorting::series_ranks(extremes.data(), extremes.size());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->rank, ranks_by_search(extremes));
  ASSERT_EQ(r->order.size(), extremes.size());
  for (std::size_t k = 1; k < r->order.size(); ++k) {
    const std::uint32_t a = r->order[k - 1];
    const std::uint32_t b = r->order[k];
    ASSERT_TRUE(extremes[a] < extremes[b] || (extremes[a] == extremes[b] && a < b)) << k;
  }
  std::vector<float> with_nan(50000, 1.0f);
  for (std::size_t k = 0; k < with_nan.size(); ++k) with_nan[k] = static_cast<float>(k);
  with_nan[777] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(sorting::series_ranks(with_nan.data(), with_nan.size()).has_value());
}

struct Outcome {
  std::int32_t asymptotic = -1;
  float statistic = -7.0f;
  float alfap = -7.0f;
  double z = -7.0;
  bool operator==(const Outcome& o) const {
    return asymptotic == o.asymptotic &&
           std::bit_cast<std::uint32_t>(statistic) == std::bit_cast<std::uint32_t>(o.statistic) &&
           std::bit_cast<std::uint32_t>(alfap) == std::bit_cast<std::uint32_t>(o.alfap) &&
           std::bit_cast<std::uint64_t>(z) == std::bit_cast<std::uint64_t>(o.z);
  }
};

bool same_tally(const KendallTally& a, const KendallTally& b) {
  return a.counted == b.counted && a.n == b.n && a.s == b.s && a.tied_x == b.tied_x &&
         a.tied_y == b.tied_y && a.tie_term_y == b.tie_term_y;
}

// The tests that take a series' shared ranks give every bit the tests that
// rank on their own give: few and many distinct values, groups of equal
// values small (the pairs put in order one group at a time) and large.
TEST(SeriesRanks, TestsGiveTheOutcomesOfTheirOwnRanking) {
  std::mt19937 rng(1983u);
  struct Case {
    std::size_t n;
    std::uint32_t distinct;
  };
  for (const Case c :
       {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{12, 5}, Case{80, 1u << 22}, Case{5000, 30},
        Case{120000, 1u << 24}, Case{120000, 1u << 17}, Case{120000, 200000}, Case{120000, 500}}) {
    std::vector<float> x = sample(rng, c.n, c.distinct);
    // Among many distinct values one group of 50 equal ones.
    if (c.distinct == 200000) {
      for (int k = 0; k < 50; ++k) x[rng() % c.n] = x[0];
    }
    const std::optional<sorting::SeriesRanks> ranks = sorting::series_ranks(x.data(), c.n);
    ASSERT_TRUE(ranks.has_value());
    const auto n = static_cast<std::int32_t>(c.n);
    const float* lagged = n > 0 ? x.data() + 1 : x.data();
    Outcome own;
    Outcome shared;
    KendallTally own_tally;
    KendallTally shared_tally;
    KendallTauZ(x.data(), n - 1, lagged, own.asymptotic, own.statistic, own.alfap, own.z,
                own_tally);
    KendallTauZ(x.data(), n - 1, lagged, shared.asymptotic, shared.statistic, shared.alfap,
                shared.z, shared_tally, &*ranks);
    EXPECT_TRUE(own == shared && same_tally(own_tally, shared_tally)) << "lag 1, n " << c.n;
    KendallTrendZ(x.data(), n, own.asymptotic, own.statistic, own.alfap, own.z, own_tally);
    KendallTrendZ(x.data(), n, shared.asymptotic, shared.statistic, shared.alfap, shared.z,
                  shared_tally, &*ranks);
    EXPECT_TRUE(own == shared && same_tally(own_tally, shared_tally)) << "trend, n " << c.n;
    for (const std::int32_t n1 : {0, n / 3, n / 2, n}) {
      MannWhitneyZ(x.data(), n1, x.data() + n1, n - n1, own.asymptotic, own.statistic, own.alfap,
                   own.z);
      MannWhitneyZ(x.data(), n1, x.data() + n1, n - n1, shared.asymptotic, shared.statistic,
                   shared.alfap, shared.z, &*ranks);
      EXPECT_TRUE(own == shared) << "rank sum, n " << c.n << ", n1 " << n1;
    }
  }
}

}  // namespace
