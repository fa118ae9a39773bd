// SPDX-License-Identifier: MIT
// Exact permutation p-values: the worked values as fractions, the symmetric
// cases, the routing of the four tests, and the sizes at the bounds.
#include "exact/exact.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "exact/score_sum.h"
#include "stats/randomness.h"
#include "support/score_inputs.h"

namespace {

std::vector<float> positions(std::int32_t n) {
  std::vector<float> p(static_cast<std::size_t>(n));
  for (std::size_t k = 0; k < p.size(); ++k) p[k] = static_cast<float>(k + 1);
  return p;
}

std::optional<double> trend(const std::vector<float>& x) {
  const std::int32_t n = static_cast<std::int32_t>(x.size());
  return exact::kendall_exact_p(positions(n).data(), n, x.data());
}

std::optional<double> lag_one(const std::vector<float>& x) {
  const std::int32_t n = static_cast<std::int32_t>(x.size());
  return exact::kendall_exact_p(x.data(), n - 1, x.data() + 1);
}

std::optional<double> mean(const std::vector<float>& first, const std::vector<float>& second) {
  return exact::rank_sum_exact_p(first.data(), static_cast<std::int32_t>(first.size()),
                                 second.data(), static_cast<std::int32_t>(second.size()));
}

std::optional<double> variance(const std::vector<float>& first, const std::vector<float>& second) {
  return exact::squared_ranks_exact_p(first.data(), static_cast<std::int32_t>(first.size()),
                                      second.data(), static_cast<std::int32_t>(second.size()));
}

const std::vector<float> kSmall = {12.0f, 15.5f, 11.0f, 18.2f, 20.1f, 17.4f};
const std::vector<float> kWorked = {612, 845, 530, 702, 918, 655, 580, 770, 845, 690, 1020, 735};

// A fraction and the double it rounds to are compared exactly: the p-value is
// one correctly rounded division of two exact counts.
struct Worked {
  const char* name;
  std::optional<double> p;
  double numerator, denominator;
};

TEST(ExactWorked, ValuesAreTheFractions) {
  const Worked cases[] = {
      {"trend, S = 7", trend(kSmall), 49, 180},
      {"lag-1, S = 0", lag_one(kSmall), 1, 1},
      {"trend with a tie", trend(kWorked), 1585373, 5702400},
      {"rank sum", mean({1.2f, 3.4f, 2.0f}, {5.0f, 0.7f, 4.1f, 2.2f}), 22, 35},
      {"rank sum with a tie", mean({1.2f, 3.4f, 2.2f}, {5.0f, 0.7f, 4.1f, 2.2f}), 24, 35},
      {"squared ranks, T = 26", variance({1, 2, 4}, {2, 4, 7, 8}), 6, 35},
  };
  for (const Worked& c : cases) {
    ASSERT_TRUE(c.p.has_value()) << c.name;
    EXPECT_EQ(*c.p, c.numerator / c.denominator) << c.name;
  }
}

TEST(ExactWorked, SeriesGoesToTheFourTests) {
  const std::vector<float> x = {1.2f, 3.4f, 2.0f, 5.0f, 0.7f, 4.1f, 2.2f};
  const ExactPValues p = exact_p_values(x.data(), 7, 3);
  EXPECT_EQ(p.autocorrelation, lag_one(x));
  EXPECT_EQ(p.trend, trend(x));
  EXPECT_EQ(p.mean, 22.0 / 35.0);
  EXPECT_EQ(p.variance, variance({1.2f, 3.4f, 2.0f}, {5.0f, 0.7f, 4.1f, 2.2f}));

  const ExactPValues worked = exact_p_values(kWorked.data(), 12, 6);
  EXPECT_EQ(worked.trend, 1585373.0 / 5702400.0);
}

std::uint64_t factorial(int n) {
  std::uint64_t f = 1;
  for (int k = 2; k <= n; ++k) f *= static_cast<std::uint64_t>(k);
  return f;
}

// The monotone arrangement and its reverse are the only ones with |S| at its
// largest: 2 / n!. Exact up to 18! (below 2^53); relatively close beyond.
TEST(ExactSymmetric, MonotoneSeriesGiveTwoOverNFactorial) {
  for (int n = 2; n <= 20; ++n) {
    std::vector<float> rising = positions(n);
    std::vector<float> falling(rising.rbegin(), rising.rend());
    const double expected = 2.0 / static_cast<double>(factorial(n));
    for (const std::vector<float>* x : {&rising, &falling}) {
      const std::optional<double> p = trend(*x);
      ASSERT_TRUE(p.has_value()) << n;
      if (n <= 18) {
        EXPECT_EQ(*p, expected) << n;
      } else {
        EXPECT_NEAR(*p / expected, 1.0, 1e-12) << n;
      }
    }
  }
}

// Far in the tail the counts carried in double keep their relative accuracy.
TEST(ExactSymmetric, MonotoneSeriesAtTheBoundKeepRelativeAccuracy) {
  for (const int n : {40, 80, 150}) {
    double expected = 2.0;
    for (int k = 2; k <= n; ++k) expected /= static_cast<double>(k);
    const std::optional<double> p = trend(positions(n));
    ASSERT_TRUE(p.has_value()) << n;
    EXPECT_NEAR(*p / expected, 1.0, 1e-11) << n;
  }
}

// The rank sum's extreme split, the smaller half first: 2 / C(N, N/2), far
// in the tail of the Gaussian polynomial carried in double.
TEST(ExactSymmetric, ExtremeSplitsKeepRelativeAccuracy) {
  for (const int n : {20, 60, 100, 200}) {
    const std::vector<float> x = positions(n);
    const std::int32_t half = n / 2;
    double expected = 2.0;
    for (int i = 1; i <= half; ++i) expected = expected * i / (half + i);
    const std::optional<double> p = exact::rank_sum_exact_p(x.data(), half, x.data() + half, half);
    ASSERT_TRUE(p.has_value()) << n;
    EXPECT_NEAR(*p / expected, 1.0, 1e-11) << n;
  }
}

TEST(ExactSymmetric, NoDistanceFromTheExpectationGivesOne) {
  // S = 0 for the trend (1, 3, 2 rises and falls as much).
  EXPECT_EQ(trend({1, 3, 2}), 1.0);
  EXPECT_EQ(trend(std::vector<float>(12, 7.5f)), 1.0);  // constant: every S is 0
  EXPECT_EQ(lag_one(std::vector<float>(12, 7.5f)), 1.0);
  // Rank sum at its expectation: ranks (1, 4) against (2, 3).
  EXPECT_EQ(mean({1, 4}, {2, 3}), 1.0);
  // Equal deviations everywhere: all squared ranks alike.
  EXPECT_EQ(variance({1, 3}, {5, 7}), 1.0);
  // Fewer than two pairs, or an empty sub-series: one assignment only.
  EXPECT_EQ(trend({4}), 1.0);
  EXPECT_EQ(trend({}), 1.0);
  EXPECT_EQ(lag_one({4}), 1.0);
  EXPECT_EQ(mean({}, {1, 2, 3}), 1.0);
  EXPECT_EQ(variance({1, 2, 3}, {}), 1.0);
  const ExactPValues empty = exact_p_values(nullptr, 0, 0);
  EXPECT_EQ(empty.autocorrelation, 1.0);
  EXPECT_EQ(empty.trend, 1.0);
  EXPECT_EQ(empty.mean, 1.0);
  EXPECT_EQ(empty.variance, 1.0);
}

TEST(ExactSymmetric, NotANumberHasNoExactValue) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(trend({1, nan, 3}).has_value());
  EXPECT_FALSE(mean({1, nan}, {3, 4}).has_value());
  EXPECT_FALSE(variance({1, 2}, {nan, 4}).has_value());
  // Infinite values are ordered: ranks exist, but a deviation from an
  // infinite mean does not.
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(trend({1, inf, 3}).has_value());
  EXPECT_FALSE(variance({1, inf}, {3, 4}).has_value());
}

