// SPDX-License-Identifier: MIT
// The steps both fronts share: reading a series file and running the four
// tests on the series it holds.
#include "analysis/analysis.h"

#include <string_view>

void skip_title_line(InputSource& series_file) {
  if (read_free(series_file, {}) == ReadStatus::end_of_input) series_file.fail(24);
}

std::string_view read_title_line(InputSource& series_file) {
  std::string_view title;
  if (!series_file.next_line(title)) series_file.fail(24);
  return title;
}

std::vector<float> read_series(InputSource& series_file) {
  skip_title_line(series_file);
  return read_series_records(series_file, 0.0f, [](float, float&, std::int64_t) {});
}

void run_serial_tests(const float x[], std::int32_t n, std::array<TestOutcome, 4>& outcomes,
                      const sorting::SeriesRanks* ranks) {
  KendallTally lag1;
  KendallTally trend;
  run_lag1_test(x, n, outcomes, lag1, ranks);
  run_trend_test(x, n, outcomes, trend, ranks);
}

void run_lag1_test(const float x[], std::int32_t n, std::array<TestOutcome, 4>& outcomes,
                   KendallTally& tally, const sorting::SeriesRanks* ranks) {
  // The tests never modify their samples, so the lag-1 pairs are read in
  // place from the series.
  KendallTauZ(x, n - 1, n > 0 ? x + 1 : x, outcomes[0].asymptotic, outcomes[0].statistic,
              outcomes[0].alfap, outcomes[0].z, tally, ranks);
}

void run_trend_test(const float x[], std::int32_t n, std::array<TestOutcome, 4>& outcomes,
                    KendallTally& tally, const sorting::SeriesRanks* ranks) {
  KendallTrendZ(x, n, outcomes[1].asymptotic, outcomes[1].statistic, outcomes[1].alfap,
                outcomes[1].z, tally, ranks);
}

void run_sub_series_tests(const float x[], std::int32_t n, std::int32_t n1,
                          std::array<TestOutcome, 4>& outcomes, const sorting::SeriesRanks* ranks) {
  run_mean_test(x, n, n1, outcomes, ranks);
  run_variance_test(x, n, n1, outcomes);
}

void run_mean_test(const float x[], std::int32_t n, std::int32_t n1,
                   std::array<TestOutcome, 4>& outcomes, const sorting::SeriesRanks* ranks) {
  MannWhitneyZ(x, n1, x + n1, n - n1, outcomes[2].asymptotic, outcomes[2].statistic,
               outcomes[2].alfap, outcomes[2].z, ranks);
}

void run_variance_test(const float x[], std::int32_t n, std::int32_t n1,
                       std::array<TestOutcome, 4>& outcomes) {
  TVarZ(x, n1, x + n1, n - n1, outcomes[3].asymptotic, outcomes[3].statistic, outcomes[3].alfap,
        outcomes[3].z);
}

float reported_alfap(const TestOutcome& outcome) {
  return outcome.asymptotic == 0 ? 2.0f : outcome.alfap;
}

std::vector<LayoutValue> result_row_values(std::int32_t n,
                                           const std::array<TestOutcome, 4>& outcomes) {
  std::vector<LayoutValue> row = {n};
  for (const TestOutcome& outcome : outcomes) {
    const std::string_view marker = outcome.asymptotic == 0 ? "(N)" : "(Y)";
    row.insert(row.end(), {outcome.statistic, marker, reported_alfap(outcome)});
  }
  return row;
}
