// SPDX-License-Identifier: MIT
// Exact p-values against their definitions: every distinct arrangement of the
// second Kendall sample, every choice of the first sub-series' places, counted
// one by one on random samples with and without ties; and the algorithms'
// 64-bit and double counts, and their two routes where both apply, against
// each other on larger samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "exact/exact.h"
#include "exact/kendall_inversions.h"
#include "exact/kendall_tables.h"
#include "exact/score_sum.h"
#include "stats/randomness.h"
#include "support/oracles.h"

namespace {

// Kendall: y's distinct arrangements (next_permutation over the sorted values
// visits each once) against x, S of each by the definitional routines.
double kendall_by_enumeration(const std::vector<float>& x, std::vector<float> y) {
  std::vector<float> u, v;
  oracle::OrdKendall(x, y, u, v);
  const std::int64_t s = oracle::SKendall(u, v);
  const std::int64_t a = s < 0 ? -s : s;
  std::sort(y.begin(), y.end());
  std::uint64_t extreme = 0, total = 0;
  do {
    oracle::OrdKendall(x, y, u, v);
    const std::int64_t t = oracle::SKendall(u, v);
    if (t >= a || t <= -a) ++extreme;
    ++total;
  } while (std::next_permutation(y.begin(), y.end()));
  return static_cast<double>(extreme) / static_cast<double>(total);
}

// Two-sample scores: every subset of n1 places, its score sum against the
// observed one's distance from m * (sum of scores) / N.
double scores_by_enumeration(const std::vector<std::int64_t>& score, std::size_t n1) {
  const std::size_t n = score.size();
  std::int64_t all = 0, observed = 0;
  for (std::size_t k = 0; k < n; ++k) all += score[k];
  for (std::size_t k = 0; k < n1; ++k) observed += score[k];
  const std::int64_t nn = static_cast<std::int64_t>(n);
  const std::int64_t centre = static_cast<std::int64_t>(n1) * all;
  const std::int64_t distance = std::abs(nn * observed - centre);
  std::uint64_t extreme = 0, total = 0;
  for (std::uint32_t mask = 0; mask < (1u << n); ++mask) {
    if (static_cast<std::size_t>(__builtin_popcount(mask)) != n1) continue;
    std::int64_t sum = 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (mask & (1u << k)) sum += score[k];
    }
    if (std::abs(nn * sum - centre) >= distance) ++extreme;
    ++total;
  }
  return static_cast<double>(extreme) / static_cast<double>(total);
}

// Twice the mid-ranks by counting.
std::vector<std::int64_t> twice_ranks(const std::vector<float>& value) {
  std::vector<float> rank;
  std::int32_t ties = 0;
  oracle::RankX(value, ties, rank);
  std::vector<std::int64_t> twice(rank.size());
  for (std::size_t k = 0; k < rank.size(); ++k)
    twice[k] = static_cast<std::int64_t>(2.0f * rank[k]);
  return twice;
}

// Values drawn from `levels` equally spaced values: few levels, many ties.
std::vector<float> draw(std::mt19937& rng, std::size_t n, int levels) {
  std::uniform_int_distribution<int> level(0, levels - 1);
  std::vector<float> x(n);
  for (float& v : x) v = static_cast<float>(level(rng)) * 0.5f;
  return x;
}

std::vector<float> positions(std::size_t n) {
  std::vector<float> p(n);
  for (std::size_t k = 0; k < n; ++k) p[k] = static_cast<float>(k + 1);
  return p;
}

