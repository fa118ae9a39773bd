// SPDX-License-Identifier: MIT
// Homogeneity of the variance: the squared-ranks test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "stats/randomness.h"
#include "support/outcomes.h"

namespace {

class TVarCases : public ::testing::TestWithParam<TwoSampleCase> {};

TEST_P(TVarCases, Outcome) {
  check_two_sample_case(TVar, GetParam());
}

const std::vector<float> kTwelveDistinct = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048};

INSTANTIATE_TEST_SUITE_P(
    Samples, TVarCases,
    ::testing::Values(
        TwoSampleCase{
            "tied_deviations_small_samples", {1, 2, 3}, {2, 4, 6, 8}, 1, "-1.5094638", "0.1311703"},
        TwoSampleCase{"exact", {1, 2, 4}, {2, 4, 7, 8}, 0, "26.0000000", nullptr},
        // Deviations 0.1000000015, 2.5e-9 and 0.1000000089: not tied.
        TwoSampleCase{
            "rounding_keeps_apart", {0.1f, 0.2f, 0.3f}, {10, 20, 40, 80}, 0, "14.0000000", nullptr},
        // The mean in double makes the outer deviations equal (1.0000001):
        // a tie, so the normal approximation.
        TwoSampleCase{
            "rounding_ties", {3.3f, 4.3f, 5.3f}, {10, 20, 40, 80}, 1, "-1.9986582", "0.0456626"},
        TwoSampleCase{"eleven_and_eleven_distinct",
                      {62.3f, 74.2f, 79.5f, 94.2f, 74.0f, 92.2f, 2.9f, 46.6f, 94.3f, 64.9f, 90.1f},
                      {11.3f, 46.9f, 24.7f, 54.4f, 57.4f, 1.3f, 21.7f, 27.9f, 91.6f, 76.6f, 16.0f},
                      1,
                      "-0.7083428",
                      "0.4787461"},
        TwoSampleCase{"eleven_and_ten_distinct",
                      {79.7f, 13.9f, 61.7f, 12.7f, 0.2f, 87.1f, 20.9f, 21.5f, 98.2f, 87.2f, 28.9f},
                      {96.1f, 53.9f, 67.8f, 20.5f, 94.1f, 69.1f, 96.7f, 89.4f, 29.9f, 36.1f},
                      1,
                      "1.4413639",
                      "0.1494679"},
        // Zero variance in the normal-approximation branch: z = 0.
        TwoSampleCase{"all_deviations_equal", {1, 3}, {5, 7}, 1, "0.0000000", "0.9999999"},
        TwoSampleCase{"one_value_each", {1}, {5}, 1, "0.0000000", "0.9999999"},
        TwoSampleCase{"both_constant", std::vector<float>(12, 3.0f), std::vector<float>(12, 5.0f),
                      1, "0.0000000", "0.9999999"},
        TwoSampleCase{"first_empty_twelve", {}, kTwelveDistinct, 1, "0.0000000", "0.9999999"},
        TwoSampleCase{"first_empty_small", {}, {1, 2, 4, 8, 16}, 0, "0.0000000", nullptr},
        TwoSampleCase{"second_empty_one", {4.0f}, {}, 0, "1.0000000", nullptr},
        TwoSampleCase{"both_empty", {}, {}, 0, "0.0000000", nullptr}),
    [](const ::testing::TestParamInfo<TwoSampleCase>& info) {
      return std::string(info.param.name);
    });

TEST(TVar, LongSubSeriesKeepTExact) {
  // Each sub-series has mean 0 and distinct deviations: the first holds
  // 1..m-1 and -(their sum), the second -(m..2m-2) and their sum. The pooled
  // deviations rank 1..m-1 and 2m-1 for the first sub-series, so T is about
  // 9e9, far beyond what single precision holds exactly.
  const std::int64_t m = 3000;
  std::vector<float> first;
  std::vector<float> second;
  std::int64_t sum1 = 0;
  std::int64_t sum2 = 0;
  for (std::int64_t k = 1; k <= m - 1; ++k) {
    first.push_back(static_cast<float>(k));
    sum1 += k;
    second.push_back(static_cast<float>(-(m - 1 + k)));
    sum2 += m - 1 + k;
  }
  first.push_back(static_cast<float>(-sum1));
  second.push_back(static_cast<float>(sum2));

  std::int64_t t = (2 * m - 1) * (2 * m - 1);
  for (std::int64_t k = 1; k <= m - 1; ++k) t += k * k;
  // E = n1 (N + 1)(2N + 1)/6 and Var = n1 n2 (N + 1)(2N + 1)(8N + 11)/180
  // with no tie (the forms the enumerations of null_moments_test check), in
  // exact integers. The routine holds E in single precision: z moves by up
  // to half of E's last unit over the standard deviation.
  __extension__ typedef __int128 Wide;
  const Wide n = Wide{2} * m;
  const long double e = static_cast<long double>(Wide{m} * (n + 1) * (2 * n + 1)) / 6;
  const long double sd =
      std::sqrt(static_cast<long double>(Wide{m} * m * (n + 1) * (2 * n + 1) * (8 * n + 11)) / 180);
  const long double z = (t - e) / sd;
  const long double e_unit = std::ldexp(e, -24);
  std::int32_t asymptotic = -1;
  float statistic = kSentinel;
  float alfap = kSentinel;
  TVar(first.data(), static_cast<std::int32_t>(m), second.data(), static_cast<std::int32_t>(m),
       asymptotic, statistic, alfap);
  EXPECT_EQ(asymptotic, 1);
  expect_single_near(statistic, z, e_unit / sd);
  expect_alfap_of(alfap, z);
}

}  // namespace