// Random distinct values: no ties in any sample.
std::vector<float> spread(std::int32_t n, std::uint32_t seed) {
  std::vector<float> x(static_cast<std::size_t>(n));
  std::uint32_t state = seed;
  for (std::size_t k = 0; k < x.size(); ++k) {
    state = state * 1664525u + 1013904223u;
    x[k] = static_cast<float>(k) + static_cast<float>(state >> 8) * 0x1p-24f * 0.5f;
  }
  for (std::size_t k = x.size(); k > 1; --k) {
    state = state * 1664525u + 1013904223u;
    std::swap(x[k - 1], x[state % k]);
  }
  return x;
}

TEST(ExactBounds, TrendAtTheLargestSizeFinishes) {
  const std::int32_t n = exact::kInversionsMaxPairs;
  const std::optional<double> p = trend(spread(n, 3));
  ASSERT_TRUE(p.has_value());
  EXPECT_GT(*p, 0.0);
  EXPECT_LE(*p, 1.0);
  EXPECT_FALSE(trend(spread(n + 1, 3)).has_value());
}

TEST(ExactBounds, RankSumWithoutTiesAtTheLargestSizeFinishes) {
  const std::int32_t n = exact::kInversionsMaxPairs;
  const std::vector<float> x = spread(n, 5);
  const std::int32_t n1 = n / 2;
  const std::optional<double> p = exact::rank_sum_exact_p(x.data(), n1, x.data() + n1, n - n1);
  ASSERT_TRUE(p.has_value());
  EXPECT_GT(*p, 0.0);
  const std::vector<float> more = spread(n + 1, 5);
  EXPECT_FALSE(exact::rank_sum_exact_p(more.data(), n1, more.data() + n1, n + 1 - n1).has_value());
}

