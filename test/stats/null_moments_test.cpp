// SPDX-License-Identifier: MIT
// The normal approximations of the trend, rank-sum and squared-ranks tests
// against the exact null distribution of their statistics: every arrangement
// of a small sample (tied or not) enumerated, or the permutations counted by
// their inversions, and E and Var taken from that distribution directly.
// z must follow from them, and ALFAP from z within the bound of the normal
// distribution's approximation (1.2e-5 on each tail, Abramowitz and Stegun 26.2.16).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "stats/randomness.h"
#include "support/outcomes.h"
#include "support/trend_reference.h"

namespace {

using Real = long double;

// The mean and variance of a statistic over equally likely outcomes, from
// the sums of its values and their squares.
struct Moments {
  Real count = 0;
  Real sum = 0;
  Real squares = 0;
  void add(Real v) {
    count += 1;
    sum += v;
    squares += v * v;
  }
  Real mean() const { return sum / count; }
  Real variance() const { return squares / count - mean() * mean(); }
};

using trend_reference::mid_ranks;

// What a routine gives with its double z.
struct Outcome {
  std::int32_t asymptotic = -1;
  float statistic = 0;
  float alfap = 0;
  double z = 0;
};

Outcome trend_outcome(const std::vector<float>& y) {
  Outcome o;
  KendallTrendZ(y.data(), static_cast<std::int32_t>(y.size()), o.asymptotic, o.statistic, o.alfap,
                o.z);
  return o;
}

// Kendall's S of y against its positions.
std::int64_t trend_s(const std::vector<float>& y) {
  std::int64_t s = 0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    for (std::size_t j = i + 1; j < y.size(); ++j) s += (y[j] > y[i]) - (y[j] < y[i]);
  }
  return s;
}

// Every distinct order of a tied sample is equally likely with no trend:
// S over all of them has mean 0 and the variance the routine uses.
TEST(NullMoments, TrendTestOverEveryOrderOfTiedSamples) {
  const std::vector<std::vector<float>> samples = {
      {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},        // 92400 orders
      {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3},     // 34650
      {0, 0, 0, 0, 0, 0, 0, 5, 5, 5, 5, 5, 5},  // 1716
      {1, 2, 2, 3, 3, 3, 4, 4, 4, 4, 9},        // 138600
  };
  for (std::vector<float> y : samples) {
    SCOPED_TRACE(testing::Message() << "n " << y.size());
    std::sort(y.begin(), y.end());
    Moments s;
    do s.add(static_cast<Real>(trend_s(y)));
    while (std::next_permutation(y.begin(), y.end()));
    EXPECT_EQ(s.mean(), 0);
    const Real sd = std::sqrt(s.variance());
    // The routine on orders spread over the whole list, the sorted (largest
    // S) included.
    const auto every = static_cast<long long>(s.count) / 60 + 1;
    long long k = 0;
    do {
      if (k++ % every != 0) continue;
      const std::int64_t count = trend_s(y);
      const Real expected = count == 0 ? 0 : (count - (count > 0 ? 1 : -1)) / sd;
      const Outcome o = trend_outcome(y);
      ASSERT_EQ(o.asymptotic, 1);
      EXPECT_NEAR(o.z, expected, 1e-14 * (1 + std::fabs(expected))) << "S " << count;
      EXPECT_EQ(o.statistic, static_cast<float>(o.z));
      expect_alfap_of(o.alfap, expected);
    } while (std::next_permutation(y.begin(), y.end()));
  }
}

// Without ties, S = C(n, 2) - 2 I with I the inversions of the order; the
// share of the orders of n values with i inversions grows one value at a
// time (the new one makes 0..n-1 more, each as likely). E and Var of S from
// those shares.
TEST(NullMoments, TrendTestWithoutTiesFromTheCountsOfInversions) {
  for (const int n : {11, 14, 30, 60}) {
    std::vector<Real> share = {1};  // share[i]: of the orders, those with i inversions
    for (int m = 2; m <= n; ++m) {
      std::vector<Real> next(share.size() + static_cast<std::size_t>(m - 1), 0);
      for (std::size_t i = 0; i < share.size(); ++i) {
        for (int more = 0; more < m; ++more) {
          next[i + static_cast<std::size_t>(more)] += share[i] / m;
        }
      }
      share = next;
    }
    Real mean = 0;
    Real second = 0;
    const Real pairs = static_cast<Real>(n) * (n - 1) / 2;
    for (std::size_t i = 0; i < share.size(); ++i) {
      const Real s = pairs - 2 * static_cast<Real>(i);
      mean += share[i] * s;
      second += share[i] * s * s;
    }
    const Real sd = std::sqrt(second - mean * mean);
    EXPECT_LT(std::fabs(mean), 1e-15 * sd) << n;
    // A series with k values out of place at the start: S = C(n,2) - 2 C(k,2).
    for (const int k : {0, 3, n / 2, n}) {
      std::vector<float> y(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i)
        y[static_cast<std::size_t>(i)] = static_cast<float>(i < k ? k - i : i + 1);
      const Real count = pairs - static_cast<Real>(k) * (k - 1);
      const Real expected = count == 0 ? 0 : (count - (count > 0 ? 1 : -1)) / sd;
      const Outcome o = trend_outcome(y);
      ASSERT_EQ(o.asymptotic, 1);
      EXPECT_NEAR(o.z, expected, 1e-14 * (1 + std::fabs(expected))) << "n " << n << " k " << k;
      expect_alfap_of(o.alfap, expected);
    }
  }
}