namespace {

// Observations near the single-precision limit: a deviation from the mean can
// exceed the largest single value. It rounds to infinity, which still ranks
// above every finite deviation.
TEST(TVar, DeviationBeyondTheSinglePrecisionRange) {
  const std::vector<float> first = {3.0e38f, 3.0e38f, -3.0e38f};  // mean 1e38: deviation 4e38
  const std::vector<float> second = {1.0f, 2.0f, 4.0f};
  std::int32_t asymptotic = -1;
  float statistic = 0.0f;
  float alfap = 0.0f;
  TVar(first.data(), 3, second.data(), 3, asymptotic, statistic, alfap);
  // Deviations (2e38, 2e38, inf) and (4/3, 1/3, 5/3): ranks (4.5, 4.5, 6), (2, 1, 3).
  EXPECT_EQ(asymptotic, 1);
  EXPECT_EQ(fixed(statistic, 7), "1.9580070");
}

}  // namespace

namespace {

__extension__ typedef unsigned __int128 Wide;

// Many distinct deviations (more than the ranks' hash table holds), a few
// of them tied: the outcome from the squared ranks of a plain sort of the
// deviations, each group's single-precision mid-rank, summed exactly.
TEST(TVar, ManyDistinctDeviationsAsAPlainSortRanksThem) {
  std::mt19937 rng(1971u);
  for (const std::size_t n : {std::size_t{70000}, std::size_t{150001}}) {
    std::vector<float> x(n);
    for (float& v : x) v = static_cast<float>(rng() % 2000000) * 0.001f;
    const auto n1 = static_cast<std::int32_t>(n / 3);
    const auto n2 = static_cast<std::int32_t>(n) - n1;
    std::vector<float> deviation(n);
    TVarDeviations(x.data(), n1, x.data() + n1, n2, deviation.data());
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return deviation[a] < deviation[b]; });
    Wide four_t = 0;
    Wide four_sum2 = 0;
    Wide sixteen_sum4 = 0;
    bool ties = false;
    for (std::size_t begin = 0; begin < n;) {
      std::size_t end = begin + 1;
      while (end < n && deviation[order[end]] == deviation[order[begin]]) ++end;
      ties |= end - begin > 1;
      const float mid = static_cast<float>(static_cast<double>(begin + 1 + end) * 0.5);
      const auto twice = static_cast<Wide>(2.0 * static_cast<double>(mid));
      for (std::size_t k = begin; k < end; ++k) {
        four_sum2 += twice * twice;
        sixteen_sum4 += twice * twice * twice * twice;
        if (order[k] < static_cast<std::size_t>(n1)) four_t += twice * twice;
      }
      begin = end;
    }
    ASSERT_TRUE(ties);
    const double count = static_cast<double>(n);
    const double n1n2 = static_cast<double>(static_cast<std::int64_t>(n1) * n2);
    const double m = static_cast<double>(four_sum2) / 4.0 / count;
    const float e = static_cast<float>(static_cast<double>(n1) * m);
    const double variance =
        (static_cast<double>(sixteen_sum4) / 16.0 * n1n2) / (count * (count - 1.0)) -
        (m * (m * n1n2)) / (count - 1.0);
    const double z =
        (static_cast<double>(four_t) / 4.0 - static_cast<double>(e)) / std::sqrt(variance);
    std::int32_t asymptotic = -1;
    float statistic = kSentinel;
    float alfap = kSentinel;
    double got = 0.0;
    TVarZ(x.data(), n1, x.data() + n1, n2, asymptotic, statistic, alfap, got);
    EXPECT_EQ(asymptotic, 1);
    EXPECT_EQ(got, z) << n << " values";
    EXPECT_EQ(statistic, static_cast<float>(z));
  }
}

}  // namespace
