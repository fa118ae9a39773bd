// SPDX-License-Identifier: MIT
// Helpers of the tests of the randomness routines: outcomes are compared as
// the digits they print to, and outputs a routine must leave alone start at a
// sentinel.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

inline constexpr float kSentinel = -123.25f;

// `got` is `expected` in single precision, give or take `slack` and one unit
// in the last place (the routines round a double, the tests a long double).
inline void expect_single_near(float got, long double expected, long double slack = 0) {
  const float nearest = static_cast<float>(expected);
  const float unit = std::nextafter(std::fabs(nearest), INFINITY) - std::fabs(nearest);
  EXPECT_LE(std::fabs(got - expected), unit + slack) << got << " for " << expected;
}

// ALFAP, twice the tail of the normal distribution that A&S 26.2.16
// gives within 1.2e-5, against the two-sided p of z.
inline void expect_alfap_of(float alfap, long double z) {
  EXPECT_NEAR(alfap, std::erfc(std::fabs(z) / std::sqrt(2.0L)), 2 * 1.2e-5 + 1e-7) << "z " << z;
}

inline std::string fixed(float value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
  return text;
}

// One case of a two-sample homogeneity test.
struct TwoSampleCase {
  const char* name;
  std::vector<float> first;
  std::vector<float> second;
  std::int32_t asymptotic;
  const char* statistic;  // seven decimals
  const char* alfap;      // seven decimals; nullptr: left untouched
};

inline void PrintTo(const TwoSampleCase& c, std::ostream* os) {
  *os << c.name;
}

using TwoSampleTest = void (*)(const float[], std::int32_t, const float[], std::int32_t,
                               std::int32_t&, float&, float&);

// Runs the test on the case's samples: its outcome, and the samples unchanged.
inline void check_two_sample_case(TwoSampleTest test, const TwoSampleCase& c) {
  const std::vector<float> first = c.first;
  const std::vector<float> second = c.second;
  std::int32_t asymptotic = -1;
  float statistic = kSentinel;
  float alfap = kSentinel;
  test(first.data(), static_cast<std::int32_t>(first.size()), second.data(),
       static_cast<std::int32_t>(second.size()), asymptotic, statistic, alfap);
  EXPECT_EQ(asymptotic, c.asymptotic);
  EXPECT_EQ(fixed(statistic, 7), c.statistic);
  if (c.alfap == nullptr) {
    EXPECT_EQ(alfap, kSentinel);
  } else {
    EXPECT_EQ(fixed(alfap, 7), c.alfap);
  }
  EXPECT_EQ(first, c.first);
  EXPECT_EQ(second, c.second);
}
