// SPDX-License-Identifier: MIT
// The trend test under serial correlation against published values and an
// independent reference. A monthly rainfall series whose Mann-Kendall,
// Hamed-Rao and trend-free pre-whitened results another package publishes
// checks first the reference (written from the papers, in long double, in
// test/support/trend_reference.h) and then the real binary; on random
// series of every kind the routines agree with the reference.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "methods/corrected_trend.h"
#include "methods/random_series.h"
#include "methods/theil_sen.h"
#include "support/csv_rows.h"
#include "support/run_binary.h"
#include "support/trend_reference.h"

namespace {

namespace ref = trend_reference;

// Monthly rainfall (mm) at Bogra, Bangladesh, January 1981 to December 2010,
// its seven missing months left out (353 values): the "Bogra" column of the
// test data of pyMannKendall 1.4 (MIT licence), whose own tests publish the
// results checked below.
const std::vector<int> kBogra = {
    32,  20,  25,  189, 240, 193, 379, 278, 301, 0,   0,   82,  0,   4,   121, 234, 360, 262, 120,
    30,  11,  1,   7,   3,   31,  31,  355, 102, 248, 274, 308, 5,   26,  11,  16,  6,   48,  388,
    539, 431, 272, 404, 186, 0,   2,   0,   4,   1,   54,  272, 459, 235, 164, 365, 135, 2,   4,
    0,   128, 210, 163, 446, 225, 462, 467, 19,  13,  0,   3,   17,  132, 178, 338, 525, 623, 145,
    31,  19,  3,   0,   29,  25,  87,  259, 756, 486, 180, 292, 43,  92,  1,   0,   16,  2,   0,
    130, 253, 594, 111, 273, 30,  0,   4,   0,   27,  24,  41,  292, 378, 499, 265, 320, 227, 4,
    0,   4,   14,  8,   48,  416, 240, 404, 207, 733, 105, 0,   112, 0,   14,  0,   30,  140, 202,
    289, 159, 424, 106, 3,   0,   65,  3,   14,  58,  268, 466, 432, 266, 240, 95,  1,   0,   10,
    26,  4,   114, 94,  289, 173, 208, 263, 156, 5,   0,   16,  16,  14,  0,   111, 475, 534, 432,
    471, 117, 70,  1,   3,   28,  7,   401, 184, 283, 338, 171, 335, 176, 0,   0,   10,  11,  9,
    140, 102, 208, 298, 245, 220, 29,  2,   27,  10,  13,  26,  84,  143, 367, 749, 563, 283, 353,
    10,  0,   0,   0,   0,   9,   246, 265, 343, 429, 168, 133, 17,  0,   18,  35,  76,  158, 272,
    250, 190, 289, 466, 84,  0,   0,   0,   0,   0,   22,  217, 299, 185, 115, 344, 203, 8,   0,
    5,   284, 123, 254, 476, 496, 326, 27,  20,  0,   4,   53,  72,  113, 214, 364, 219, 220, 156,
    264, 0,   13,  0,   0,   45,  90,  137, 638, 529, 261, 206, 251, 0,   0,   5,   9,   58,  72,
    138, 130, 471, 328, 356, 523, 0,   1,   0,   0,   12,  143, 193, 184, 192, 138, 174, 69,  1,
    0,   0,   18,  25,  28,  92,  732, 320, 256, 302, 131, 15,  0,   27,  0,   22,  20,  213, 393,
    474, 374, 109, 159, 0,   0,   0,   3,   3,   49,  205, 128, 194, 570, 169, 89,  0,   0,   0,
    0,   0,   26,  185, 286, 92,  225, 244, 190, 3,   20};

// What those tests publish for the series (hamed_rao_modification_test and
// trend_free_pre_whitening_modification_test with their defaults).
constexpr long double kPublishedSlope = -0.0064516129032258064;
constexpr std::int64_t kPublishedS = -1959;
constexpr long double kPublishedVariance = 4889800.333333333;
constexpr long double kPublishedZ = -0.8854562842589916;
constexpr long double kPublishedP = 0.37591058740506833;
constexpr long double kPublishedHamedRaoVariance = 257403.38678462413;
constexpr long double kPublishedHamedRaoZ = -3.859273515045842;
constexpr long double kPublishedHamedRaoP = 0.00011372459883540742;
constexpr std::int64_t kPublishedPrewhitenedS = -634;
constexpr long double kPublishedPrewhitenedVariance = 4866576.0;
constexpr long double kPublishedPrewhitenedZ = -0.2869405688895601;

constexpr long double kNormal975 = 1.959963984540054L;

long double relative(long double a, long double b) {
  return a == b ? 0 : std::fabs(a - b) / std::fmax(std::fabs(a), std::fabs(b));
}

std::vector<ref::Real> as_real(const std::vector<int>& v) {
  return {v.begin(), v.end()};
}

// The reference gives the published numbers. That package estimates the
// pre-whitening's r1 as the ratio of the sums, without the papers' n / (n - 1).
TEST(PublishedTrend, ReferenceGivesThePublishedValues) {
  const std::vector<ref::Real> x = as_real(kBogra);
  const ref::Real slope = ref::sen_slope(x);
  EXPECT_EQ(slope, -1.0L / 155);
  EXPECT_LT(relative(slope, kPublishedSlope), 1e-16);
  EXPECT_EQ(ref::kendall_s(x), kPublishedS);
  EXPECT_LT(relative(ref::kendall_variance(x), kPublishedVariance), 1e-15);
  const ref::Trend plain = ref::trend_of(ref::kendall_s(x), ref::kendall_variance(x));
  EXPECT_LT(relative(plain.z, kPublishedZ), 1e-14);

  const ref::Trend hr = ref::hamed_rao(x, slope, kNormal975);
  EXPECT_EQ(hr.s, kPublishedS);
  EXPECT_LT(relative(hr.variance, kPublishedHamedRaoVariance), 1e-12);
  EXPECT_LT(relative(hr.z, kPublishedHamedRaoZ), 1e-12);

  const ref::Trend pw = ref::prewhitened(x, slope, ref::Lag1::kRatioOfSums);
  EXPECT_EQ(pw.s, kPublishedPrewhitenedS);
  EXPECT_EQ(pw.variance, kPublishedPrewhitenedVariance);
  EXPECT_LT(relative(pw.z, kPublishedPrewhitenedZ), 1e-12);
}

// The program's row for the series, read by the real binary: the published
// values, and for pre-whitening the reference with the papers' r1.
TEST(PublishedTrend, ProgramGivesThePublishedValues) {
  TempDir dir;
  std::string text = "Bogra\n";
  for (std::size_t i = 0; i < kBogra.size(); ++i) {
    text += std::to_string(1000 + i) + " " + std::to_string(kBogra[i]) + "\n";
  }
  dir.write("bogra.txt", text);
  const RunResult run = run_command(dir, {"--csv", "bogra.txt"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const CsvTable table = csv_table(run.out);
  ASSERT_EQ(table.rows.size(), 1u);
  const auto number = [&](const char* column) { return std::stold(table.at(0, column)); };

  EXPECT_LT(relative(number("trend_slope"), kPublishedSlope), 1e-16);
  EXPECT_LT(relative(number("trend_statistic"), kPublishedZ), 1e-7);  // single precision
  EXPECT_LT(relative(number("trend_normal_p"), kPublishedP), 1e-14);
  EXPECT_LT(relative(number("trend_hamed_rao_statistic"), kPublishedHamedRaoZ), 1e-13);
  // The published p is 1 - Phi(|z|) in double, some 1e-12 off at 1e-4.
  EXPECT_LT(relative(number("trend_hamed_rao_p"), kPublishedHamedRaoP), 1e-10);

  // Y holds one exact tie (the months after a 1 and a 0 and after two 0s,
  // 155 months apart, with the slope -1/155) that rounding breaks: exactly
  // S is -650, in double -651 and in long double -652. The estimators of r1
  // part S by 16.
  const std::vector<ref::Real> x = as_real(kBogra);
  const ref::Trend pw = ref::prewhitened(x, ref::sen_slope(x), ref::Lag1::kPapers);
  const ref::Real one_count = 1 / std::sqrt(pw.variance);
  EXPECT_NEAR(number("trend_tfpw_statistic"), pw.z, 2.01 * one_count);
  EXPECT_NEAR(number("trend_tfpw_p"), std::erfc(std::fabs(pw.z) / std::sqrt(2.0L)),
              2.01 * one_count);
}

// The routines against the reference on series of every kind (noise, ties,
// a step, a trend, AR(1)) and length.
TEST(PublishedTrend, RoutinesAgreeWithTheReference) {
  std::mt19937_64 random(20270104);
  for (const int n : {4, 9, 30, 101, 400}) {
    for (int kind = 0; kind < 5; ++kind) {
      SCOPED_TRACE(testing::Message() << "n " << n << " kind " << kind);
      const std::vector<double> values = test_series::random_series(random, n, kind);
      std::vector<float> positions(values.size());
      std::vector<float> single(values.size());
      std::vector<ref::Real> x(values.size());
      for (std::size_t t = 0; t < values.size(); ++t) {
        positions[t] = static_cast<float>(t + 1);
        single[t] = static_cast<float>(values[t]);
        x[t] = static_cast<ref::Real>(single[t]);
      }
      const std::vector<double> series(single.begin(), single.end());
      const double slope = theil_sen_slope(positions, single);
      ASSERT_LT(relative(slope, ref::sen_slope(x)), 1e-15);

      // Within 1e-12 of the larger of 1 and the value.
      const auto expect_close = [](long double got, long double expected) {
        EXPECT_LT(std::fabs(got - expected), 1e-12 * std::fmax(1, std::fabs(expected)));
      };
      const auto two_sided = [](long double z) {
        return std::erfc(std::fabs(z) / std::sqrt(2.0L));
      };
      const ref::Real factor = ref::hamed_rao_factor(x, slope, kNormal975);
      expect_close(methods::hamed_rao_factor(series, slope), factor);
      const methods::NormalTest hr = methods::hamed_rao_trend(series, slope);
      if (factor > 0) {
        ASSERT_TRUE(hr.statistic) << hr.missing;
        const ref::Trend expected = ref::hamed_rao(x, slope, kNormal975);
        expect_close(*hr.statistic, expected.z);
        expect_close(*hr.p, two_sided(expected.z));
      } else {
        EXPECT_FALSE(hr.statistic);
      }
      const methods::NormalTest pw = methods::trend_free_prewhitened_trend(series, slope);
      ASSERT_TRUE(pw.statistic) << pw.missing;
      const ref::Trend expected = ref::prewhitened(x, slope, ref::Lag1::kPapers);
      expect_close(*pw.statistic, expected.z);
      expect_close(*pw.p, two_sided(expected.z));
    }
  }
}

}  // namespace