TEST(ExactOracle, KendallMatchesEnumeration) {
  std::mt19937 rng(20261222);
  int compared = 0;
  for (int round = 0; round < 300; ++round) {
    const std::size_t n = 2 + static_cast<std::size_t>(round % 7);  // 2..8 pairs
    const int levels = round % 3 == 0 ? 1000 : 2 + round % 5;       // untied, or tied
    const std::vector<float> series = draw(rng, n + 1, levels);
    // The trend, the lag-1 pairs, and two independent samples.
    const std::vector<float> trend_y(series.begin(), series.begin() + static_cast<long>(n));
    const std::vector<float> first(series.begin(), series.end() - 1);
    const std::vector<float> second(series.begin() + 1, series.end());
    const std::vector<float> other = draw(rng, n, levels);
    const std::vector<float> time = positions(n);
    const std::pair<const std::vector<float>*, const std::vector<float>*> samples[] = {
        {&time, &trend_y}, {&first, &second}, {&other, &second}};
    for (const auto& [x, y] : samples) {
      const std::optional<double> p =
          exact::kendall_exact_p(x->data(), static_cast<std::int32_t>(n), y->data());
      ASSERT_TRUE(p.has_value());
      EXPECT_EQ(*p, kendall_by_enumeration(*x, *y)) << "round " << round;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 900);
}

TEST(ExactOracle, NinePairsTiedInBothMatchEnumeration) {
  const std::vector<float> series = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3};
  const std::vector<float> first(series.begin(), series.end() - 1);
  const std::vector<float> second(series.begin() + 1, series.end());
  EXPECT_EQ(exact::kendall_exact_p(first.data(), 9, second.data()),
            kendall_by_enumeration(first, second));
}

TEST(ExactOracle, ScoreSumsMatchEnumeration) {
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    const std::size_t n = 2 + static_cast<std::size_t>(round % 12);  // 2..13 values
    std::uniform_int_distribution<std::size_t> split(0, n);
    const std::size_t n1 = split(rng);
    const int levels = round % 2 == 0 ? 100000 : 2 + round % 6;
    const std::vector<float> x = draw(rng, n, levels);
    const std::int32_t m1 = static_cast<std::int32_t>(n1);
    const std::int32_t m2 = static_cast<std::int32_t>(n - n1);

    const std::optional<double> mean = exact::rank_sum_exact_p(x.data(), m1, x.data() + n1, m2);
    ASSERT_TRUE(mean.has_value());
    EXPECT_EQ(*mean, scores_by_enumeration(twice_ranks(x), n1)) << "round " << round;

    std::vector<float> d(n);
    TVarDeviations(x.data(), m1, x.data() + n1, m2, d.data());
    std::vector<std::int64_t> squared = twice_ranks(d);
    for (std::int64_t& a : squared) a *= a;
    const std::optional<double> variance =
        exact::squared_ranks_exact_p(x.data(), m1, x.data() + n1, m2);
    ASSERT_TRUE(variance.has_value());
    EXPECT_EQ(*variance, scores_by_enumeration(squared, n1)) << "round " << round;
  }
}

// Group sizes of a sample, ascending by value.
std::vector<std::int32_t> groups_of(std::vector<float> x) {
  std::sort(x.begin(), x.end());
  std::vector<std::int32_t> sizes;
  std::size_t start = 0;
  for (std::size_t k = 1; k <= x.size(); ++k) {
    if (k == x.size() || x[k] != x[start]) {
      sizes.push_back(static_cast<std::int32_t>(k - start));
      start = k;
    }
  }
  return sizes;
}

std::int64_t kendall_s(const std::vector<float>& x, const std::vector<float>& y) {
  std::vector<float> u, v;
  oracle::OrdKendall(x, y, u, v);
  return oracle::SKendall(u, v);
}

