// SPDX-License-Identifier: MIT
// The normal distribution function and the checked math functions it uses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "stats/checked_math.h"
#include "stats/randomness.h"
#include "support/outcomes.h"

namespace {

float fnred(float x) {
  float p = -1.0f;
  FNred(x, p);
  return p;
}

// The probability every caller derives: (1 - p) * 2 in double, stored single.
float two_sided(float p) {
  return static_cast<float>((1.0 - static_cast<double>(p)) * 2.0);
}

struct Reference {
  float x;
  const char* p;      // seven decimals
  const char* alfap;  // six decimals
};

class FNredReference : public ::testing::TestWithParam<Reference> {};

TEST_P(FNredReference, MatchesPrintedDigits) {
  const Reference& c = GetParam();
  const float p = fnred(c.x);
  EXPECT_EQ(fixed(p, 7), c.p) << "x = " << c.x;
  EXPECT_EQ(fixed(two_sided(p), 6), c.alfap) << "x = " << c.x;
}

INSTANTIATE_TEST_SUITE_P(Published, FNredReference,
                         ::testing::Values(Reference{1.0f, "0.8413513", "0.317297"},
                                           Reference{1.645f, "0.9500158", "0.099968"},
                                           Reference{1.96f, "0.9749941", "0.050012"},
                                           Reference{2.576f, "0.9949931", "0.010014"},
                                           Reference{3.0f, "0.9986451", "0.002710"},
                                           // Values quoted by the three tests.
                                           Reference{0.3567530f, "0.6393556", "0.721289"},
                                           Reference{1.549826f, "0.9394121", "0.121176"},
                                           Reference{1.509464f, "0.9344149", "0.131170"},
                                           Reference{0.6266084f, "0.7345321", "0.530936"}));

// Results to the last bit, from an independent evaluation of the defined
// arithmetic. Each row separates the defined evaluation from a plausible slip:
// double-precision coefficients, an unrounded t, or the lower tail taken as
// Z * q instead of 1 - P.
struct Bits {
  float x;
  float p;
};

class FNredBits : public ::testing::TestWithParam<Bits> {};

TEST_P(FNredBits, LastBitAsDefined) {
  const Bits& c = GetParam();
  EXPECT_EQ(fnred(c.x), c.p) << "x = " << c.x;
}

INSTANTIATE_TEST_SUITE_P(
    Arithmetic, FNredBits,
    ::testing::Values(Bits{0.001f, 0x1.003452p-1f}, Bits{0.004f, 0x1.00d148p-1f},
                      Bits{0.007f, 0x1.016e3cp-1f}, Bits{0.008f, 0x1.01a28ep-1f},
                      Bits{0.021f, 0x1.044a94p-1f}, Bits{0.5f, 0x1.6205ep-1f},
                      Bits{1.25f, 0x1.c9e99cp-1f}, Bits{2.0f, 0x1.f458f6p-1f},
                      Bits{4.0f, 0x1.fffbcep-1f}, Bits{-0.75f, 0x1.d0248ep-3f},
                      Bits{-3.3f, 0x1.fd9ee4p-12f}, Bits{-5.9f, 0x1.00bb98p-29f},
                      Bits{-5.999f, 0x1.18b888p-30f}));

TEST(FNred, ZeroIsJustAboveOneHalf) {
  const float p = fnred(0.0f);
  EXPECT_EQ(fixed(p, 7), "0.5000001");
  EXPECT_GT(p, 0.5f);
  EXPECT_EQ(fixed(two_sided(p), 7), "0.9999999");
  EXPECT_EQ(fnred(-0.0f), p);
}

TEST(FNred, NegativeArgumentsMirror) {
  EXPECT_EQ(fixed(fnred(-1.96f), 7), "0.0250059");
  EXPECT_EQ(fixed(fnred(-1.0f), 7), "0.1586487");
  EXPECT_EQ(fnred(-40.0f), 0.0f);
  EXPECT_EQ(fnred(-std::numeric_limits<float>::infinity()), 0.0f);
}

TEST(FNred, ReachesExactlyOneJustPastFivePointFourTwo) {
  // The first single-precision argument whose result is exactly 1.
  const float first_one = 5.424041748046875f;
  EXPECT_EQ(fnred(first_one), 1.0f);
  EXPECT_EQ(fnred(std::nextafter(first_one, 0.0f)), std::nextafter(1.0f, 0.0f));
  EXPECT_EQ(fnred(5.42f), std::nextafter(1.0f, 0.0f));
  for (float x : {5.425f, 6.0f, 10.0f, 37.0f, 40.0f, std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(fnred(x), 1.0f) << x;
    EXPECT_EQ(two_sided(fnred(x)), 0.0f) << x;
  }
}

TEST(FNred, StaysWithinTheFormulaErrorOfTheExactDistribution) {
  double largest = 0.0;
  double where = 0.0;
  for (int k = -700; k <= 700; ++k) {
    const float x = static_cast<float>(k) / 100.0f;
    const double exact = 0.5 * std::erfc(-static_cast<double>(x) / std::sqrt(2.0));
    const double deviation = std::fabs(static_cast<double>(fnred(x)) - exact);
    if (deviation > largest) {
      largest = deviation;
      where = x;
    }
  }
  // The formula's bound plus the final rounding to single precision.
  EXPECT_LE(largest, 1.2e-5 + 6e-8);
  // The largest deviation is that of the polynomial, not of a rounding.
  EXPECT_GT(largest, 1.1e-5);
  EXPECT_NEAR(where, 0.52, 0.05);
}

// On Windows the death test reads the child's standard error in text mode,
// where its CR LF line ends arrive as LF.
TEST(FNredDeath, NotANumberReachesTheExponentialCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fnred(std::numeric_limits<float>::quiet_NaN()), ::testing::ExitedWithCode(3),
              "run-time error M6201: MATH\r?\n- exp: DOMAIN error");
}

TEST(CheckedMathDeath, NegativeSquareRootArgumentEndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  set_math_error_handler(nullptr);
  EXPECT_EXIT(checked_sqrt(-1.0), ::testing::ExitedWithCode(3),
              "run-time error M6201: MATH\r?\n- sqrt: DOMAIN error");
  EXPECT_EXIT(checked_sqrt(-std::numeric_limits<double>::infinity()), ::testing::ExitedWithCode(3),
              "- sqrt: DOMAIN error");
  EXPECT_EXIT(checked_sqrt(std::numeric_limits<double>::quiet_NaN()), ::testing::ExitedWithCode(3),
              "- sqrt: DOMAIN error");
}

TEST(CheckedMath, AllowedArgumentsPassSilently) {
  const double negative_zero = checked_sqrt(-0.0);
  EXPECT_EQ(negative_zero, 0.0);
  EXPECT_TRUE(std::signbit(negative_zero));
  EXPECT_EQ(checked_sqrt(std::numeric_limits<double>::infinity()),
            std::numeric_limits<double>::infinity());
  EXPECT_EQ(checked_sqrt(2.25), 1.5);
  EXPECT_EQ(checked_exp(-800.0), 0.0);  // underflow is silent
  EXPECT_EQ(checked_exp(0.0), 1.0);
}

}  // namespace
