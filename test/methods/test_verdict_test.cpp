// SPDX-License-Identifier: MIT
// Each test's own verdict at a level: by ALFAP where the normal approximation
// was used (even beside an exact p on the other side of the level), else by
// the exact p, none without either, not applicable to the homogeneity tests
// of a series with an empty sub-series; strictly below the level.
#include "methods/test_verdict.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using methods::TestVerdict;

struct Case {
  int asymptotic;
  float alfap;
  std::optional<double> exact;
  double alpha;
  TestVerdict expected;
};

TEST(TestVerdict, ByAlfapElseByTheExactP) {
  const Case cases[] = {
      {1, 0.0278f, std::nullopt, 0.05, TestVerdict::significant},
      {1, 0.0501f, 0.049, 0.05, TestVerdict::not_significant},  // ALFAP decides
      {1, 0.049f, 0.051, 0.05, TestVerdict::significant},
      {1, 0.05f, std::nullopt, 0.05f, TestVerdict::not_significant},  // p = alpha is not below
      {0, 0.0f, 0.0401, 0.05, TestVerdict::significant},
      {0, 0.0f, 0.0401, 0.01, TestVerdict::not_significant},
      {0, 0.0f, std::nullopt, 0.05, TestVerdict::none},
  };
  for (const Case& c : cases) {
    const TestOutcome outcome{c.asymptotic, 1.0f, c.alfap};
    EXPECT_EQ(methods::test_verdict(outcome, c.exact, true, c.alpha), c.expected)
        << c.asymptotic << " " << c.alfap << " " << c.exact.value_or(-1) << " " << c.alpha;
    EXPECT_EQ(methods::test_verdict(outcome, c.exact, false, c.alpha), TestVerdict::not_applicable);
  }
}

TEST(TestVerdict, HomogeneityNeedsBothSubSeries) {
  const TestOutcome low{1, 2.5f, 0.01f};
  const std::array<TestOutcome, 4> outcomes = {low, low, low, low};
  const std::array<std::optional<double>, 4> exact{};
  for (const std::int32_t n1 : {0, 30}) {
    const auto v = methods::test_verdicts(outcomes, exact, 30, n1, 0.05);
    EXPECT_EQ(v[0], TestVerdict::significant);
    EXPECT_EQ(v[1], TestVerdict::significant);
    EXPECT_EQ(v[2], TestVerdict::not_applicable) << n1;
    EXPECT_EQ(v[3], TestVerdict::not_applicable) << n1;
  }
  const auto split = methods::test_verdicts(outcomes, exact, 30, 15, 0.05);
  EXPECT_EQ(split[2], TestVerdict::significant);
  EXPECT_EQ(split[3], TestVerdict::significant);
}

}  // namespace