// With a tie-free first sample both Kendall routes apply: the network over
// tie tables (singleton blocks) must give the q-multinomial's counts.
TEST(ExactOracle, KendallRoutesAgree) {
  std::mt19937 rng(99);
  for (int round = 0; round < 60; ++round) {
    const std::size_t n = 9 + static_cast<std::size_t>(round % 5);  // 9..13
    const std::vector<float> y = draw(rng, n, 2 + round % 6);
    const std::vector<float> x = positions(n);
    const std::int64_t s = kendall_s(x, y);
    const std::vector<std::int32_t> singles(n, 1);
    const std::vector<std::int32_t> tied = groups_of(y);
    const exact::Tail<std::uint64_t> q = exact::kendall_inversions_tail<std::uint64_t>(tied, s);
    const exact::Tail<std::uint64_t> t =
        exact::kendall_tables_tail<std::uint64_t>({singles, tied}, s);
    EXPECT_EQ(q.extreme, t.extreme) << "round " << round;
    EXPECT_EQ(q.total, t.total) << "round " << round;
    // Swapped roles: the tied sample held in blocks, the positions arranged.
    const exact::Tail<std::uint64_t> w =
        exact::kendall_tables_tail<std::uint64_t>({tied, singles}, s);
    EXPECT_EQ(p_value(w), p_value(q)) << "round " << round;
  }
}

// Counts carried in double against the exact 64-bit counts.
TEST(ExactOracle, DoubleCountsAgreeWithExactCounts) {
  std::mt19937 rng(5);
  for (int round = 0; round < 40; ++round) {
    const std::size_t n = 12 + static_cast<std::size_t>(round % 9);  // 12..20
    const std::vector<float> y = draw(rng, n, 3 + round % 10);
    const std::vector<float> x = draw(rng, n, 2 + round % 4);
    const std::vector<std::int32_t> gy = groups_of(y), gx = groups_of(x);
    const std::int64_t s_trend = kendall_s(positions(n), y);
    if (exact::kendall_inversions_fit_64(gy)) {
      EXPECT_NEAR(p_value(exact::kendall_inversions_tail<double>(gy, s_trend)),
                  p_value(exact::kendall_inversions_tail<std::uint64_t>(gy, s_trend)), 1e-13);
    }
    const std::int64_t s = kendall_s(x, y);
    EXPECT_NEAR(p_value(exact::kendall_tables_tail<double>({gx, gy}, s)),
                p_value(exact::kendall_tables_tail<std::uint64_t>({gx, gy}, s)), 1e-13);

    const std::vector<std::int64_t> scores = twice_ranks(y);
    const std::int32_t m = static_cast<std::int32_t>(n / 3);
    std::int64_t observed = 0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(m); ++k) observed += scores[k];
    EXPECT_NEAR(p_value(exact::score_sum_tail<double>(scores, m, observed)),
                p_value(exact::score_sum_tail<std::uint64_t>(scores, m, observed)), 1e-13);
  }
}

// Without ties the rank sum goes by the Kendall distribution of two groups;
// the shift algorithm on the same ranks must agree.
TEST(ExactOracle, RankSumRoutesAgree) {
  std::mt19937 rng(3);
  for (int round = 0; round < 40; ++round) {
    const std::size_t n = 10 + static_cast<std::size_t>(round);  // 10..49
    const std::vector<float> x = draw(rng, n, 1 << 20);
    std::uniform_int_distribution<std::size_t> split(1, n - 1);
    const std::size_t n1 = split(rng);
    const std::vector<std::int64_t> scores = twice_ranks(x);
    std::vector<std::int64_t> sorted = scores;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a tie";
    const std::int32_t m = static_cast<std::int32_t>(std::min(n1, n - n1));
    const std::size_t from = n1 <= n - n1 ? 0 : n1;
    std::int64_t observed = 0;
    for (std::size_t k = from; k < from + static_cast<std::size_t>(m); ++k) observed += scores[k];
    const std::optional<double> p = exact::rank_sum_exact_p(
        x.data(), static_cast<std::int32_t>(n1), x.data() + n1, static_cast<std::int32_t>(n - n1));
    ASSERT_TRUE(p.has_value());
    const double shift = exact::score_sum_fits_64(static_cast<std::int64_t>(n), m)
                             ? p_value(exact::score_sum_tail<std::uint64_t>(scores, m, observed))
                             : p_value(exact::score_sum_tail<double>(scores, m, observed));
    EXPECT_NEAR(*p, shift, 1e-13 * shift + 1e-300) << "round " << round;
  }
}

}  // namespace
