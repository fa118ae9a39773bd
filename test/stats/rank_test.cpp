// SPDX-License-Identifier: MIT
// Joint ranking with ties: OrdXI and RankX, with the fast routines checked
// against their definitional forms.
#include <gtest/gtest.h>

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

namespace {

constexpr float kSentinel = -99.0f;

struct Ranked {
  std::int32_t ties = -1;
  std::vector<float> rank;
};

Ranked rank_of(const std::vector<float>& values) {
  Ranked r;
  r.rank.assign(values.size(), kSentinel);
  RankX(values.data(), static_cast<std::int32_t>(values.size()), r.ties, r.rank.data());
  return r;
}

TEST(OrdXI, WorkedExample) {
  const std::vector<float> value = {2.5f, 1.0f, 2.5f, 4.0f, 1.0f, 2.5f};
  const std::vector<float> copy = value;
  std::vector<float> sorted(6);
  std::vector<std::int32_t> origin(6);
  OrdXI(value.data(), 6, sorted.data(), origin.data());
  EXPECT_EQ(sorted, (std::vector<float>{1.0f, 1.0f, 2.5f, 2.5f, 2.5f, 4.0f}));
  EXPECT_EQ(origin, (std::vector<std::int32_t>{2, 5, 1, 3, 6, 4}));
  EXPECT_EQ(value, copy);
}

TEST(OrdXI, EqualValuesKeepTheirOrderAndNaNsTheirPlace) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> value = {0.0f, 3.0f, -0.0f, 1.0f, nan, 2.0f, -5.0f};
  std::vector<float> sorted(7);
  std::vector<std::int32_t> origin(7);
  OrdXI(value.data(), 7, sorted.data(), origin.data());
  // Exchange passes never move a value across a NaN.
  EXPECT_EQ(origin, (std::vector<std::int32_t>{1, 3, 4, 2, 5, 7, 6}));
  EXPECT_FALSE(std::signbit(sorted[0]));
  EXPECT_TRUE(std::signbit(sorted[1]));
  EXPECT_TRUE(std::isnan(sorted[4]));
}

TEST(RankX, WorkedExample) {
  const Ranked r = rank_of({2.5f, 1.0f, 2.5f, 4.0f, 1.0f, 2.5f});
  EXPECT_EQ(r.ties, 1);
  EXPECT_EQ(r.rank, (std::vector<float>{4.0f, 1.5f, 4.0f, 6.0f, 1.5f, 4.0f}));
}

struct RankCase {
  const char* name;
  std::vector<float> values;
  std::int32_t ties;
  std::vector<float> rank;
};

void PrintTo(const RankCase& c, std::ostream* os) {
  *os << c.name;
}

class RankXCases : public ::testing::TestWithParam<RankCase> {};

TEST_P(RankXCases, RanksAndTies) {
  const RankCase& c = GetParam();
  const Ranked r = rank_of(c.values);
  EXPECT_EQ(r.ties, c.ties);
  EXPECT_EQ(r.rank, c.rank);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RankXCases,
    ::testing::Values(
        RankCase{"one_value", {42.0f}, 0, {1.0f}},
        RankCase{"two_equal", {7.0f, 7.0f}, 1, {1.5f, 1.5f}},
        RankCase{"all_equal", {3.0f, 3.0f, 3.0f, 3.0f}, 1, {2.5f, 2.5f, 2.5f, 2.5f}},
        RankCase{
            "two_largest_equal", {3.0f, 9.0f, 1.0f, 9.0f, 2.0f}, 1, {3.0f, 4.5f, 1.0f, 4.5f, 2.0f}},
        RankCase{"runs_side_by_side", {1.0f, 1.0f, 2.0f, 2.0f}, 1, {1.5f, 1.5f, 3.5f, 3.5f}},
        RankCase{
            "run_after_untied_to_the_end", {5.0f, 1.0f, 5.0f, 5.0f}, 1, {3.0f, 1.0f, 3.0f, 3.0f}},
        RankCase{"descending_distinct", {3.0f, 2.0f, 1.0f}, 0, {3.0f, 2.0f, 1.0f}},
        RankCase{"smallest_run_first",
                 {0.5f, 0.5f, 0.5f, 2.0f, 1.0f},
                 1,
                 {2.0f, 2.0f, 2.0f, 5.0f, 4.0f}},
        RankCase{"negative_zero_equals_zero", {0.0f, 1.0f, -0.0f}, 1, {1.5f, 3.0f, 1.5f}},
        RankCase{"alike_in_print_not_tied",
                 {0.1f, std::nextafter(0.1f, 1.0f), 0.0f},
                 0,
                 {2.0f, 3.0f, 1.0f}},
        RankCase{"infinities",
                 {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                  std::numeric_limits<float>::infinity(), 0.0f},
                 1,
                 {3.5f, 1.0f, 3.5f, 2.0f}}),
    [](const ::testing::TestParamInfo<RankCase>& info) { return std::string(info.param.name); });

