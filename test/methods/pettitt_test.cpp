// SPDX-License-Identifier: MIT
// Pettitt's change-point test: the published examples, the statistic
// against its definition as a double sum of signs, and the permutation p
// against the exact permutation distribution of short series and against
// its definition drawn straight.
#include "methods/pettitt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "methods/pettitt_nulls.h"
#include "methods/pettitt_tie_free_nulls.h"
#include "methods/random_series.h"
#include "support/pettitt_reference.h"

namespace {

// Pettitt (1979), Table 1.
const std::vector<double> kPettittTable1 = {
    -1.05, 0.96,  1.22,  0.58, -0.98, -0.03, -1.54, -0.71, -0.35, 0.66, 0.44, 0.91,  -0.02, -1.42,
    1.26,  -1.02, -0.81, 1.66, 1.05,  0.97,  2.14,  1.22,  -0.24, 1.60, 0.72, -0.12, 0.44,  0.03,
    0.66,  0.56,  1.37,  1.66, 0.10,  0.80,  1.29,  0.49,  -0.07, 1.18, 3.29, 1.84};

// Annual flow of the Nile at Aswan, 1871-1970 (10^8 m^3).
const std::vector<double> kNile = {
    1120, 1160, 963, 1210, 1160, 1160, 813,  1230, 1370, 1140, 995,  935,  1110, 994,  1020,
    960,  1180, 799, 958,  1140, 1100, 1210, 1150, 1250, 1260, 1220, 1030, 1100, 774,  840,
    874,  694,  940, 833,  701,  916,  692,  1020, 1050, 969,  831,  726,  456,  824,  702,
    1120, 1100, 832, 764,  821,  768,  845,  864,  862,  698,  845,  744,  796,  1040, 759,
    781,  865,  845, 944,  984,  897,  822,  1010, 771,  676,  649,  846,  812,  742,  801,
    1040, 860,  874, 848,  890,  744,  749,  838,  1050, 918,  986,  797,  923,  975,  815,
    1020, 906,  901, 1170, 912,  746,  919,  718,  714,  740};

int sign(double v) {
  return (v > 0) - (v < 0);
}

// Pettitt's own form: U_t = sum over i <= t < j of sgn(x_i - x_j); K and the first t reaching it.
methods::ChangePoint definitional_change(const std::vector<double>& x) {
  methods::ChangePoint c;
  const std::size_t n = x.size();
  for (std::size_t t = 1; t < n; ++t) {
    std::int64_t u = 0;
    for (std::size_t i = 0; i < t; ++i) {
      for (std::size_t j = t; j < n; ++j) u += sign(x[i] - x[j]);
    }
    if (std::llabs(u) > c.statistic || c.position == 0) {
      c.statistic = std::llabs(u);
      c.position = static_cast<std::int32_t>(t);
    }
  }
  return c;
}

methods::ChangePoint change_of(const std::vector<double>& x) {
  return *methods::pettitt_change(methods::twice_mid_ranks(x));
}

TEST(Pettitt, PublishedExamples) {
  const methods::ChangePoint table1 = change_of(kPettittTable1);
  EXPECT_EQ(table1.statistic, 232);
  EXPECT_EQ(table1.position, 17);
  EXPECT_NEAR(methods::pettitt_approximate_p(table1.statistic, 40), 0.0146, 0.00005);
  const methods::ChangePoint nile = change_of(kNile);
  EXPECT_EQ(nile.statistic, 1617);
  EXPECT_EQ(1871 + nile.position - 1, 1898);
}

using test_series::random_series;

TEST(Pettitt, StatisticAgainstTheDoubleSum) {
  std::mt19937_64 random(21);
  for (int n : {2, 3, 7, 40, 101}) {
    for (int kind = 0; kind < 5; ++kind) {
      const std::vector<double> x = random_series(random, n, kind);
      const methods::ChangePoint fast = change_of(x);
      const methods::ChangePoint slow = definitional_change(x);
      EXPECT_EQ(fast.statistic, slow.statistic) << n << " " << kind;
      EXPECT_EQ(fast.position, slow.position) << n << " " << kind;
    }
  }
  EXPECT_FALSE(methods::pettitt_change(methods::twice_mid_ranks(std::vector<double>{1.0})));
}

// The exact permutation probability P(K* >= K) of a short series, over all n! orders.
double exact_permutation_p(std::vector<double> x, std::int64_t k) {
  std::sort(x.begin(), x.end());
  std::int64_t reached = 0;
  std::int64_t all = 0;
  do {
    ++all;
    if (definitional_change(x).statistic >= k) ++reached;
  } while (std::next_permutation(x.begin(), x.end()));
  // next_permutation over a multiset visits each distinct order once; weigh
  // the orders alike, as the n! orders of the ranks are.
  return static_cast<double>(reached) / static_cast<double>(all);
}

// With many draws the permutation p is the exact one within its sampling error.
TEST(Pettitt, PermutationPAgainstTheExactDistribution) {
  const std::vector<std::vector<double>> cases = {
      {3, 1, 4, 1, 5, 9, 2}, {1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 2, 5, 5, 1, 1}, {5, 4, 6, 3, 7, 2}};
  for (const std::vector<double>& x : cases) {
    const std::vector<std::int32_t> ranks = methods::twice_mid_ranks(x);
    const methods::ChangePoint c = *methods::pettitt_change(ranks);
    const double exact = exact_permutation_p(x, c.statistic);
    constexpr std::int32_t kDraws = 199'999;
    const double p = methods::pettitt_permutation_p(ranks, c.statistic, kDraws);
    const double error = std::sqrt(exact * (1.0 - exact) / kDraws);
    EXPECT_NEAR(p, exact, 5.0 * error + 1.0 / kDraws) << x.size();
  }
}

// Where the approximation is accurate (p below 0.5, many values) the two agree within
// the sampling error of 9999 draws.
TEST(Pettitt, PermutationPNearTheApproximation) {
  std::mt19937_64 random(5);
  std::normal_distribution<double> noise(0.0, 1.0);
  int compared = 0;
  while (compared < 4) {
    std::vector<double> x(300);
    for (std::size_t t = 0; t < x.size(); ++t) x[t] = noise(random) + (t >= 120 ? 0.25 : 0.0);
    const std::vector<std::int32_t> ranks = methods::twice_mid_ranks(x);
    const methods::ChangePoint c = *methods::pettitt_change(ranks);
    const double approximate = methods::pettitt_approximate_p(c.statistic, 300);
    if (approximate < 0.005 || approximate > 0.3) continue;
    ++compared;
    const double p = methods::pettitt_permutation_p(ranks, c.statistic, 9999);
    const double error = std::sqrt(approximate * (1.0 - approximate) / 9999.0);
    EXPECT_NEAR(p, approximate, 5.0 * error + 0.05 * approximate) << approximate;
  }
}

// Series of several lengths, tie-free, on a grid of halves, of a few levels and with a
// step, with their number of draws.
struct DrawnCase {
  int n;
  int kind;  // random_series' kinds, 5: three levels
  std::int32_t permutations;
};
const DrawnCase kDrawnCases[] = {{2, 0, 99},    {3, 5, 99},    {5, 0, 999},   {10, 1, 999},
                                 {23, 5, 999},  {40, 2, 999},  {80, 0, 9999}, {80, 1, 999},
                                 {150, 5, 499}, {150, 3, 499}, {400, 1, 199}, {1000, 0, 49}};

std::vector<double> drawn_case_series(std::mt19937_64& random, const DrawnCase& c) {
  if (c.kind != 5) return random_series(random, c.n, c.kind);
  std::vector<double> x(static_cast<std::size_t>(c.n));
  for (double& v : x) v = static_cast<double>(random() % 3);
  return x;
}

// The program's kind, seeds and draws give the p of the definition drawn
// straight: the early exit, the sorted null drawn at a kind's second series
// and the binary search in it afterwards, and the mirror image and time
// reversal of a series, which share its kind and K.
TEST(Pettitt, PermutationPAgainstTheDefinition) {
  std::mt19937_64 random(31);
  for (const DrawnCase& c : kDrawnCases) {
    const std::vector<double> x = drawn_case_series(random, c);
    const std::vector<std::int32_t> groups = pettitt_reference::kind_of(x);
    const std::vector<std::int32_t> ranks = methods::twice_mid_ranks(x);
    const methods::PettittKind kind = methods::pettitt_kind(ranks);
    EXPECT_EQ(kind.groups, groups) << c.n;
    EXPECT_EQ(kind.hash, pettitt_reference::kind_hash(groups)) << c.n;
    const std::int64_t k = methods::pettitt_change(ranks)->statistic;
    ASSERT_EQ(k, pettitt_reference::statistic(x));
    const std::vector<std::int64_t> null = pettitt_reference::null_of(groups, c.permutations);
    std::vector<std::int64_t> sorted = null;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(methods::pettitt_sorted_null(kind, c.permutations), sorted) << c.n;
    // Thresholds around K, and every value the null takes.
    std::vector<std::int64_t> thresholds = {0, 1, k - 1, k, k + 1, sorted.back() + 1};
    for (std::size_t q = 0; q < sorted.size(); q += sorted.size() / 7 + 1) {
      thresholds.push_back(sorted[q]);
    }
    methods::PettittNulls nulls(std::size_t{1} << 20);
    for (const std::int64_t threshold : thresholds) {
      const std::int64_t expected = pettitt_reference::reaching(null, threshold);
      EXPECT_EQ(methods::pettitt_reaching_draws(kind, threshold, c.permutations), expected);
      // First an early exit, then the null drawn and kept, then a search in it.
      EXPECT_EQ(nulls.reaching_draws(kind, threshold, c.permutations), expected);
    }
    const double p = pettitt_reference::permutation_p(x, c.permutations);
    const std::vector<double> reversed(x.rbegin(), x.rend());
    std::vector<double> mirrored = x;
    for (double& v : mirrored) v = -v;
    for (const std::vector<double>* y :
         {&x, &reversed, static_cast<const std::vector<double>*>(&mirrored)}) {
      const std::vector<std::int32_t> r = methods::twice_mid_ranks(*y);
      EXPECT_EQ(
          methods::pettitt_permutation_p(r, methods::pettitt_change(r)->statistic, c.permutations),
          p)
          << c.n << " " << c.kind;
    }
  }
}

// The compiled-in nulls are the draws themselves: every one drawn again by
// the program, some by the definition too; none at another B or length.
TEST(Pettitt, CompiledInNullsAsDrawn) {
  for (std::int64_t n = 2; n <= methods::kTieFreeMostValues; ++n) {
    const std::vector<std::int32_t> groups(static_cast<std::size_t>(n), 1);
    const methods::PettittKind kind = methods::pettitt_kind_of_groups(groups);
    const std::optional<methods::CountedNull> compiled = methods::tie_free_null(n, 9999);
    ASSERT_TRUE(compiled) << n;
    EXPECT_EQ(*compiled, methods::counted_null(methods::pettitt_sorted_null(kind, 9999))) << n;
    if (n == 2 || n == 17 || n == 80 || n == methods::kTieFreeMostValues) {
      std::vector<std::int64_t> sorted = pettitt_reference::null_of(groups, 9999);
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(*compiled, methods::counted_null(sorted)) << n;
    }
  }
  EXPECT_FALSE(methods::tie_free_null(methods::kTieFreeMostValues + 1, 9999));
  EXPECT_FALSE(methods::tie_free_null(80, 999));
  EXPECT_FALSE(methods::tie_free_null(1, 9999));
}

// The text form gives back any counted null, and nothing from text that is none.
TEST(Pettitt, CountedNullText) {
  const std::vector<std::int32_t> groups = {3, 1, 1, 4, 2, 1, 1, 1, 7, 1, 1};
  const methods::PettittKind kind = methods::pettitt_kind_of_groups(groups);
  const methods::CountedNull null = methods::counted_null(methods::pettitt_sorted_null(kind, 999));
  EXPECT_EQ(methods::decoded_null(methods::encoded_null(null)), null);
  const methods::CountedNull wide = {{1, 40, 1 << 30}, {2000000000, 70000, 33}};
  EXPECT_EQ(methods::decoded_null(methods::encoded_null(wide)), wide);
  for (const char* text : {"", "B", "BBv4", "BBv4J!", "BBv4JA", "CBAB5", "//////////B"}) {
    EXPECT_FALSE(methods::decoded_null(text)) << text;
  }
}

// Threads sharing the kept nulls, which keep fewer bytes than all the kinds'
// nulls take, each get the definition's count whatever the others draw or
// give up meanwhile; a null over the whole bound is never kept.
TEST(Pettitt, SharedNullsWithinTheirBound) {
  std::mt19937_64 random(8);
  struct Case {
    methods::PettittKind kind;
    std::int64_t k;
    std::int64_t expected;
  };
  std::vector<Case> cases;
  std::size_t distinct = 0;  // the distinct K* of all the kinds' nulls
  for (int i = 0; i < 12; ++i) {
    const std::vector<double> x = random_series(random, 20 + 7 * i, i % 2);
    const std::vector<std::int32_t> ranks = methods::twice_mid_ranks(x);
    const std::int64_t k = methods::pettitt_change(ranks)->statistic;
    std::vector<std::int64_t> null = pettitt_reference::null_of(pettitt_reference::kind_of(x), 999);
    cases.push_back({methods::pettitt_kind(ranks), k, pettitt_reference::reaching(null, k)});
    std::sort(null.begin(), null.end());
    distinct += static_cast<std::size_t>(std::unique(null.begin(), null.end()) - null.begin());
  }
  // Room for a null of 999 distinct K*, not for all twelve kept at once.
  constexpr std::size_t kLimit = 12'000;
  ASSERT_GT(distinct * 2 * sizeof(std::int32_t), 2 * kLimit);
  methods::PettittNulls nulls(kLimit);
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t round = 0; round < 3 * cases.size(); ++round) {
        const Case& c = cases[(round * (t + 1) + t) % cases.size()];
        if (nulls.reaching_draws(c.kind, c.k, 999) != c.expected) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(wrong.size(), 0));
  EXPECT_LE(nulls.bytes(), kLimit);
  EXPECT_GT(nulls.bytes(), 0u);
  methods::PettittNulls small(1000);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(small.reaching_draws(cases[0].kind, cases[0].k, 999), cases[0].expected);
  }
  EXPECT_LE(small.bytes(), 1000u);
}

}  // namespace
