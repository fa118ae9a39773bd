// SPDX-License-Identifier: MIT
// The verdict's own level on trendless, changeless AR(1) series drawn from
// fixed seeds, through the analysis every front calls: each of its trend,
// change, mean and variance parts flags at most 6.3 % of 3000 series at 5 %
// (a rate of 7 % passes with probability below 8 %) and at least 2 %.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analysis/series_analysis.h"

namespace {

TEST(VerdictSize, EachPartKeepsItsLevelOnAr1Series) {
  struct Cell {
    double phi;
    int n;
  };
  for (const Cell c : {Cell{0.6, 30}, Cell{0.4, 60}}) {
    std::mt19937_64 random(3300 + c.n);
    std::normal_distribution<double> z(0.0, 1.0);
    AnalysisOptions options;
    options.permutations = 999;
    int trend = 0, change = 0, mean = 0, variance = 0;
    constexpr int kSeries = 3000;
    for (int s = 0; s < kSeries; ++s) {
      std::vector<float> values(static_cast<std::size_t>(c.n));
      double x = z(random);
      for (float& v : values) {
        v = static_cast<float>(100.0 + 10.0 * x);
        x = c.phi * x + std::sqrt(1.0 - c.phi * c.phi) * z(random);
      }
      const SeriesResult r = analyse_values({}, values, options, "s", "", 1);
      ASSERT_EQ(r.status, 0);
      trend += r.findings.verdict.trend != 0;
      change += r.findings.verdict.change;
      mean += r.findings.verdict.mean_shift;
      variance += r.findings.verdict.variance_change;
    }
    for (const auto& [name, count] : {std::pair<const char*, int>{"trend", trend},
                                      {"change", change},
                                      {"mean", mean},
                                      {"variance", variance}}) {
      const double rate = 100.0 * count / kSeries;
      EXPECT_LE(rate, 6.3) << name << " phi " << c.phi << " n " << c.n;
      EXPECT_GE(rate, 2.0) << name << " phi " << c.phi << " n " << c.n;
    }
  }
}

}  // namespace