TEST(RankX, EmptySampleWritesOnlyTheTiesIndicator) {
  const float value[1] = {1.0f};
  float rank[1] = {kSentinel};
  std::int32_t ties = 7;
  RankX(value, 0, ties, rank);
  EXPECT_EQ(ties, 0);
  EXPECT_EQ(rank[0], kSentinel);
}

std::vector<float> random_sample(std::mt19937& rng, std::size_t n, bool with_nan) {
  static const float kFew[] = {
      -0.0f, 0.0f, 1.0f, -1.0f, 2.5f, 1e30f, std::numeric_limits<float>::infinity()};
  std::vector<float> s(n);
  const int mode = static_cast<int>(rng() % 4);
  std::size_t k = 0;
  while (k < n) {
    float value = 0.0f;
    if (mode == 0) {
      value = kFew[rng() % 7];
    } else if (mode == 1) {
      value = static_cast<float>(rng() % 2000) * 0.25f - 100.0f;
    } else if (mode == 2) {
      value = std::bit_cast<float>(static_cast<std::uint32_t>(rng()) & 0xbfffffffu);
    } else {
      value = static_cast<float>(rng() % 5);
      if (value == 0.0f && rng() % 2 == 0) value = -0.0f;
    }
    if (with_nan && rng() % 13 == 0) value = std::numeric_limits<float>::quiet_NaN();
    std::size_t run = (mode == 3) ? 1 + rng() % 8 : 1;  // constant runs
    for (; run > 0 && k < n; --run) s[k++] = value;
  }
  return s;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (std::bit_cast<std::uint32_t>(a[k]) != std::bit_cast<std::uint32_t>(b[k])) return false;
  }
  return true;
}

TEST(RankRoutines, MatchTheirDefinitionalForms) {
  std::mt19937 rng(7719u);
  for (int sample = 0; sample < 300; ++sample) {
    const std::size_t n = (sample % 75 == 0) ? 1000 + rng() % 1000 : rng() % 150;
    const std::int32_t count = static_cast<std::int32_t>(n);

    // The ordering is defined for any values, NaNs included.
    const std::vector<float> any = random_sample(rng, n, sample % 2 == 1);
    std::vector<float> sorted(n);
    std::vector<std::int32_t> origin(n);
    OrdXI(any.data(), count, sorted.data(), origin.data());
    std::vector<float> osorted;
    std::vector<std::int32_t> oorigin;
    oracle::OrdXI(any, osorted, oorigin);
    ASSERT_TRUE(same_bits(sorted, osorted)) << "sample " << sample << " n " << n;
    ASSERT_EQ(origin, oorigin) << "sample " << sample << " n " << n;

    // Mid-ranks by counting are defined for ordered values.
    const std::vector<float> values = random_sample(rng, n, false);
    const Ranked r = rank_of(values);
    std::int32_t oties = -1;
    std::vector<float> orank;
    oracle::RankX(values, oties, orank);
    ASSERT_EQ(r.ties, oties) << "sample " << sample;
    ASSERT_TRUE(same_bits(r.rank, orank)) << "sample " << sample << " n " << n;
  }
}

TEST(RankX, LongSampleInDescendingRunsOfThree) {
  const std::size_t groups = 133333;
  const std::size_t n = 3 * groups;
  std::vector<float> values(n);
  for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<float>((n - 1 - i) / 3);
  const Ranked r = rank_of(values);
  EXPECT_EQ(r.ties, 1);
  double sum = 0.0;
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t g = (n - 1 - i) / 3;  // sorted positions 3g+1 .. 3g+3
    if (r.rank[i] != static_cast<float>(3 * g + 2)) ++wrong;
    sum += r.rank[i];
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(sum, static_cast<double>(n) * static_cast<double>(n + 1) / 2.0);
}

}  // namespace
