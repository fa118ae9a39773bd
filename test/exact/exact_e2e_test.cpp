// SPDX-License-Identifier: MIT
// Exact p-values end to end: the real binary on real series files, the four
// CSV columns by name and the report's exact values and verdicts.
#include <gtest/gtest.h>

#include <charconv>
#include <cstddef>
#include <string>
#include <vector>

#include "support/csv_rows.h"
#include "support/run_binary.h"

namespace {

// A series file: a title, then "year value" records from 1961 on.
std::string series_file(const std::vector<std::string>& values) {
  // `values[k]` is copied verbatim, so the caller decides the decimals and the ties; the year is
  // 1961 + k, with no gaps.
  std::string text = "Serie de ensaio\n";
  for (std::size_t k = 0; k < values.size(); ++k) {
    text += std::to_string(1961 + k) + " " + values[k] + "\n";
  }
  return text;
}

// The CSV of `arguments`.
CsvTable csv(const TempDir& dir, std::vector<std::string> arguments) {
  // `arguments` is a by-value copy, so adding the flag leaves the caller's list alone.
  arguments.insert(arguments.begin(), "--csv");
  const RunResult result = run_command(dir, arguments);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  return csv_table(result.out);
}

// On text that does not parse, such as an empty cell, from_chars leaves `value` at -1, which no
// p-value can equal.
double number(const std::string& text) {
  double value = -1.0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

TEST(ExactColumns, WorkedValuesReadBackAsTheFractions) {
  TempDir dir;
  dir.write("small.txt", series_file({"12.0", "15.5", "11.0", "18.2", "20.1", "17.4"}));
  dir.write("worked.txt", series_file({"612", "845", "530", "702", "918", "655", "580", "770",
                                       "845", "690", "1020", "735"}));
  dir.write("ranks.txt", series_file({"1.2", "3.4", "2.0", "5.0", "0.7", "4.1", "2.2"}));
  dir.write("tied.txt", series_file({"1.2", "3.4", "2.2", "5.0", "0.7", "4.1", "2.2"}));
  dir.write("squares.txt", series_file({"1", "2", "4", "2", "4", "7", "8"}));

  const CsvTable halves = csv(dir, {"small.txt", "worked.txt"});
  ASSERT_EQ(halves.rows.size(), 2u);
  EXPECT_EQ(halves.header.size(), 58u);
  EXPECT_EQ(halves.header[24], "variance_exact_p");  // trend_slope follows
  EXPECT_EQ(number(halves.at(0, "trend_exact_p")), 49.0 / 180.0);
  // S = 0 against the series' own null, whose mean is -4/3: 540 of the 720 orders are as far.
  EXPECT_EQ(number(halves.at(0, "autocorrelation_exact_p")), 0.75);
  EXPECT_EQ(halves.at(0, "autocorrelation_permutation_p"), "");
  // Twelve values are too many orders to count: the lag-1 test's p is drawn.
  EXPECT_EQ(halves.at(1, "autocorrelation_exact_p"), "");
  EXPECT_NE(halves.at(1, "autocorrelation_permutation_p"), "");
  EXPECT_EQ(number(halves.at(1, "trend_exact_p")), 1585373.0 / 5702400.0);

  const CsvTable split3 = csv(dir, {"--n1", "3", "ranks.txt", "tied.txt", "squares.txt"});
  ASSERT_EQ(split3.rows.size(), 3u);
  EXPECT_EQ(number(split3.at(0, "mean_exact_p")), 22.0 / 35.0);
  EXPECT_EQ(number(split3.at(1, "mean_exact_p")), 24.0 / 35.0);
  EXPECT_EQ(number(split3.at(2, "variance_exact_p")), 6.0 / 35.0);
  for (std::size_t row = 0; row < 3; ++row) {
    for (const char* column :
         {"autocorrelation_exact_p", "trend_exact_p", "mean_exact_p", "variance_exact_p"}) {
      const double p = number(split3.at(row, column));
      EXPECT_GT(p, 0.0) << row << " " << column;
      EXPECT_LE(p, 1.0) << row << " " << column;
    }
  }
}

TEST(ExactColumns, EmptyBeyondTheBound) {
  TempDir dir;
  std::vector<std::string> values;
  // 7919 and 400 share no factor, so the 400 values are all different and ties play no part.
  for (int k = 0; k < 400; ++k) values.push_back(std::to_string((k * 7919) % 400) + ".5");
  dir.write("long.txt", series_file(values));
  const CsvTable table = csv(dir, {"long.txt"});
  ASSERT_EQ(table.rows.size(), 1u);
  // The run still succeeds; only the exact cells stay empty.
  EXPECT_EQ(table.at(0, "status"), "0");
  EXPECT_EQ(table.at(0, "trend_exact_p"), "");
  EXPECT_EQ(table.at(0, "variance_exact_p"), "");
}

TEST(ExactReport, ExactValueGivesTheVerdictOfSmallSamples) {
  TempDir dir;
  dir.write("small.txt", series_file({"12.0", "15.5", "11.0", "18.2", "20.1", "17.4"}));
  const RunResult result = run_command(dir, {"small.txt"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  // 0.272 is 49/180 to three decimals, the fraction the CSV test expects for this series.
  EXPECT_NE(result.out.find("aproximacao normal: nao  p exato 0.272     sem tendencia "
                            "significativa a 5 %\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("sem veredicto"), std::string::npos) << result.out;
}

}  // namespace
