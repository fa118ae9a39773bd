// SPDX-License-Identifier: MIT
// The library entry: a caller's arrays analysed as one series of a table is,
// failures and stops as the result's status (never an end of the process),
// and the network's q-values.
#include "analysis/series_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "analysis/exit_status.h"
#include "analysis/findings.h"
#include "parallel/stop_point.h"

namespace {

std::vector<float> random_values(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> normal(100.0f, 15.0f);
  std::vector<float> values(n);
  for (float& v : values) v = std::round(normal(rng) * 10.0f) / 10.0f;
  return values;
}

// Every number a result holds, for comparing two results field by field.
void expect_same(const SeriesResult& a, const SeriesResult& b) {
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.message.en, b.message.en);
  EXPECT_EQ(a.n, b.n);
  EXPECT_EQ(a.n1, b.n1);
  EXPECT_EQ(a.first_year, b.first_year);
  EXPECT_EQ(a.last_year, b.last_year);
  ASSERT_EQ(a.warnings.size(), b.warnings.size());
  for (std::size_t w = 0; w < a.warnings.size(); ++w) EXPECT_EQ(a.warnings[w].en, b.warnings[w].en);
  for (std::size_t t = 0; t < 4; ++t) {
    EXPECT_EQ(a.outcomes[t].statistic, b.outcomes[t].statistic);
    EXPECT_EQ(a.outcomes[t].alfap, b.outcomes[t].alfap);
    EXPECT_EQ(a.findings.normal_p[t], b.findings.normal_p[t]);
  }
  EXPECT_EQ(a.trend_slope, b.trend_slope);
  EXPECT_EQ(a.findings.hamed_rao_p, b.findings.hamed_rao_p);
  EXPECT_EQ(a.findings.tfpw_p, b.findings.tfpw_p);
  EXPECT_EQ(a.findings.change_permutation_p, b.findings.change_permutation_p);
  EXPECT_EQ(a.findings.slope_lower, b.findings.slope_lower);
  EXPECT_EQ(a.findings.slope_upper, b.findings.slope_upper);
}

TEST(LibraryEntry, ArraysAreAnalysedAsAColumnOfATable) {
  // Gaps (a NaN value), ties and a missing-data marker, in arrays and in a
  // table's text with the same values.
  std::vector<float> values = random_values(60, 7);
  values[10] = std::numeric_limits<float>::quiet_NaN();
  values[20] = values[21];
  values[30] = -9999.0f;
  std::vector<float> years;
  std::string text = "year,q\n";
  for (std::size_t i = 0; i < values.size(); ++i) {
    years.push_back(static_cast<float>(1950 + i));
    text += std::to_string(1950 + i) + "," +
            (std::isnan(values[i]) ? std::string() : std::to_string(values[i])) + "\n";
  }
  const AnalysisOptions options;
  SeriesResult given = analyse_values(years, values, options, "given", "q", 1);
  tables::TableOptions table_options;
  // A table refuses a marker among its values unless told it is a value, as
  // the caller's arrays tell.
  table_options.not_missing = {"-9999"};
  std::optional<TableRead> table =
      read_delimited([&] { return std::make_unique<tables::TextLines>(text); }, table_options);
  ASSERT_TRUE(table);
  const std::vector<SeriesResult> read = analyse_table(*table, "read", table_options, options, 2);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(given.status, 0) << given.message.en;
  EXPECT_EQ(given.n, 59);
  // The marker's warning names its position in the arrays, as the table's
  // names its line (one more, for the header).
  ASSERT_FALSE(given.warnings.empty());
  std::string& marker = given.warnings.back().en;
  const std::size_t at = marker.find("line 31)");
  ASSERT_NE(at, std::string::npos) << marker;
  marker.replace(at, 7, "line 32");
  expect_same(given, read[0]);
}

TEST(LibraryEntry, RefusalsAndFailuresAreStatuses) {
  const AnalysisOptions options;
  AnalysisOptions past_the_end;
  past_the_end.n1 = 9;
  AnalysisOptions no_such_year;
  no_such_year.split_year = 1999;
  const std::vector<float> values = {1, 2, 3, 4};
  const struct {
    std::vector<float> years;
    std::vector<float> values;
    AnalysisOptions options;
    int status;
    std::string message;
  } cases[] = {
      {{1, 2, 2, 3},
       values,
       options,
       exit_status::kYearsNotIncreasing,
       "line 3: years not strictly increasing (2 after 2)"},
      {{1, 2.5f, 3, 4},
       values,
       options,
       exit_status::kYearNotWhole,
       "line 2: year 2.5 is not a whole number"},
      {{}, {NAN, NAN}, options, exit_status::kNoValues, "no values"},
      {{}, values, past_the_end, exit_status::kFirstSubSeriesEndOutside, "--n1 9 is outside 0..4"},
      {{},
       values,
       no_such_year,
       exit_status::kNoSuchYear,
       "no record has the year 1999 given to --split-year"},
  };
  for (const auto& c : cases) {
    const SeriesResult r = analyse_values(c.years, c.values, c.options, "s", "", 1);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_EQ(r.message.en.substr(0, c.message.size()), c.message);
    EXPECT_FALSE(r.analysed);
  }
}

TEST(LibraryEntry, AStopRequestEndsALongSeriesAsStopped) {
  const std::vector<float> values = random_values(200000, 3);
  std::atomic<bool> stop{true};
  set_thread_stop_request(&stop);
  const SeriesResult stopped = analyse_values({}, values, AnalysisOptions{}, "s", "", 4);
  set_thread_stop_request(nullptr);
  EXPECT_EQ(stopped.status, exit_status::kStopped);
  // Without the request the same thread analyses it.
  const SeriesResult whole =
      analyse_values({}, std::span(values).first(500), AnalysisOptions{}, "s", "", 1);
  EXPECT_EQ(whole.status, 0);
}

TEST(LibraryEntry, NetworkQValuesOverTheSeriesThatHaveAp) {
  std::vector<SeriesResult> results;
  for (unsigned s = 0; s < 5; ++s) {
    results.push_back(analyse_values({}, random_values(40, s), AnalysisOptions{}, "s", "", 1));
  }
  results.push_back(analyse_values({}, {}, AnalysisOptions{}, "empty", "", 1));
  set_network_q(results);
  for (std::size_t t = 0; t < 4; ++t) {
    // q of a series: the least m p_j / rank_j over the p_j at least its own
    // (Benjamini and Hochberg's step-up), at most 1.
    for (std::size_t s = 0; s < 5; ++s) {
      const double p = *network_p(results[s])[t];
      double q = 1.0;
      for (std::size_t j = 0; j < 5; ++j) {
        const double pj = *network_p(results[j])[t];
        if (pj < p) continue;
        double rank = 0.0;
        for (std::size_t k = 0; k < 5; ++k) rank += *network_p(results[k])[t] <= pj ? 1.0 : 0.0;
        q = std::min(q, 5.0 * pj / rank);
      }
      EXPECT_DOUBLE_EQ(*results[s].findings.q[t], q) << t << " " << s;
    }
    EXPECT_FALSE(results[5].findings.q[t]);
  }
}

}  // namespace
