// What the command line learns about one series: everything its CSV row,
// its report and its results file are made from.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exact/exact.h"
#include "stats/randomness.h"

struct SeriesResult {
  std::string series;  // the path as given, "-" for standard input
  bool read = false;   // the file was read: title, n and the years are known
  std::string title;   // the title line as read
  std::int32_t n = 0;
  std::optional<std::int32_t> n1;  // once the split is known
  std::optional<float> first_year, last_year;
  bool analysed = false;                  // the four outcomes are set
  std::array<TestOutcome, 4> outcomes{};  // autocorrelation, trend, mean, variance
  int status = 0;                         // 0 analysed, else the failure's number
  std::string message;                    // the failure's text; empty when analysed
  std::int64_t line = 0;                  // the line of the series file it names; 0 for none
  std::vector<std::string> warnings;
  ExactPValues exact;                 // the exact p-values, where within their bounds
  std::optional<double> trend_slope;  // Theil-Sen, per year; none with fewer than two years
  std::string picture;                // the picture's file name inside --plot DIR; empty if none
  // Outputs that later steps add per series (exact p-values, a trend slope,
  // the picture's file name) are kept here beside the outcomes.
};