// The largest halves-split series whose scores stay within the work bound,
// and the next size, which does not.
template <class Scores>
void expect_largest_split_finishes(const char* name, Scores scores_of,
                                   std::optional<double> (*p_of)(const float[], std::int32_t,
                                                                 const float[], std::int32_t),
                                   const std::vector<float>& (*series)(std::int32_t)) {
  std::int32_t largest = 0;
  for (std::int32_t n = 2; n <= 400; ++n) {
    if (exact::score_sum_work(scores_of(series(n), n / 2), n / 2) <= exact::kScoreSumMaxWork) {
      largest = n;
    } else if (n > 21) {
      break;
    }
  }
  ASSERT_GT(largest, 20) << name;  // beyond the sizes always computed
  const std::vector<float>& x = series(largest);
  const std::optional<double> p =
      p_of(x.data(), largest / 2, x.data() + largest / 2, largest - largest / 2);
  ASSERT_TRUE(p.has_value()) << name << " " << largest;
  EXPECT_GT(*p, 0.0) << name;
  EXPECT_LE(*p, 1.0) << name;
  const std::int32_t next = largest + 1;
  const std::vector<float>& y = series(next);
  EXPECT_FALSE(p_of(y.data(), next / 2, y.data() + next / 2, next - next / 2).has_value())
      << name << " " << next;
}

// Values in tenths from 0 to 3: nearly every value tied.
const std::vector<float>& tenths(std::int32_t n) {
  static std::vector<float> x;
  x.resize(static_cast<std::size_t>(n));
  for (std::size_t k = 0; k < x.size(); ++k) {
    x[k] = static_cast<float>((k * 7919u) % 31u) / 10.0f;
  }
  return x;
}

const std::vector<float>& distinct(std::int32_t n) {
  static std::vector<float> x;
  x = spread(n, 11);
  return x;
}

std::vector<std::int64_t> rank_scores(const std::vector<float>& x, std::int32_t) {
  return score_inputs::twice_ranks(x);
}

TEST(ExactBounds, ScoreSumsAtTheLargestSizeFinish) {
  expect_largest_split_finishes("rank sum, ties", rank_scores, exact::rank_sum_exact_p, tenths);
  expect_largest_split_finishes("squared ranks, ties", score_inputs::squared_rank_scores,
                                exact::squared_ranks_exact_p, tenths);
  expect_largest_split_finishes("squared ranks", score_inputs::squared_rank_scores,
                                exact::squared_ranks_exact_p, distinct);
}