// Every choice of which pooled values form the first sub-series, all equally
// likely: a statistic of the first sub-series' ranks over all of them.
template <typename Statistic>
Moments over_every_split(const std::vector<Real>& scores, std::size_t n1, Statistic statistic) {
  std::vector<bool> chosen(scores.size(), false);
  std::fill(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(n1), true);
  Moments m;
  do {
    Real value = 0;
    for (std::size_t i = 0; i < scores.size(); ++i) {
      if (chosen[i]) value += statistic(scores[i]);
    }
    m.add(value);
  } while (std::prev_permutation(chosen.begin(), chosen.end()));
  return m;
}

struct TwoSamples {
  std::vector<float> first;
  std::vector<float> second;
};

using TwoSampleZ = void (*)(const float[], std::int32_t, const float[], std::int32_t, std::int32_t&,
                            float&, float&, double&);

Outcome outcome_of(TwoSampleZ test, const TwoSamples& c) {
  Outcome o;
  test(c.first.data(), static_cast<std::int32_t>(c.first.size()), c.second.data(),
       static_cast<std::int32_t>(c.second.size()), o.asymptotic, o.statistic, o.alfap, o.z);
  return o;
}

std::vector<Real> pooled(const TwoSamples& c) {
  std::vector<Real> all(c.first.begin(), c.first.end());
  all.insert(all.end(), c.second.begin(), c.second.end());
  return all;
}

// The rank sum of the first sub-series; z with the continuity correction of
// a half toward E.
TEST(NullMoments, RankSumOverEverySplit) {
  const TwoSamples cases[] = {
      {{1, 2, 2, 5}, {2, 3, 3, 7, 9}},
      {{4, 4, 4, 1, 8, 8}, {4, 1, 2, 8, 8, 8, 3, 3}},
      {{11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, {1, 2, 30}},  // no tie, 11 values
      {{5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1}, {1, 5, 3, 3, 3, 3}},
  };
  for (const TwoSamples& c : cases) {
    const std::vector<Real> ranks = mid_ranks(pooled(c));
    const Moments s = over_every_split(ranks, c.first.size(), [](Real r) { return r; });
    Real observed = 0;
    for (std::size_t i = 0; i < c.first.size(); ++i) observed += ranks[i];
    const Real gap = observed - s.mean();
    const Real expected = gap == 0 ? 0 : (gap - (gap > 0 ? 0.5L : -0.5L)) / std::sqrt(s.variance());
    const Outcome o = outcome_of(MannWhitneyZ, c);
    ASSERT_EQ(o.asymptotic, 1);
    EXPECT_NEAR(o.z, expected, 1e-14 * (1 + std::fabs(expected))) << "S " << observed;
    expect_alfap_of(o.alfap, expected);
  }
}

// The squared ranks of the absolute deviations from each sub-series' mean
// (whole numbers here, so that the deviations are exact): T the first
// sub-series' sum, z = (T - E) / sqrt(Var) without correction. The routine
// keeps E in single precision, which moves z by up to half a unit of E's
// last place over the standard deviation.
TEST(NullMoments, SquaredRanksOverEverySplit) {
  const TwoSamples cases[] = {
      {{1, 3, 8}, {2, 6, 10, 14}},                    // deviations tie
      {{10, 10, 13, 7, 10}, {0, 20, 5, 15, 10, 10}},  // tie
      // Means 100 and 0, eleven values and no tie.
      {{101, 102, 104, 108, 116, 132, 37, 111, 87, 117, 85}, {3, 5, 6, 10, -24}},
      {{3, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, {1, 7, 2, 6, 3, 5, 4, 4}},  // many ties
  };
  for (const TwoSamples& c : cases) {
    const auto mean = [](const std::vector<float>& v) {
      Real sum = 0;
      for (const float x : v) sum += x;
      return sum / static_cast<Real>(v.size());
    };
    std::vector<Real> deviations;
    for (const float x : c.first) deviations.push_back(std::fabs(x - mean(c.first)));
    for (const float x : c.second) deviations.push_back(std::fabs(x - mean(c.second)));
    const std::vector<Real> ranks = mid_ranks(deviations);
    const Moments t = over_every_split(ranks, c.first.size(), [](Real r) { return r * r; });
    Real observed = 0;
    for (std::size_t i = 0; i < c.first.size(); ++i) observed += ranks[i] * ranks[i];
    const Real sd = std::sqrt(t.variance());
    const Real expected = (observed - t.mean()) / sd;
    const Outcome o = outcome_of(TVarZ, c);
    ASSERT_EQ(o.asymptotic, 1);
    EXPECT_NEAR(o.z, expected, std::ldexp(t.mean(), -24) / sd + 1e-14 * (1 + std::fabs(expected)))
        << "T " << observed;
    expect_alfap_of(o.alfap, expected);
  }
}

}  // namespace
