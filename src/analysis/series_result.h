// SPDX-License-Identifier: MIT
// What the command line learns about one series: everything its CSV row,
// its report and its results file are made from.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exact/exact.h"
#include "methods/test_verdict.h"
#include "methods/verdict.h"
#include "platform/pending_files.h"
#include "stats/randomness.h"
#include "wording/wording.h"

// What the methods beyond the four tests find in an analysed series; each
// value is empty where it is not defined (a warning of the series says why).
struct Findings {
  std::optional<double> change_year;             // Pettitt: the year of record t*
  std::optional<std::int64_t> change_statistic;  // K
  std::optional<double> change_approx_p, change_permutation_p;
  std::optional<double> hamed_rao_statistic, hamed_rao_p;  // z and p
  std::optional<double> tfpw_statistic, tfpw_p;
  std::optional<double> slope_lower, slope_upper;        // the Theil-Sen slope's 95 % interval
  std::optional<double> autocorrelation_tau, trend_tau;  // Kendall's tau-b
  std::array<std::optional<double>, 4> normal_p;         // from each test's z in double
  std::array<std::optional<double>, 4> q;  // Benjamini-Hochberg, once the batch is known
  // What the verdict reads on a persistent series: the trend test that allows for an AR(1)
  // correlation (z, p and the bias-corrected rho it allowed for), and Pettitt's test and the
  // two homogeneity tests on the series pre-whitened with its lag-1 correlation r1.
  std::optional<double> persistent_trend_statistic, persistent_trend_p, persistent_trend_rho;
  std::optional<double> prewhitening_r1;
  std::optional<std::int64_t> change_prewhitened_statistic;  // K of the pre-whitened series
  std::optional<double> change_prewhitened_p;  // by permutations where drawn, else approximate
  // 1/(B + 1), the smallest p B permutations can give, for each p drawn so:
  // at it the p is a bound, shown as "< 0.0001" (B = 9999).
  std::optional<double> change_permutation_floor, change_prewhitened_floor;
  std::optional<double> mean_prewhitened_p, variance_prewhitened_p;
  // The lag-1 test's p drawn from the series' own permutation null, where its
  // exact value (ExactPValues::autocorrelation) would need too many orders.
  std::optional<double> autocorrelation_permutation_p;
  // fGn's H fitted to the normal scores, where the verdict finds a trend, change or shift of
  // the mean; long_memory when the fGn fits better than an AR(1) with H >= 0.6.
  std::optional<double> hurst;
  bool long_memory = false;
  methods::Verdict verdict;  // at the level of --alpha
  Phrase verdict_text;       // its sentence, as every writer shows it
  // Why a value is missing: warnings, after the reading's (shown_warnings).
  std::vector<Phrase> notes;
};

struct SeriesResult {
  std::string series;   // the path as given, "-" for standard input
  bool read = false;    // the file was read: title, n and the years are known
  std::string title;    // the title line as read
  std::string station;  // a table's value column or --by key; empty for the program's own format
  Phrase reading;       // what was recognised in a table ("tabela ; ..."); empty otherwise
  std::size_t part = 0, parts = 1;  // which of the file's series this is, of how many
  int year_start = 1;               // the month the years start in (--annual --year-start)
  std::int32_t n = 0;
  std::optional<std::int32_t> n1;  // once the split is known
  std::optional<float> first_year, last_year;
  bool analysed = false;                  // the four outcomes are set
  std::array<TestOutcome, 4> outcomes{};  // autocorrelation, trend, mean, variance
  // Each test's own verdict at the level of --alpha, decided once for every writer.
  std::array<methods::TestVerdict, 4> test_verdicts{};
  int status = 0;         // 0 analysed, else the failure's number
  Phrase message;         // the failure's text; empty when analysed
  std::int64_t line = 0;  // the line of the series file it names; 0 for none
  std::vector<Phrase> warnings;
  ExactPValues exact;                 // the exact p-values, where within their bounds
  std::optional<double> trend_slope;  // Theil-Sen, per year; none with fewer than two years
  Findings findings;                  // beyond the four tests (analysed series)
  std::string picture;                // the picture's file name inside --plot DIR; empty if none
  std::vector<PendingFile> pending;   // its results file and picture, until its row is written
  // Outputs that later steps add per series (exact p-values, a trend slope,
  // the picture's file name) are kept here beside the outcomes.
};

// Every warning of the series, as each writer shows them (standard error,
// the report, the CSV cell, the page and the picture): the reading's, then
// why a method gave no value.
inline std::vector<Phrase> shown_warnings(const SeriesResult& result) {
  std::vector<Phrase> all = result.warnings;
  all.insert(all.end(), result.findings.notes.begin(), result.findings.notes.end());
  return all;
}

// The series as messages and pages name it: the path, and the station in
// brackets when there is one.
inline std::string series_name(const SeriesResult& result) {
  return result.station.empty() ? result.series : result.series + " [" + result.station + "]";
}
