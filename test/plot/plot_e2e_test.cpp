// SPDX-License-Identifier: MIT
// --plot end to end: the real binary draws every example into a directory,
// each picture parsed and rendered by the real tools with the split where
// the series' own years put it; failed series get none, existing pictures
// stay; the Theil-Sen slope in the CSV's last column and the report.
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <string>
#include <vector>

#include "methods/theil_sen.h"
#include "plot_rendering.h"
#include "support/csv_rows.h"
#include "support/run_binary.h"
#include "support/series_file.h"

namespace {

const std::string kExamples = HYDRORAND_EXAMPLES;

std::string example_path(const std::string& name) {
  std::string path = kExamples;
  path += '/';
  path += name;
  return path;
}

std::vector<std::string> examples() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kExamples)) {
    if (entry.path().extension() == ".txt") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The split line of a picture stands where its year axis puts the middle
// between the last year of the first sub-series and the first of the second.
void expect_split_at_year(const rendering::Image& image, const std::string& svg, double year,
                          const std::string& name) {
  const auto frame = rendering::box_of(svg, "main-frame");
  ASSERT_TRUE(frame) << name;
  const auto ticks = rendering::year_ticks(svg);
  ASSERT_GE(ticks.size(), 2u) << name;
  const auto [y1, x1] = *ticks.begin();
  const auto [y2, x2] = *ticks.rbegin();
  const double expected = x1 + (year - y1) / (y2 - y1) * (x2 - x1);
  const int row = static_cast<int>(frame->y + 3);  // above the data: nothing else is red
  int found = -1;
  for (int x = static_cast<int>(frame->x) + 1; x < static_cast<int>(frame->x + frame->width); ++x) {
    const rendering::Rgba p = image.at(x, row);
    if (p.r > 180 && p.g < 100 && p.b < 100) {
      EXPECT_NEAR(x + 0.5, expected, 1.5) << name;
      found = x;
    }
  }
  EXPECT_GE(found, 0) << name << ": no split line on row " << row;
}

TEST(PlotCommand, DrawsEveryExample) {
  TempDir dir;
  std::vector<std::string> arguments = {"--plot", "out"};
  const std::vector<std::string> names = examples();
  ASSERT_GE(names.size(), 1u);
  for (const std::string& name : names) arguments.push_back(example_path(name));
  const RunResult run = run_command(dir, arguments);  // "out" does not exist yet
  ASSERT_EQ(run.exit_status, 0) << run.err;
  for (const std::string& name : names) {
    const std::string svg = read_file(dir.file("out/" + name + ".svg"));
    ASSERT_FALSE(svg.empty()) << name;
    EXPECT_LT(svg.size(), 1000000u) << name;
    for (const char* element :
         {"id=\"series\"", "id=\"split\"", "id=\"mean-1\"", "id=\"mean-2\"", "id=\"trend\"",
          "id=\"trend-slope\"", "id=\"lag-frame\"", ">Ficheiro: "}) {
      EXPECT_NE(svg.find(element), std::string::npos) << name << ": " << element;
    }
    const auto image = rendering::parse_and_render(svg, dir.path(), name);
    ASSERT_TRUE(image) << name;
    // The default split: the first sub-series holds N/2 records.
    const SeriesColumns s = read_series_columns(example_path(name));
    const std::size_t n1 = s.years.size() / 2;
    expect_split_at_year(
        *image, svg,
        (static_cast<double>(s.years[n1 - 1]) + static_cast<double>(s.years[n1])) / 2.0, name);
  }
}

TEST(PlotCommand, FailedSeriesGetNoneAndPicturesAreNeverOverwritten) {
  TempDir dir;
  dir.write("letras.txt", "Titulo\n1990 12.5\n1991 abc\n");
  dir.write("boa.txt", "Titulo\n1990 12.5\n1991 13\n1992 11\n");
  const RunResult first = run_command(dir, {"--plot", "out", "letras.txt", "falta.txt", "boa.txt"});
  EXPECT_NE(first.exit_status, 0);
  EXPECT_FALSE(dir.exists("out/letras.txt.svg"));
  EXPECT_FALSE(dir.exists("out/falta.txt.svg"));
  ASSERT_TRUE(dir.exists("out/boa.txt.svg"));
  const std::string drawn = dir.read("out/boa.txt.svg");

  dir.write("boa.txt", "Outro titulo\n1990 1\n1991 2\n1992 3\n");
  const RunResult second = run_command(dir, {"--plot", "out", "boa.txt"});
  EXPECT_EQ(second.exit_status, 10);
  EXPECT_NE(second.err.find("cannot overwrite existing file (--replace replaces it) (10)"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(dir.read("out/boa.txt.svg"), drawn);
}

TEST(PlotCommand, StandardInputIsDrawnAsStdin) {
  TempDir dir;
  const RunResult run =
      run_command(dir, {"--plot", ".", "-"}, "Da entrada\n2000 1\n2001 5\n2002 2\n");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::string svg = dir.read("stdin.svg");
  EXPECT_NE(svg.find(">Ficheiro: -</text>"), std::string::npos);
  EXPECT_TRUE(rendering::parse_and_render(svg, dir.path(), "stdin-check"));
}

TEST(PlotCommand, UsageErrorWithoutADirectory) {
  TempDir dir;
  const RunResult run = run_command(dir, {"x.txt", "--plot"});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_NE(run.err.find("'--plot' requires an argument"), std::string::npos) << run.err;
}

TEST(TrendSlope, CsvColumnAndReportLine) {
  TempDir dir;
  const std::string example = example_path("precipitacao.txt");
  const RunResult csv = run_command(dir, {"--csv", example});
  ASSERT_EQ(csv.exit_status, 0) << csv.err;
  const std::vector<std::string> rows = lines_of(csv.out);
  ASSERT_EQ(rows.size(), 2u);
  const std::vector<std::string> header = fields_of(rows[0]);
  ASSERT_GE(header.size(), 26u);
  EXPECT_EQ(header[25], "trend_slope");
  const std::string field = fields_of(rows[1])[25];
  double slope = 0.0;
  std::from_chars(field.data(), field.data() + field.size(), slope);
  const SeriesColumns s = read_series_columns(example);
  EXPECT_EQ(slope, theil_sen_slope(s.years, s.values)) << field;

  const RunResult report = run_command(dir, {example});
  ASSERT_EQ(report.exit_status, 0);
  char expected[64];
  std::snprintf(expected, sizeof expected, "  Declive de Theil-Sen: %.4g por ano\n", slope);
  EXPECT_NE(report.out.find(expected), std::string::npos) << report.out;
}

}  // namespace
