// SPDX-License-Identifier: MIT
// Homogeneity of the mean: the rank-sum test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "stats/randomness.h"
#include "support/outcomes.h"

namespace {

std::vector<float> range(int from, int to) {
  std::vector<float> v;
  for (int k = from; k <= to; ++k) v.push_back(static_cast<float>(k));
  return v;
}

class MannWhitneyCases : public ::testing::TestWithParam<TwoSampleCase> {};

TEST_P(MannWhitneyCases, Outcome) {
  check_two_sample_case(MannWhitney, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Samples, MannWhitneyCases,
    ::testing::Values(
        TwoSampleCase{
            "exact", {1.2f, 3.4f, 2.0f}, {5.0f, 0.7f, 4.1f, 2.2f}, 0, "10.0000000", nullptr},
        TwoSampleCase{"tie_with_small_samples",
                      {1.2f, 3.4f, 2.2f},
                      {5.0f, 0.7f, 4.1f, 2.2f},
                      1,
                      "-0.3567530",
                      "0.7212888"},
        TwoSampleCase{"expected_value_with_a_half",
                      {1.0f, 2.0f, 3.0f},
                      {3.0f, 4.0f, 5.0f},
                      1,
                      "-1.5498260",
                      "0.1211758"},
        TwoSampleCase{"ten_and_ten_exact", range(1, 10), range(11, 20), 0, "55.0000000", nullptr},
        TwoSampleCase{"ten_and_ten_interleaved",
                      {1, 3, 5, 7, 9, 11, 13, 15, 17, 19},
                      {2, 4, 6, 8, 10, 12, 14, 16, 18, 20},
                      0,
                      "100.0000000",
                      nullptr},
        TwoSampleCase{"eleven_and_ten_below", range(1, 11), range(12, 21), 1, "-3.8377745",
                      "0.0001253"},
        TwoSampleCase{"eleven_and_ten_above", range(12, 22), range(1, 10), 1, "3.8377745",
                      "0.0001253"},
        // E = 2 and S = 1.5: the continuity correction brings z to 0.
        TwoSampleCase{"half_away_from_e", {1.0f}, {1.0f, 5.0f}, 1, "0.0000000", "0.9999999"},
        TwoSampleCase{"first_empty_small", {}, range(1, 10), 0, "0.0000000", nullptr},
        TwoSampleCase{"first_empty_twelve", {}, range(1, 12), 1, "0.0000000", "0.9999999"},
        TwoSampleCase{"second_empty_one", {4.0f}, {}, 0, "1.0000000", nullptr},
        TwoSampleCase{"both_empty", {}, {}, 0, "0.0000000", nullptr},
        TwoSampleCase{"thirty_equal", std::vector<float>(15, 2.0f), std::vector<float>(15, 2.0f), 1,
                      "0.0000000", "0.9999999"},
        TwoSampleCase{"negative_zero_ties_zero", {-0.0f}, {0.0f}, 1, "0.0000000", "0.9999999"}),
    [](const ::testing::TestParamInfo<TwoSampleCase>& info) {
      return std::string(info.param.name);
    });

TEST(MannWhitney, LongSubSeriesKeepTheRankSumExact) {
  // S = 5000050000 is far beyond what single precision holds exactly.
  const std::int32_t n1 = 100000;
  const std::int32_t n2 = 100000;
  std::vector<float> first(static_cast<std::size_t>(n1));
  std::vector<float> second(static_cast<std::size_t>(n2));
  for (std::int32_t k = 0; k < n1; ++k) first[static_cast<std::size_t>(k)] = static_cast<float>(k);
  for (std::int32_t k = 0; k < n2; ++k) {
    second[static_cast<std::size_t>(k)] = static_cast<float>(n1 + k);
  }
  std::int32_t asymptotic = -1;
  float statistic = kSentinel;
  float alfap = kSentinel;
  MannWhitney(first.data(), n1, second.data(), n2, asymptotic, statistic, alfap);

  // The first sub-series holds ranks 1..n1: S = n1(n1 + 1)/2, below
  // E = n1(N + 1)/2 with Var = n1 n2 (N + 1)/12 (the forms the enumerations
  // of null_moments_test check), a half toward E.
  const std::int64_t s = std::int64_t{n1} * (n1 + 1) / 2;
  const std::int64_t n = std::int64_t{n1} + n2;
  const long double e = static_cast<long double>(n1) * (n + 1) / 2;
  const long double variance = static_cast<long double>(std::int64_t{n1} * n2) * (n + 1) / 12;
  EXPECT_EQ(asymptotic, 1);
  expect_single_near(statistic, (s + 0.5L - e) / std::sqrt(variance));
  EXPECT_EQ(alfap, 0.0f);
}

}  // namespace