// The size check of the score sums stops counting once the bound is passed:
// it tells the same sizes apart as the full count, for every split, with and
// without ties, on both sides of the bound, and far beyond it.
TEST(ExactBounds, ScoreSumCheckStoppedEarlyDecidesAsTheFullCount) {
  std::int32_t over = 0;
  std::int32_t within = 0;
  for (const std::int32_t n : {12, 25, 40, 60, 90, 140, 300, 1200}) {
    for (const std::int32_t n1 : {1, 3, n / 4, n / 2, n - 2}) {
      using Series = const std::vector<float>& (*)(std::int32_t);
      for (const Series series : {Series{tenths}, Series{distinct}}) {
        const std::vector<float> x = series(n);
        for (const auto& scores : {rank_scores(x, n1), score_inputs::squared_rank_scores(x, n1)}) {
          const std::int32_t m = std::min(n1, n - n1);
          const double full = exact::score_sum_work(scores, m);
          const double stopped = exact::score_sum_work(scores, m, exact::kScoreSumMaxWork);
          EXPECT_EQ(full <= exact::kScoreSumMaxWork, stopped <= exact::kScoreSumMaxWork)
              << "n=" << n << " n1=" << n1 << " full " << full << " stopped " << stopped;
          if (full <= exact::kScoreSumMaxWork) {
            EXPECT_EQ(stopped, full);
            ++within;
          } else {
            ++over;
          }
        }
      }
    }
  }
  EXPECT_GT(within, 20);
  EXPECT_GT(over, 20);
}

// Sub-series of at most ten values are always computed: the test leaves
// their probability to the exact distribution.
TEST(ExactBounds, TenAndTenAlwaysFinish) {
  const std::vector<float> x = spread(20, 17);
  EXPECT_TRUE(exact::squared_ranks_exact_p(x.data(), 10, x.data() + 10, 10).has_value());
  EXPECT_TRUE(exact::rank_sum_exact_p(x.data(), 10, x.data() + 10, 10).has_value());
  const std::vector<float>& t = tenths(20);
  EXPECT_TRUE(exact::squared_ranks_exact_p(t.data(), 10, t.data() + 10, 10).has_value());
}

// Ten pairs tied in both samples (the lag-1 test of 11 values with repeats),
// the heavily tied case of more pairs whose variance is negative, and a
// case near the work bound: all within reach.
TEST(ExactBounds, TiedPairsAlwaysFinish) {
  const std::vector<float> cases[] = {
      {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 8},
      {2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2},
      {5, 5, 1, 2, 3, 4, 6, 7, 8, 5, 5},
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2},
      // 16 pairs of 11 levels: near the tables' work bound, the costliest of
      // 400 random tied series within it.
      {6, 9, 6, 2, 9, 7, 0, 0, 1, 10, 2, 0, 6, 2, 3, 0, 7},
  };
  for (const std::vector<float>& x : cases) {
    const std::optional<double> p = lag_one(x);
    ASSERT_TRUE(p.has_value()) << x.size();
    EXPECT_GT(*p, 0.0);
    EXPECT_LE(*p, 1.0);
  }
}

// A negative variance with about 10^30 distinct arrangements: 64 zeros in
// the first sample of 80 pairs and 63 in the second, the other values
// distinct. Beyond the bound.
TEST(ExactBounds, HeavilyTiedPairsBeyondTheBoundHaveNoValue) {
  std::vector<float> x(81, 0.0f);
  for (std::size_t k = 0; k < 17; ++k) x[64 + k] = static_cast<float>(17 - k);
  EXPECT_FALSE(lag_one(x).has_value());
}

// A series without ties of 22 values or more has its two Kendall values from
// one computation; they agree with the two computed apart.
TEST(ExactWorked, SharedKendallComputationAgrees) {
  for (const std::int32_t n : {21, 22, 40, 80, 350}) {
    const std::vector<float> x = spread(n, static_cast<std::uint32_t>(n));
    const ExactPValues p = exact_p_values(x.data(), n, n / 2);
    const std::optional<double> apart_lag = lag_one(x), apart_trend = trend(x);
    ASSERT_TRUE(p.autocorrelation && p.trend && apart_lag && apart_trend) << n;
    EXPECT_NEAR(*p.autocorrelation, *apart_lag, 1e-14 * *apart_lag) << n;
    EXPECT_NEAR(*p.trend, *apart_trend, 1e-14 * *apart_trend) << n;
  }
  // Its far tail: 2 / n! for the rising series.
  const std::vector<float> rising = positions(60);
  const ExactPValues p = exact_p_values(rising.data(), 60, 30);
  double expected = 2.0;
  for (int k = 2; k <= 60; ++k) expected /= static_cast<double>(k);
  EXPECT_NEAR(*p.trend / expected, 1.0, 1e-11);
}

