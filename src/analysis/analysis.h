// SPDX-License-Identifier: MIT
// The steps both fronts share: reading a series file and running the four
// tests on the series it holds.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "reading/reader.h"
#include "results/format.h"
#include "stats/randomness.h"
#include "stats/sorting.h"

// Passes over the title line without keeping it (a title of any length costs
// no memory); a file without any line is failure 24.
void skip_title_line(InputSource& series_file);

// The title line as read; a file without any line is failure 24.
std::string_view read_title_line(InputSource& series_file);

// Reads the data records after the title line until the end of the file.
// Each position holds `unset` before its record is read, so a value the
// record leaves unset (a null value or a slash) keeps it.
// `on_record(year, value, line)` sees each record as read, `line` the line
// its first item stood on; `value` may be changed there.
template <typename OnRecord>
std::vector<float> read_series_records(InputSource& series_file, float unset,
                                       OnRecord&& on_record) {
  std::vector<float> series;
  // The year is not reset between records: a record that leaves it unset
  // repeats the one before.
  float year_label = 0.0f;
  // Counts are 32-bit throughout; records past the largest count are not read.
  while (series.size() < static_cast<std::size_t>(INT32_MAX)) {
    series.push_back(unset);
    const std::array<FreeItem, 2> items = {&year_label, &series.back()};
    if (read_free(series_file, items) == ReadStatus::end_of_input) {
      series.pop_back();
      break;
    }
    on_record(year_label, series.back(), series_file.record_line());
  }
  return series;
}

// The values of the series after its title line, 0.0 for a value a record
// leaves unset.
std::vector<float> read_series(InputSource& series_file);

// Runs the four tests on x[0..n) (autocorrelation, trend, homogeneity of the
// mean and of the variance, in that order). The two serial tests run first;
// then `first_sub_series_end(n)` gives N1, 0 <= N1 <= n, and the two
// sub-series x[0..N1) and x[N1..n) are compared. Gives N1.
template <typename FirstSubSeriesEnd>
std::int32_t run_four_tests(const float x[], std::int32_t n, std::array<TestOutcome, 4>& outcomes,
                            FirstSubSeriesEnd&& first_sub_series_end);

// The autocorrelation and trend tests of x[0..n): outcomes[0] and [1].
// `ranks`, when given, holds the ranks of x[0..n) (sorting::series_ranks).
void run_serial_tests(const float x[], std::int32_t n, std::array<TestOutcome, 4>& outcomes,
                      const sorting::SeriesRanks* ranks = nullptr);
// Each of them alone, with what it counted: the autocorrelation test
// (outcomes[0]) and the trend test (outcomes[1]).
void run_lag1_test(const float x[], std::int32_t n, std::array<TestOutcome, 4>& outcomes,
                   KendallTally& tally, const sorting::SeriesRanks* ranks = nullptr);
void run_trend_test(const float x[], std::int32_t n, std::array<TestOutcome, 4>& outcomes,
                    KendallTally& tally, const sorting::SeriesRanks* ranks = nullptr);

// The two homogeneity tests of x[0..n1) against x[n1..n): outcomes[2], [3].
void run_sub_series_tests(const float x[], std::int32_t n, std::int32_t n1,
                          std::array<TestOutcome, 4>& outcomes,
                          const sorting::SeriesRanks* ranks = nullptr);
// Each of them alone: the mean's (outcomes[2]) and the variance's (outcomes[3]).
void run_mean_test(const float x[], std::int32_t n, std::int32_t n1,
                   std::array<TestOutcome, 4>& outcomes,
                   const sorting::SeriesRanks* ranks = nullptr);
void run_variance_test(const float x[], std::int32_t n, std::int32_t n1,
                       std::array<TestOutcome, 4>& outcomes);

template <typename FirstSubSeriesEnd>
std::int32_t run_four_tests(const float x[], std::int32_t n, std::array<TestOutcome, 4>& outcomes,
                            FirstSubSeriesEnd&& first_sub_series_end) {
  // The three tests that rank the series' values share one ranking.
  const std::optional<sorting::SeriesRanks> ranks =
      sorting::series_ranks(x, n > 0 ? static_cast<std::size_t>(n) : 0);
  const sorting::SeriesRanks* shared = ranks ? &*ranks : nullptr;
  run_serial_tests(x, n, outcomes, shared);
  const std::int32_t n1 = first_sub_series_end(n);
  run_sub_series_tests(x, n, n1, outcomes, shared);
  return n1;
}

// The values of the results file's result row: N, then for each test its
// statistic, its approximation marker and its reported ALFAP (2.000 where
// the normal approximation was not used).
std::vector<LayoutValue> result_row_values(std::int32_t n,
                                           const std::array<TestOutcome, 4>& outcomes);

// The reported ALFAP of a test: its ALFAP, or 2.0 where the normal
// approximation was not used.
float reported_alfap(const TestOutcome& outcome);
