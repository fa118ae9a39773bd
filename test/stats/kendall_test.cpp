// SPDX-License-Identifier: MIT
// Kendall rank-correlation test: the outcome of KendallTau and the three
// routines it is made of, with the fast routines checked against their
// definitional forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "stats/randomness.h"
#include "support/oracles.h"
#include "support/outcomes.h"

namespace {

std::vector<float> positions(int n) {
  std::vector<float> p(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) p[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
  return p;
}

const std::vector<float> kWorked = {612, 845, 530, 702, 918, 655, 580, 770, 845, 690, 1020, 735};
const std::vector<float> kZerosThenOneTwo = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2};
const std::vector<float> kConstant(12, 7.5f);
const std::vector<float> kSmall = {12.0f, 15.5f, 11.0f, 18.2f, 20.1f, 17.4f};

struct Outcome {
  std::int32_t asymptotic = -1;
  float statistic = kSentinel;
  float alfap = kSentinel;
};

Outcome kendall(const std::vector<float>& x, std::int32_t n, const std::vector<float>& y) {
  Outcome o;
  KendallTau(x.data(), n, y.data(), o.asymptotic, o.statistic, o.alfap);
  return o;
}

Outcome trend(const std::vector<float>& series) {
  const int n = static_cast<int>(series.size());
  return kendall(positions(n), n, series);
}

Outcome autocorrelation(const std::vector<float>& series) {
  const std::vector<float> first(series.begin(), series.end() - 1);
  const std::vector<float> second(series.begin() + 1, series.end());
  return kendall(first, static_cast<std::int32_t>(first.size()), second);
}

struct Case {
  const char* name;
  Outcome outcome;
  std::int32_t asymptotic;
  const char* statistic;  // six decimals
  const char* alfap;      // seven decimals; nullptr: left untouched
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class KendallTauCases : public ::testing::TestWithParam<Case> {};

TEST_P(KendallTauCases, Outcome) {
  const Case& c = GetParam();
  EXPECT_EQ(c.outcome.asymptotic, c.asymptotic);
  EXPECT_EQ(fixed(c.outcome.statistic, 6), c.statistic);
  if (c.alfap == nullptr) {
    EXPECT_EQ(c.outcome.alfap, kSentinel);
  } else {
    EXPECT_EQ(fixed(c.outcome.alfap, 7), c.alfap);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Series, KendallTauCases,
    ::testing::Values(
        Case{"worked_trend", trend(kWorked), 1, "1.099749", "0.2714229"},
        Case{"worked_autocorrelation", autocorrelation(kWorked), 1, "-0.626608", "0.5309358"},
        Case{"zeros_trend", trend(kZerosThenOneTwo), 1, "2.136057", "0.0326955"},
        // S = 10 with V = -52: no finite z, so the raw S as for a small sample.
        Case{"zeros_autocorrelation", autocorrelation(kZerosThenOneTwo), 0, "10.000000", nullptr},
        Case{"constant_trend", trend(kConstant), 1, "0.000000", "0.9999999"},
        Case{"constant_autocorrelation", autocorrelation(kConstant), 1, "0.000000", "0.9999999"},
        Case{"small_trend", trend(kSmall), 0, "7.000000", nullptr},
        Case{"small_autocorrelation", autocorrelation(kSmall), 0, "0.000000", nullptr},
        Case{"increasing_10", kendall(positions(10), 10, positions(10)), 0, "45.000000", nullptr},
        Case{"increasing_11", kendall(positions(11), 11, positions(11)), 1, "4.203894",
             "0.0000266"},
        Case{"decreasing_11", kendall(positions(11), 11, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}), 1,
             "-4.203894", "0.0000266"},
        Case{"trend_of_11_observations",
             trend(std::vector<float>(kWorked.begin(), kWorked.end() - 1)), 1, "1.171303",
             "0.2414566"},
        Case{"autocorrelation_of_11_observations",
             autocorrelation(std::vector<float>(kWorked.begin(), kWorked.end() - 1)), 0,
             "-9.000000", nullptr},
        Case{"two_pairs_up", kendall({1, 2}, 2, {3, 4}), 0, "1.000000", nullptr},
        Case{"two_pairs_down", kendall({1, 2}, 2, {4, 3}), 0, "-1.000000", nullptr},
        Case{"two_pairs_tied_first", kendall({2, 2}, 2, {3, 4}), 0, "0.000000", nullptr},
        Case{"two_pairs_tied_second", kendall({1, 2}, 2, {-0.0f, 0.0f}), 0, "0.000000", nullptr},
        Case{"one_pair", kendall({1}, 1, {2}), 0, "0.000000", nullptr},
        Case{"no_pairs", kendall({}, 0, {}), 0, "0.000000", nullptr},
        Case{"empty_series_autocorrelation", kendall({}, -1, {}), 0, "0.000000", nullptr}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(KendallTau, InputsAreNotModified) {
  const std::vector<float> x0 = {3, 1, 2, 5, 4, 9, 8, 7, 6, 0, 11, 10};
  const std::vector<float> y0 = {1, 1, 2, 2, 3, 3, 9, 8, 7, 6, 5, 4};
  std::vector<float> x = x0;
  std::vector<float> y = y0;
  Outcome o;
  KendallTau(x.data(), 12, y.data(), o.asymptotic, o.statistic, o.alfap);
  EXPECT_EQ(x, x0);
  EXPECT_EQ(y, y0);
}

TEST(SKendall, CountsOfTheWorkedExample) {
  const std::vector<float> pos = positions(12);
  std::vector<float> u(12);
  std::vector<float> v(12);
  std::int64_t s = 99;
  OrdKendall(pos.data(), 12, kWorked.data(), u.data(), v.data());
  SKendall(u.data(), 12, v.data(), s);
  EXPECT_EQ(s, 17);

  OrdKendall(kWorked.data(), 11, kWorked.data() + 1, u.data(), v.data());
  SKendall(u.data(), 11, v.data(), s);
  EXPECT_EQ(s, -9);

  OrdKendall(pos.data(), 12, kZerosThenOneTwo.data(), u.data(), v.data());
  SKendall(u.data(), 12, v.data(), s);
  EXPECT_EQ(s, 21);
}

TEST(TieKendall, GroupsOfBothSamples) {
  std::vector<float> u(11);
  std::vector<float> v(11);
  std::vector<std::int32_t> table(11, -5);
  std::int32_t any = -5;

  // Autocorrelation of the worked example: 845 twice in each sample.
  OrdKendall(kWorked.data(), 11, kWorked.data() + 1, u.data(), v.data());
  TieKendall(u.data(), 11, v.data(), any, table.data());
  EXPECT_EQ(any, 1);
  EXPECT_EQ(table, (std::vector<std::int32_t>{0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // Ten zeros then 1 and 2: ten zeros in the first sample, nine in the second.
  OrdKendall(kZerosThenOneTwo.data(), 11, kZerosThenOneTwo.data() + 1, u.data(), v.data());
  TieKendall(u.data(), 11, v.data(), any, table.data());
  EXPECT_EQ(any, 1);
  EXPECT_EQ(table, (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0}));

  // Distinct values, the second sample not in order: no group, table cleared.
  const std::vector<float> pos = positions(11);
  const std::vector<float> shuffled = {5, 3, 9, 1, 11, 2, 8, 4, 10, 6, 7};
  table.assign(11, -5);
  TieKendall(pos.data(), 11, shuffled.data(), any, table.data());
  EXPECT_EQ(any, 0);
  EXPECT_EQ(table, std::vector<std::int32_t>(11, 0));
}

TEST(TieKendall, GroupsInTheSecondSampleNeedNotBeNeighbours) {
  // 845 at positions 2 and 9 of the trend test's second sample.
  const std::vector<float> pos = positions(12);
  std::vector<std::int32_t> table(12, 0);
  std::int32_t any = 0;
  TieKendall(pos.data(), 12, kWorked.data(), any, table.data());
  EXPECT_EQ(any, 1);
  EXPECT_EQ(table[1], 1);
  for (std::size_t k = 2; k < table.size(); ++k) EXPECT_EQ(table[k], 0) << k;
}

TEST(OrdKendall, StableAndCarriesThePartner) {
  const std::vector<float> x = {3, 1, 3, 2, 1, -0.0f, 0.0f};
  const std::vector<float> y = {10, 20, 30, 40, 50, 60, 70};
  std::vector<float> u(7);
  std::vector<float> v(7);
  OrdKendall(x.data(), 7, y.data(), u.data(), v.data());
  EXPECT_EQ(v, (std::vector<float>{60, 70, 20, 50, 40, 10, 30}));
  EXPECT_TRUE(std::signbit(u[0]));
  EXPECT_FALSE(std::signbit(u[1]));
  EXPECT_EQ(u[6], 3.0f);
}

// Random samples with heavy ties, negative zeros, constant runs, infinities
// and (for the routines defined on any values) NaNs.
std::vector<float> random_sample(std::mt19937& rng, std::size_t n, bool with_nan) {
  static const float kFew[] = {-0.0f, 0.0f, 1.0f,  -1.0f,
                               2.5f,  2.5f, 1e30f, -std::numeric_limits<float>::infinity()};
  std::vector<float> s(n);
  const int mode = static_cast<int>(rng() % 5);
  std::size_t k = 0;
  while (k < n) {
    float value = 0.0f;
    switch (mode) {
      case 0:
        value = kFew[rng() % 8];
        break;
      case 1:
        value = static_cast<float>(rng() % 1000) * 0.5f - 250.0f;
        break;
      case 2:
        value = std::bit_cast<float>(static_cast<std::uint32_t>(rng()) & 0xbfffffffu);
        break;
      default:
        value = static_cast<float>(rng() % 7) - 3.0f;
        if (value == 0.0f && rng() % 2 == 0) value = -0.0f;
        break;
    }
    if (with_nan && rng() % 17 == 0) value = std::numeric_limits<float>::quiet_NaN();
    // Constant runs in half of the modes.
    std::size_t run = (mode >= 3) ? 1 + rng() % 6 : 1;
    for (; run > 0 && k < n; --run) s[k++] = value;
  }
  if (mode == 4 && rng() % 2 == 0)
    std::sort(s.begin(), s.end(), [](float a, float b) { return a < b; });
  return s;
}

std::size_t random_size(std::mt19937& rng, int sample) {
  if (sample % 75 == 0) return 1000 + rng() % 1000;
  return rng() % 120;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (std::bit_cast<std::uint32_t>(a[k]) != std::bit_cast<std::uint32_t>(b[k])) return false;
  }
  return true;
}

TEST(KendallRoutines, MatchTheirDefinitionalForms) {
  std::mt19937 rng(20240611u);
  for (int sample = 0; sample < 300; ++sample) {
    const std::size_t n = random_size(rng, sample);
    const bool with_nan = sample % 3 == 2;
    const std::vector<float> x = random_sample(rng, n, with_nan);
    const std::vector<float> y = random_sample(rng, n, with_nan);
    const std::int32_t count = static_cast<std::int32_t>(n);

    std::vector<float> u(n);
    std::vector<float> v(n);
    OrdKendall(x.data(), count, y.data(), u.data(), v.data());
    std::vector<float> ou;
    std::vector<float> ov;
    oracle::OrdKendall(x, y, ou, ov);
    ASSERT_TRUE(same_bits(u, ou)) << "sample " << sample << " n " << n;
    ASSERT_TRUE(same_bits(v, ov)) << "sample " << sample << " n " << n;

    std::int64_t s = -1;
    SKendall(u.data(), count, v.data(), s);
    ASSERT_EQ(s, oracle::SKendall(ou, ov)) << "sample " << sample << " n " << n;
    // The count is defined on any arrays, ordered or not.
    SKendall(x.data(), count, y.data(), s);
    ASSERT_EQ(s, oracle::SKendall(x, y)) << "unordered sample " << sample << " n " << n;

    std::vector<std::int32_t> table(n, -7);
    std::int32_t any = -7;
    TieKendall(u.data(), count, v.data(), any, table.data());
    std::vector<std::int32_t> otable;
    std::int32_t oany = -7;
    oracle::TieKendall(ou, ov, oany, otable);
    ASSERT_EQ(any, oany) << "sample " << sample;
    ASSERT_EQ(table, otable) << "sample " << sample;
  }
}

TEST(KendallTau, LongSeriesKeepSExact) {
  // 200000 pairs: S is far beyond what single precision holds exactly.
  const std::int32_t n = 200000;
  std::vector<float> x(static_cast<std::size_t>(n));
  std::vector<float> up(x.size());
  std::vector<float> blocks(x.size());
  for (std::int32_t i = 0; i < n; ++i) {
    x[static_cast<std::size_t>(i)] = static_cast<float>(i);
    up[static_cast<std::size_t>(i)] = static_cast<float>(i);
    const std::int32_t block = i / 4;  // runs of 4 equal values
    blocks[static_cast<std::size_t>(i)] = static_cast<float>(block);
  }
  const std::int64_t pairs = std::int64_t{n} * (n - 1) / 2;
  std::vector<float> u(x.size());
  std::vector<float> v(x.size());
  std::int64_t s = 0;

  OrdKendall(x.data(), n, up.data(), u.data(), v.data());
  SKendall(u.data(), n, v.data(), s);
  EXPECT_EQ(s, pairs);

  // Reversed order of the first sample: every untied pair discordant.
  std::vector<float> reversed(x.rbegin(), x.rend());
  OrdKendall(reversed.data(), n, blocks.data(), u.data(), v.data());
  SKendall(u.data(), n, v.data(), s);
  EXPECT_EQ(s, -(pairs - std::int64_t{n / 4} * 6));

  // z = (S - 1) / sqrt(Var S) for two increasing samples, Var S =
  // n(n-1)(2n+5)/18 (the form the enumerations of null_moments_test check)
  // in exact integers, the rest in long double.
  Outcome o = kendall(x, n, up);
  __extension__ typedef __int128 Wide;
  const Wide numerator = Wide{n} * (n - 1) * (2 * Wide{n} + 5);
  const long double z = (pairs - 1) / std::sqrt(static_cast<long double>(numerator) / 18);
  EXPECT_EQ(o.asymptotic, 1);
  expect_single_near(o.statistic, z);
  EXPECT_EQ(o.alfap, 0.0f);
}

}  // namespace

namespace {

// Wherever the positions 1..n are exact in single precision, the trend test
// is KendallTau against them, NaNs included.
TEST(KendallTrend, IsKendallTauAgainstThePositions) {
  std::mt19937 rng(19610101u);
  for (int sample = 0; sample < 300; ++sample) {
    const std::size_t n = random_size(rng, sample);
    const std::vector<float> y = random_sample(rng, n, sample % 3 == 2);
    const auto count = static_cast<std::int32_t>(n);
    const Outcome expected = kendall(positions(count), count, y);
    Outcome o;
    KendallTrend(y.data(), count, o.asymptotic, o.statistic, o.alfap);
    ASSERT_EQ(o.asymptotic, expected.asymptotic) << "sample " << sample;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(o.statistic),
              std::bit_cast<std::uint32_t>(expected.statistic))
        << "sample " << sample;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(o.alfap), std::bit_cast<std::uint32_t>(expected.alfap))
        << "sample " << sample;
  }
}

// From 2^24 + 1 values on, neighbouring positions round to one single value
// (2^24 + 1 to 2^24, 2^24 + 3 to 2^24 + 4); taken as integers they stay
// distinct. Around them the values are 2 1 1.5 2 1 among 1.5s: every pair
// with a 1.5 cancels, and S = -2 from the five; with those two pairs of
// positions tied S would be 0, and z 0.
TEST(KendallTrend, PositionsPastTwoToTheTwentyFourStayDistinct) {
  const std::int32_t first = 1 << 24;  // position of the first 2
  const std::int32_t n = first + 4;
  std::vector<float> y(static_cast<std::size_t>(n), 1.5f);
  const std::size_t at = static_cast<std::size_t>(first) - 1;
  y[at] = 2.0f;
  y[at + 1] = 1.0f;
  y[at + 3] = 2.0f;
  y[at + 4] = 1.0f;
  Outcome o;
  KendallTrend(y.data(), n, o.asymptotic, o.statistic, o.alfap);

  // Tie groups: n - 4 values 1.5, two 2s, two 1s.
  __extension__ typedef __int128 Wide;
  const auto term = [](Wide t) { return t * (t - 1) * (2 * t + 5); };
  const Wide numerator = term(n) - term(n - 4) - 2 * term(2);
  const long double sd = std::sqrt(static_cast<long double>(numerator) / 18);
  EXPECT_EQ(o.asymptotic, 1);
  expect_single_near(o.statistic, (-2 + 1) / sd);
  EXPECT_NE(o.statistic, 0.0f);
}

}  // namespace

namespace {

// The lag-1 pairs read in place from one series (one ranking serves both
// samples) give the outcome of the same pairs in two separate arrays.
TEST(KendallTau, LagOnePairsInPlaceAsInSeparateArrays) {
  std::mt19937 rng(1979u);
  for (int sample = 0; sample < 300; ++sample) {
    const std::size_t n = 1 + random_size(rng, sample);
    const std::vector<float> x = random_sample(rng, n, false);
    const auto pairs = static_cast<std::int32_t>(n - 1);
    Outcome in_place;
    KendallTau(x.data(), pairs, x.data() + 1, in_place.asymptotic, in_place.statistic,
               in_place.alfap);
    const Outcome separate = autocorrelation(x);
    ASSERT_EQ(in_place.asymptotic, separate.asymptotic) << "sample " << sample;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(in_place.statistic),
              std::bit_cast<std::uint32_t>(separate.statistic))
        << "sample " << sample;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(in_place.alfap),
              std::bit_cast<std::uint32_t>(separate.alfap))
        << "sample " << sample;
  }
}

}  // namespace