// What the trend test counted stands for counting again: with its S and its
// ties the four values (the lag-1 test's left out when not wanted) have the
// same bits, with and without ties, on both sides of the sizes where the
// lag-1 and trend distributions are shared, and past the Kendall bound.
TEST(ExactCounted, TheTrendTestsCountsGiveTheSameBits) {
  for (const std::int32_t n : {3, 4, 12, 20, 21, 22, 40, 80, 81, 120, 350, 351, 400}) {
    for (const bool tied : {false, true}) {
      std::vector<float> x = spread(n, static_cast<std::uint32_t>(7 * n + 1));
      if (tied) {
        for (float& v : x) v = std::round(v / 4.0f);
      }
      for (const std::int32_t n1 : {n / 2, n / 3}) {
        std::int32_t asymptotic = 0;
        float statistic = 0.0f, alfap = 0.0f;
        double z = 0.0;
        KendallTally tally;
        KendallTrendZ(x.data(), n, asymptotic, statistic, alfap, z, tally);
        ASSERT_TRUE(tally.counted);
        ASSERT_EQ(tally.tied_y != 0, tied) << n;
        const ExactPValues alone = exact_p_values(x.data(), n, n1);
        ExactCounted known;
        known.trend_s = tally.s;
        known.tied = tally.tied_y != 0;
        const ExactPValues all = exact_p_values(x.data(), n, n1, known);
        known.autocorrelation = false;
        const ExactPValues without_lag = exact_p_values(x.data(), n, n1, known);
        const ExactPValues uncounted = exact_p_values(x.data(), n, n1, {{}, {}, false});
        const std::string at =
            "n=" + std::to_string(n) + " n1=" + std::to_string(n1) + (tied ? " tied" : "");
        EXPECT_EQ(all.by_test(), alone.by_test()) << at;
        EXPECT_FALSE(without_lag.autocorrelation.has_value()) << at;
        EXPECT_FALSE(uncounted.autocorrelation.has_value()) << at;
        for (const ExactPValues* p : {&without_lag, &uncounted}) {
          EXPECT_EQ(p->trend, alone.trend) << at;
          EXPECT_EQ(p->mean, alone.mean) << at;
          EXPECT_EQ(p->variance, alone.variance) << at;
        }
        EXPECT_EQ(alone.trend.has_value(), n <= exact::kInversionsMaxPairs) << at;
      }
    }
  }
}

// The squared ranks of values without ties decide their bound once for each
// size and split and keep the decision: every call, the sizes met again after
// others (more than are kept), agrees with the bound counted on its own scores.
TEST(ExactBounds, SquaredRanksWithoutTiesFollowTheirOwnBound) {
  const std::pair<std::int32_t, std::int32_t> sizes[] = {
      {24, 12}, {40, 20}, {24, 6},  {60, 30}, {40, 10}, {24, 12}, {80, 40}, {30, 15},
      {36, 18}, {44, 22}, {50, 25}, {40, 20}, {70, 35}, {24, 6},  {60, 30}, {80, 20}};
  int with_value = 0, without = 0;
  for (const auto& [n, n1] : sizes) {
    for (const std::uint32_t seed : {1u, 2u}) {
      const std::vector<float> x = spread(n, seed + static_cast<std::uint32_t>(n));
      const std::vector<std::int64_t> scores = score_inputs::squared_rank_scores(x, n1);
      const std::int32_t m = std::min(n1, n - n1);
      const bool within =
          exact::score_sum_work(scores, m, exact::kScoreSumMaxWork) <= exact::kScoreSumMaxWork;
      const std::optional<double> p =
          exact::squared_ranks_exact_p(x.data(), n1, x.data() + n1, n - n1);
      EXPECT_EQ(p.has_value(), within) << "n=" << n << " n1=" << n1;
      ++(within ? with_value : without);
    }
  }
  EXPECT_GT(with_value, 4);
  EXPECT_GT(without, 4);
}

}  // namespace
