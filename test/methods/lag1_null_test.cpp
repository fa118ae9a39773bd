// SPDX-License-Identifier: MIT
// The lag-1 test's own permutation null against every permutation of the
// values' positions (n! of them, equal values permuted too), its mean and
// variance against the values the overlapping pairs give, and the drawn p
// against the exact one.
#include "methods/lag1_null.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "methods/lag1_direct.h"
#include "methods/pettitt.h"
#include "methods/random_stream.h"

namespace {

// Kendall's S of the pairs (v_t, v_t+1) from every pair of pairs.
long long s_of(const std::vector<double>& v) {
  long long s = 0;
  for (std::size_t i = 0; i + 1 < v.size(); ++i) {
    for (std::size_t j = i + 1; j + 1 < v.size(); ++j) {
      const double a = v[j] - v[i], b = v[j + 1] - v[i + 1];
      s += ((a > 0) - (a < 0)) * ((b > 0) - (b < 0));
    }
  }
  return s;
}

struct Null {
  double mean = 0.0, variance = 0.0;
  std::vector<long long> s;  // over every permutation of the positions
};

Null all_permutations(const std::vector<double>& x) {
  std::vector<std::size_t> at(x.size());
  std::iota(at.begin(), at.end(), 0);
  Null null;
  do {
    std::vector<double> v(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) v[i] = x[at[i]];
    null.s.push_back(s_of(v));
  } while (std::next_permutation(at.begin(), at.end()));
  for (const long long s : null.s) null.mean += static_cast<double>(s);
  null.mean /= static_cast<double>(null.s.size());
  for (const long long s : null.s) null.variance += std::pow(s - null.mean, 2);
  null.variance /= static_cast<double>(null.s.size());
  return null;
}

double two_sided(const Null& null, long long s) {
  const double observed = std::fabs(static_cast<double>(s) - null.mean);
  double reaching = 0.0;
  for (const long long v : null.s) {
    reaching += std::fabs(static_cast<double>(v) - null.mean) >= observed - 1e-9;
  }
  return reaching / static_cast<double>(null.s.size());
}

TEST(Lag1Null, TieFreeMeanAndVariance) {
  // The overlapping pairs: mean -(n - 2)/3, variance below n - 1 independent pairs'.
  const std::vector<double> x = {3, 1, 4, 1.5, 5, 9, 2, 6};
  const Null null = all_permutations(x);
  EXPECT_NEAR(null.mean, -2.0, 1e-12);
  EXPECT_NEAR(null.variance, 33.8, 0.05);
  const std::vector<std::int32_t> ranks = methods::twice_mid_ranks(x);
  EXPECT_EQ(methods::lag1_null_mean_scaled(ranks), -2 * 8 * 7);
}

TEST(Lag1Null, ExactAgainstEveryPermutation) {
  std::mt19937_64 random(33);
  const std::vector<std::vector<double>> cases = {{1, 2, 3},
                                                  {2, 2, 1, 3},
                                                  {5, 1, 4, 2, 3},
                                                  {1, 1, 2, 2, 3, 3},
                                                  {4, 1, 3, 3, 2, 5, 1},
                                                  {0.5, 2, 2, 2, 1, 7, 3},
                                                  {9, 8, 7, 6, 5, 4, 3, 2}};
  for (const std::vector<double>& x : cases) {
    const Null null = all_permutations(x);
    const std::vector<std::int32_t> ranks = methods::twice_mid_ranks(x);
    const double n = static_cast<double>(x.size());
    EXPECT_NEAR(static_cast<double>(methods::lag1_null_mean_scaled(ranks)) / (n * (n - 1.0)),
                null.mean, 1e-9);
    EXPECT_EQ(methods::lag1_s(ranks), s_of(x));
    const std::optional<double> p = methods::lag1_exact_p(ranks);
    ASSERT_TRUE(p);
    EXPECT_NEAR(*p, two_sided(null, s_of(x)), 1e-12) << x.size();
    // Every order of the same values.
    std::vector<double> shuffled = x;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    EXPECT_NEAR(*methods::lag1_exact_p(methods::twice_mid_ranks(shuffled)),
                two_sided(null, s_of(shuffled)), 1e-12);
  }
}

TEST(Lag1Null, ExactOnlyWhereTheOrdersAreFew) {
  std::vector<double> x(8), y(9);
  std::iota(x.begin(), x.end(), 1.0);
  std::iota(y.begin(), y.end(), 1.0);
  EXPECT_TRUE(methods::lag1_exact_p(methods::twice_mid_ranks(x)));
  EXPECT_FALSE(methods::lag1_exact_p(methods::twice_mid_ranks(y)));
  // Ten values of three kinds have few orders (10!/(3! 3! 4!) = 4200).
  const std::vector<double> tied = {1, 2, 3, 1, 2, 3, 1, 2, 3, 3};
  EXPECT_TRUE(methods::lag1_exact_p(methods::twice_mid_ranks(tied)));
  EXPECT_FALSE(methods::lag1_exact_p(methods::twice_mid_ranks(std::vector<double>{1, 2})));
}

TEST(Lag1Null, CountedAsEveryPairOfPairs) {
  std::mt19937_64 random(1966);
  for (const int n : {2, 3, 5, 17, 80, 200}) {
    for (const int levels : {3, 7, 1000}) {
      std::vector<double> x(static_cast<std::size_t>(n));
      for (double& v : x) v = static_cast<double>(random() % static_cast<unsigned>(levels));
      std::vector<std::int32_t> d = methods::twice_mid_ranks(x);
      for (std::int32_t& v : d) v -= n + 1;
      EXPECT_EQ(methods::lag1_s_counted(d), s_of(x)) << n << " " << levels;
    }
  }
}

// The direct count in either width, whatever follows the values, up to its
// longest series; the wider one where the processor has it.
TEST(Lag1Null, DirectCountAsEveryPairOfPairs) {
  std::mt19937_64 random(2027);
  for (const int n : {0, 1, 2, 3, 4, 9, 16, 17, 18, 33, 80, 255, 512, 999, 1000}) {
    // 0: a steady rise, every product +1, the most a lane can sum.
    for (const unsigned levels : {0U, 2U, 9U, 1U << 20}) {
      std::vector<double> x(static_cast<std::size_t>(n));
      for (std::size_t t = 0; t < x.size(); ++t) {
        x[t] = static_cast<double>(levels == 0 ? t : random() % levels);
      }
      std::vector<std::int16_t> d(x.size() + methods::kLag1DirectPadding);
      const std::vector<std::int32_t> ranks = methods::twice_mid_ranks(x);
      for (std::size_t t = 0; t < d.size(); ++t) {
        d[t] = static_cast<std::int16_t>(
            t < ranks.size() ? ranks[t] - (n + 1) : static_cast<int>(random() % 2001) - 1000);
      }
      const long long expected = s_of(x);
      EXPECT_EQ(methods::lag1_s_8_lanes(d.data(), x.size()), expected) << n << " " << levels;
      EXPECT_EQ(methods::lag1_s_direct(d.data(), x.size()), expected) << n << " " << levels;
      if (methods::lag1_has_16_lanes()) {
        EXPECT_EQ(methods::lag1_s_16_lanes(d.data(), x.size()), expected) << n << " " << levels;
      }
    }
  }
}

// The sequential p from its definition: draw j shuffles the kind's start with Pettitt's
// seed j, from the last place down; S by every pair of pairs.
double sequential_reference(const std::vector<double>& x, std::int32_t draws) {
  const std::vector<std::int32_t> ranks = methods::twice_mid_ranks(x);
  const methods::PettittKind kind = methods::pettitt_kind(ranks);
  const double n = static_cast<double>(x.size());
  const double mean = static_cast<double>(methods::lag1_null_mean_scaled(ranks)) / (n * (n - 1.0));
  const double observed = std::fabs(static_cast<double>(s_of(x)) - mean);
  long long reaching = 0;
  for (std::int32_t j = 1; j <= draws; ++j) {
    std::vector<std::int32_t> d = methods::pettitt_start(kind);
    methods::RandomStream random(methods::pettitt_draw_seed(kind.hash, j));
    for (std::size_t i = d.size() - 1; i >= 1; --i) {
      std::swap(d[i], d[random.below(static_cast<std::uint32_t>(i + 1))]);
    }
    const std::vector<double> v(d.begin(), d.end());
    reaching += std::fabs(static_cast<double>(s_of(v)) - mean) >= observed - 1e-9;
    if (reaching == methods::kLag1Exceedances) return static_cast<double>(reaching) / j;
  }
  return static_cast<double>(1 + reaching) / (draws + 1.0);
}

TEST(Lag1Null, SequentialPAsDefined) {
  std::mt19937_64 random(1991);
  // Series of one kind in turn (the later ones start from the draws kept), and of others.
  std::vector<std::vector<double>> cases;
  for (int k = 0; k < 6; ++k) {
    std::vector<double> x(14);
    std::iota(x.begin(), x.end(), 0.0);
    std::shuffle(x.begin(), x.end(), random);
    cases.push_back(x);
  }
  std::vector<double> trend(14);
  std::iota(trend.begin(), trend.end(), 0.0);  // S far from the null: every draw is taken
  cases.push_back(trend);
  cases.push_back({2, 1, 2, 3, 1, 3, 3, 1, 2, 2, 1, 3, 3, 2});
  cases.push_back({5, 5, 1, 2, 9, 9, 9, 3, 1, 0, 4, 4, 8, 2, 7, 7, 6});
  // Long enough for every way S of a draw is counted, tied and not.
  for (const int n : {80, 513, 600, 701, 1001}) {
    for (const unsigned levels : {40U, 1U << 30}) {
      std::vector<double> x(static_cast<std::size_t>(n));
      for (double& v : x) v = static_cast<double>(random() % levels);
      cases.push_back(x);
    }
  }
  for (const std::vector<double>& x : cases) {
    for (const std::int32_t draws : {999, 99}) {
      if (x.size() > 100 && draws > 99) continue;
      EXPECT_EQ(methods::lag1_permutation_p(methods::twice_mid_ranks(x), draws),
                sequential_reference(x, draws))
          << x.size() << " " << draws;
    }
  }
}

TEST(Lag1Null, SequentialPNearTheExactWhereSmall) {
  // A series at the edge of its null: every draw is taken and the p is the usual count.
  const std::vector<double> x = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<std::int32_t> ranks = methods::twice_mid_ranks(x);
  const double exact = *methods::lag1_exact_p(ranks);
  const double drawn = methods::lag1_permutation_p(ranks, 19999);
  EXPECT_LT(exact, 0.001);
  EXPECT_NEAR(drawn, exact, 4.0 * std::sqrt(exact / 19999.0) + 1.0 / 20000.0);
  // The mirror image (every value negated, the order reversed) has the same kind and S.
  std::vector<double> mirror(x.rbegin(), x.rend());
  for (double& v : mirror) v = -v;
  EXPECT_EQ(methods::lag1_permutation_p(methods::twice_mid_ranks(mirror), 19999), drawn);
}

}  // namespace
