// SPDX-License-Identifier: MIT
// Benjamini-Hochberg q against the direct definition, Walker's field test,
// the slope interval's ranks, and the verdict table.
#include "methods/network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "methods/slope_interval.h"
#include "methods/verdict.h"

namespace {

// q_i = min over the p_j >= p_i of min(1, m p_j / #{k : p_k <= p_j}).
std::vector<double> direct_q(const std::vector<double>& p) {
  const double m = static_cast<double>(p.size());
  std::vector<double> q;
  for (const double pi : p) {
    double best = 1.0;
    for (const double pj : p) {
      if (pj < pi) continue;
      const double rank =
          static_cast<double>(std::count_if(p.begin(), p.end(), [&](double v) { return v <= pj; }));
      best = std::min(best, m * pj / rank);
    }
    q.push_back(best);
  }
  return q;
}

TEST(Network, BenjaminiHochbergAgainstTheDefinition) {
  std::mt19937_64 random(8);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int m : {0, 1, 2, 10, 300}) {
    std::vector<double> p;
    for (int i = 0; i < m; ++i) {
      double v = u(random);
      if (i % 3 == 0) v = v * v * v * 0.01;         // some small ones
      if (i % 7 == 0) v = std::round(v * 20) / 20;  // ties
      p.push_back(v);
    }
    const std::vector<double> q = methods::benjamini_hochberg(p);
    const std::vector<double> expected = direct_q(p);
    ASSERT_EQ(q.size(), expected.size());
    for (std::size_t i = 0; i < q.size(); ++i) EXPECT_DOUBLE_EQ(q[i], expected[i]) << m << " " << i;
  }
}

TEST(Network, FieldSummary) {
  const std::vector<double> p = {0.001, 0.02, 0.04, 0.3, 0.9};
  const std::vector<double> q = methods::benjamini_hochberg(p);
  const methods::FieldSummary s = methods::field_summary(p, q, 0.05);
  EXPECT_EQ(s.series, 5);
  EXPECT_EQ(s.significant, 3);
  EXPECT_DOUBLE_EQ(s.expected, 0.25);
  EXPECT_EQ(s.discoveries, 2);  // q = 0.005, 0.05, 0.0667 (0.04 * 5 / 3), 0.375, 0.9
  EXPECT_DOUBLE_EQ(s.smallest_p, 0.001);
  EXPECT_NEAR(s.walker_level, 1.0 - std::pow(0.95, 0.2), 1e-15);
  EXPECT_TRUE(s.walker_significant);
  // Walker's test at equality: the smallest p equal to 1 - (1 - alpha)^(1/m)
  // is significant (p <= the level), the next double above it is not.
  const std::vector<double> pair = {0.5, 0.9};
  const double level =
      methods::field_summary(pair, methods::benjamini_hochberg(pair), 0.05).walker_level;
  EXPECT_NEAR(level, 1.0 - std::sqrt(0.95), 1e-15);
  const std::vector<double> at = {level, 0.5};
  EXPECT_TRUE(methods::field_summary(at, methods::benjamini_hochberg(at), 0.05).walker_significant);
  const std::vector<double> above = {std::nextafter(level, 1.0), 0.5};
  EXPECT_FALSE(
      methods::field_summary(above, methods::benjamini_hochberg(above), 0.05).walker_significant);
  const std::vector<double> none = {0.03, 0.5};  // against 0.0253
  EXPECT_FALSE(
      methods::field_summary(none, methods::benjamini_hochberg(none), 0.05).walker_significant);
}

TEST(SlopeInterval, Ranks) {
  struct Case {
    std::int64_t pairs;
    double variance;
    std::optional<methods::SlopeInterval> ranks;
  };
  // 40 values without ties: N' = 780, Var S = 40*39*85/18 = 7366.67, C = 168.22:
  // L = floor(305.89 + 0.5) = 306, U = floor(474.11 + 0.5) + 1 = 475.
  const Case cases[] = {
      {780, 40.0 * 39.0 * 85.0 / 18.0, methods::SlopeInterval{306, 475}},
      {3, 3.0 * 2.0 * 11.0 / 18.0, std::nullopt},  // C = 3.75: L < 1
      {0, 0.0, std::nullopt},
      {5, 0.0, methods::SlopeInterval{3, 4}},
  };
  for (const Case& c : cases) {
    const auto r = methods::slope_interval_ranks(c.pairs, c.variance);
    ASSERT_EQ(r.has_value(), c.ranks.has_value()) << c.pairs;
    if (r) {
      EXPECT_EQ(r->lower, c.ranks->lower);
      EXPECT_EQ(r->upper, c.ranks->upper);
    }
  }
}

TEST(Verdict, Table) {
  struct Case {
    methods::VerdictInputs in;
    const char* codes;
    const char* sentence;
  };
  const Case cases[] = {
      {{0.3, 0.4, 1.0, 0.6, 1900.0, 0.7, 0.8}, "none", "nenhuma alteracao significativa"},
      {{0.01, 0.2, -1.0, 0.6, 1900.0, 0.7, 0.8}, "autocorrelated", "autocorrelacao"},
      {{0.01, 0.001, -1.0, 0.02, 1898.0, 0.7, 0.8},
       "autocorrelated;trend_down;change",
       "autocorrelacao, tendencia decrescente (corrigida da autocorrelacao), mudanca apos 1898"},
      {{0.3, 0.01, 1.0, std::nullopt, std::nullopt, 0.01, 0.04},
       "trend_up;mean_shift;variance_change",
       "tendencia crescente, alteracao da media, alteracao da variancia"},
      // A p at the level is not below it; a change without a year is not placed.
      {{std::nullopt, std::nullopt, 0.0, 0.05, 1950.0, 0.05, std::nullopt},
       "none",
       "nenhuma alteracao significativa"},
      {{0.5, 0.01, 0.0, 0.01, std::nullopt, 0.5, 0.5}, "none", "nenhuma alteracao significativa"},
      // Long memory qualifies a finding and leaves a series without one alone.
      {{0.01, 0.01, 1.0, 0.5, 1900.0, 0.5, 0.5, true},
       "autocorrelated;trend_up",
       "autocorrelacao, tendencia crescente (corrigida da autocorrelacao); nivel nao garantido "
       "(memoria longa provavel)"},
      {{0.01, 0.5, 1.0, 0.5, 1900.0, 0.5, 0.01, true},
       "autocorrelated;variance_change",
       "autocorrelacao, alteracao da variancia"},
  };
  for (const Case& c : cases) {
    const methods::Verdict v = methods::verdict_of(c.in, 0.05);
    EXPECT_EQ(methods::verdict_codes(v), c.codes);
    EXPECT_EQ(methods::verdict_sentence(v), c.sentence);
  }
  // The level decides.
  const methods::VerdictInputs in{0.3, 0.02, 1.0, 0.6, 1900.0, 0.7, 0.8};
  EXPECT_EQ(methods::verdict_codes(methods::verdict_of(in, 0.01)), "none");
  EXPECT_EQ(methods::verdict_codes(methods::verdict_of(in, 0.05)), "trend_up");
}

}  // namespace
