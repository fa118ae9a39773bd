// SPDX-License-Identifier: MIT
// The command line's options, its CSV table and its readable report.
#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <string>
#include <vector>

#include "analysis/exit_status.h"
#include "analysis/findings.h"
#include "batch/options.h"
#include "outputs/csv.h"
#include "outputs/report.h"

namespace {

ParsedCommandLine parse(std::vector<std::string> words) {
  words.insert(words.begin(), "hydrorand");
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return parse_command_line(static_cast<int>(words.size()), argv.data());
}

using Outcome = ParsedCommandLine::Outcome;

TEST(Options, ParseTheUsualForms) {
  const ParsedCommandLine all =
      parse({"--csv", "--n1", "10", "-j", "3", "--results-dir=out", "a.txt", "-", "--", "--b"});
  ASSERT_EQ(all.outcome, Outcome::run) << all.error;
  EXPECT_TRUE(all.options.csv);
  EXPECT_EQ(all.options.n1, 10);
  EXPECT_EQ(all.options.jobs, 3);
  EXPECT_EQ(all.options.results_dir, "out");
  EXPECT_EQ(all.options.series, (std::vector<std::string>{"a.txt", "-", "--b"}));

  // The bounds of --jobs are taken.
  EXPECT_EQ(parse({"-j", "1", "a.txt"}).options.jobs, 1);
  EXPECT_EQ(parse({"-j", "1024", "a.txt"}).options.jobs, 1024);
  const ParsedCommandLine year = parse({"a.txt", "--split-year", "1980", "--jobs=2"});
  ASSERT_EQ(year.outcome, Outcome::run);
  EXPECT_EQ(year.options.split_year, 1980.0);
  EXPECT_FALSE(year.options.n1);
  EXPECT_FALSE(year.options.csv);
  EXPECT_EQ(year.options.jobs, 2);

  EXPECT_EQ(parse({"--help", "--bogus"}).outcome, Outcome::help);
  EXPECT_EQ(parse({"--version"}).outcome, Outcome::version);
}

TEST(Options, RefuseWithAMessage) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  const Case cases[] = {
      {{"--bogus", "a.txt"}, "unrecognized option '--bogus'"},
      {{"-x", "a.txt"}, "unrecognized option '-x'"},
      {{"a.txt", "--n1"}, "option '--n1' requires an argument"},
      {{"a.txt", "-j"}, "option '-j' requires an argument"},
      {{"--n1", "-1", "a.txt"}, "invalid value for --n1: '-1' (a whole number from 0)"},
      {{"--n1", "1x", "a.txt"}, "invalid value for --n1: '1x' (a whole number from 0)"},
      {{"-j", "0", "a.txt"}, "invalid value for --jobs: '0' (1 to 1024)"},
      {{"-j", "1025", "a.txt"}, "invalid value for --jobs: '1025' (1 to 1024)"},
      {{"--jobs", "-1", "a.txt"}, "invalid value for --jobs: '-1' (1 to 1024)"},
      {{"--split-year", "abc", "a.txt"}, "invalid value for --split-year: 'abc'"},
      {{"--csv"}, "no series file given"},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine parsed = parse(c.words);
    EXPECT_EQ(parsed.outcome, Outcome::usage_error) << c.error;
    EXPECT_EQ(parsed.error, c.error);
  }
}

TEST(Options, HelpNamesEveryOption) {
  const std::string help = usage_text();
  for (const char* option :
       {"--csv", "--n1", "--split-year", "--results-dir", "--jobs", "-j", "--help", "--version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

SeriesResult analysed_result() {
  SeriesResult r;
  r.series = "dados/serie, \"A\".txt";
  r.read = true;
  r.title = "Caudal \"medio\", anual";
  r.n = 12;
  r.n1 = 6;
  r.first_year = 1971.0f;
  r.last_year = 1982.0f;
  r.analysed = true;
  r.outcomes = {
      {{1, -0.62698f, 0.53071f}, {1, 1.1f, 0.0001234f}, {1, -0.6f, 0.5f}, {0, 335.0f, 0.0f}}};
  r.warnings = {"one", "two"};
  return r;
}

std::vector<std::string> fields_of(const std::string& row) {
  // Enough of RFC 4180 to read back the writer's own rows.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const char c = row[i];
    if (quoted) {
      if (c == '"' && i + 1 < row.size() && row[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c != '\n') {
      fields.back() += c;
    }
  }
  return fields;
}

TEST(Csv, HeaderIsTheFixedColumns) {
  EXPECT_EQ(
      csv_header(),
      "series,title,n,n1,first_year,last_year,autocorrelation_statistic,"
      "autocorrelation_asymptotic,autocorrelation_alfap,trend_statistic,trend_asymptotic,"
      "trend_alfap,mean_statistic,mean_asymptotic,mean_alfap,variance_statistic,"
      "variance_asymptotic,variance_alfap,status,message,warnings,"
      "autocorrelation_exact_p,trend_exact_p,mean_exact_p,variance_exact_p,trend_slope,station,"
      "change_year,change_statistic,change_approx_p,change_permutation_p,"
      "trend_hamed_rao_statistic,trend_hamed_rao_p,trend_tfpw_statistic,trend_tfpw_p,"
      "trend_slope_lower,trend_slope_upper,autocorrelation_tau,trend_tau,"
      "autocorrelation_normal_p,trend_normal_p,mean_normal_p,variance_normal_p,"
      "autocorrelation_q,trend_q,mean_q,variance_q,verdict,"
      "trend_persistent_statistic,trend_persistent_p,trend_persistent_rho,prewhitening_r1,"
      "change_prewhitened_statistic,change_prewhitened_p,mean_prewhitened_p,variance_prewhitened_"
      "p,autocorrelation_permutation_p,hurst\n");
}

TEST(Csv, AnalysedRowReadsBackToTheSameFloats) {
  SeriesResult r = analysed_result();
  r.trend_slope = -1.0 / 19.0;
  const std::string row = csv_row(r);
  ASSERT_EQ(row.back(), '\n');
  EXPECT_EQ(row.find('\r'), std::string::npos);
  const std::vector<std::string> f = fields_of(row);
  ASSERT_EQ(f.size(), 58u);
  EXPECT_EQ(f[0], r.series);
  EXPECT_EQ(f[1], r.title);
  EXPECT_EQ(f[2], "12");
  EXPECT_EQ(f[3], "6");
  EXPECT_EQ(f[4], "1971");
  EXPECT_EQ(f[5], "1982");
  for (int t = 0; t < 4; ++t) {
    float statistic = 0.0f;
    const std::string& text = f[6 + 3 * t];
    std::from_chars(text.data(), text.data() + text.size(), statistic);
    EXPECT_EQ(statistic, r.outcomes[t].statistic) << text;
    EXPECT_EQ(f[7 + 3 * t], r.outcomes[t].asymptotic ? "1" : "0");
  }
  EXPECT_EQ(f[8], "0.53071");
  EXPECT_EQ(f[11], "0.0001234");
  EXPECT_EQ(f[17], "");  // no ALFAP where the exact distribution would be needed
  EXPECT_EQ(f[18], "0");
  EXPECT_EQ(f[19], "");
  EXPECT_EQ(f[20], "one; two");
  double slope = 0.0;
  std::from_chars(f[25].data(), f[25].data() + f[25].size(), slope);
  EXPECT_EQ(slope, *r.trend_slope) << f[25];
  r.trend_slope.reset();  // fewer than two distinct years
  EXPECT_EQ(fields_of(csv_row(r))[25], "");
  EXPECT_EQ(csv_field("a,b"), "\"a,b\"");
  EXPECT_EQ(csv_field("say \"x\""), "\"say \"\"x\"\"\"");
  EXPECT_EQ(csv_field("two\nlines"), "\"two\nlines\"");
  EXPECT_EQ(csv_field("plain"), "plain");
}

TEST(Csv, FailedRowLeavesTheStatisticsEmpty) {
  SeriesResult r;
  r.series = "x.txt";
  r.status = 59;
  r.message = "line 4: list-directed I/O syntax error";
  r.trend_slope = 2.5;  // a failure after the slope was found shows none
  const std::vector<std::string> f = fields_of(csv_row(r));
  ASSERT_EQ(f.size(), 58u);
  for (std::size_t i = 1; i < 18; ++i) EXPECT_EQ(f[i], "") << i;
  EXPECT_EQ(f[18], "59");
  EXPECT_EQ(f[19], r.message.en);
  for (std::size_t i = 21; i < 26; ++i) EXPECT_EQ(f[i], "") << i;
}

// The exact p-values at the end of the row, shortest; empty beyond a bound.
TEST(Csv, ExactPValuesReadBackToTheSameDoubles) {
  SeriesResult r = analysed_result();
  r.exact = {1.0, 49.0 / 180.0, std::nullopt, 6.0 / 35.0};
  const std::vector<std::string> f = fields_of(csv_row(r));
  ASSERT_EQ(f.size(), 58u);
  EXPECT_EQ(f[21], "1");
  EXPECT_EQ(f[22], "0.2722222222222222");
  EXPECT_EQ(f[23], "");
  EXPECT_EQ(f[24], "0.17142857142857143");
  double back = 0.0;
  std::from_chars(f[24].data(), f[24].data() + f[24].size(), back);
  EXPECT_EQ(back, 6.0 / 35.0);
}

// The report of a result decided at 5 %, as the worker decides every
// result before it is written.
std::string reported(SeriesResult r, Language language = Language::portuguese) {
  decide(r, 0.05);
  return series_report(r, language);
}

TEST(Report, ShowsEachTestWithAVerdict) {
  SeriesResult with_slope = analysed_result();
  with_slope.trend_slope = -1.0 / 19.0;
  EXPECT_NE(reported(with_slope).find("\n  Declive de Theil-Sen: -0.05263 por ano\n"),
            std::string::npos)
      << reported(with_slope);
  const std::string report = reported(analysed_result());
  EXPECT_NE(report.find("\n  Declive de Theil-Sen: sem declive (menos de dois anos)\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("N = 12, anos 1971 a 1982\n"), std::string::npos) << report;
  EXPECT_NE(report.find("  Sub-series: 1 a 6 e 7 a 12 (N1 = 6, N2 = 6)\n"), std::string::npos);
  SeriesResult first_empty = analysed_result();
  first_empty.n1 = 0;
  EXPECT_NE(reported(first_empty).find("  Sub-series: vazia e 1 a 12 (N1 = 0, N2 = 12)\n"),
            std::string::npos);
  EXPECT_NE(report.find("estatistica -0.627"), std::string::npos);
  EXPECT_NE(report.find("ALFAP 0.000123  tendencia significativa a 5 %"), std::string::npos)
      << report;
  EXPECT_NE(report.find("sem autocorrelacao significativa a 5 %"), std::string::npos);
  EXPECT_NE(report.find("aproximacao normal: nao  sem veredicto"), std::string::npos);
  EXPECT_NE(report.find("  Aviso: one\n"), std::string::npos);

  // With exact values: beside ALFAP, and the verdict where the test has none.
  SeriesResult exact = analysed_result();
  exact.exact = {0.5, 0.000117, std::nullopt, 0.0312};
  const std::string with_exact = reported(exact);
  EXPECT_NE(with_exact.find("ALFAP 0.000123  p exato 0.000117  tendencia significativa a 5 %"),
            std::string::npos)
      << with_exact;
  EXPECT_NE(with_exact.find("aproximacao normal: nao  p exato 0.0312    variancias diferentes"),
            std::string::npos)
      << with_exact;
  SeriesResult failed;
  failed.series = "x.txt";
  failed.status = 29;
  failed.message = {"file not found", "ficheiro nao encontrado"};
  EXPECT_EQ(reported(failed), "Serie: x.txt\n  Nao analisada (29): ficheiro nao encontrado\n\n");
  EXPECT_EQ(reported(failed, Language::english),
            "Series: x.txt\n  Not analysed (29): file not found\n\n");
}

// In English each statistic is named by what it is (z; else the small
// samples' own S, W or T, said in words) and the normal approximation's
// probability is its p-value; the Portuguese report keeps the results file's
// words.
TEST(Report, EnglishNamesTheStatisticsAndTheirPValues) {
  SeriesResult r = analysed_result();
  r.outcomes = {{{0, 7.0f, 0.0f}, {1, 1.1f, 0.0001234f}, {0, 24.0f, 0.0f}, {0, 335.0f, 0.0f}}};
  r.exact = {0.41, 0.000117, 0.0931, 0.0312};
  const std::string en = reported(r, Language::english);
  for (const char* line :
       {"  Autocorrelation (Kendall)              S 7.000            normal approximation: no "
        "(S: Kendall's S)  exact p 0.410",
        "  Trend (Kendall)                        z 1.100            normal approximation: yes  "
        "p-value 0.000123  exact p 0.000117  significant trend at 5 %\n",
        "  Homogeneity of the mean (Mann-Whitney) W 24.000           normal approximation: no "
        "(W: the rank sum of the first sub-series)  exact p 0.0931",
        "  Homogeneity of the variance            T 335.000          normal approximation: no "
        "(T: the sum of the first sub-series' squared ranks)  exact p 0.0312"}) {
    EXPECT_NE(en.find(line), std::string::npos) << line << "\n" << en;
  }
  EXPECT_EQ(en.find("ALFAP"), std::string::npos) << en;
  EXPECT_EQ(en.find("statistic"), std::string::npos) << en;
  const std::string pt = reported(r);
  EXPECT_NE(pt.find("  Tendencia (Kendall)                    estatistica 1.100    aproximacao "
                    "normal: sim  ALFAP 0.000123  p exato 0.000117  tendencia significativa"),
            std::string::npos)
      << pt;
  EXPECT_NE(pt.find("  Homogeneidade da variancia             estatistica 335.000  aproximacao "
                    "normal: nao  p exato 0.0312"),
            std::string::npos)
      << pt;
}

// Probabilities in three significant digits, trailing zeros kept, as the
// manual page promises.
TEST(Report, ProbabilitiesHaveThreeSignificantDigits) {
  struct Case {
    float alfap;
    const char* shown;
  };
  for (const Case c : {Case{1.0f, "ALFAP 1.00 "}, Case{0.31f, "ALFAP 0.310 "},
                       Case{0.1f, "ALFAP 0.100 "}, Case{2.9e-5f, "ALFAP 2.90e-05 "}}) {
    SeriesResult r = analysed_result();
    r.outcomes[0] = {1, 0.5f, c.alfap};
    EXPECT_NE(reported(r).find(c.shown), std::string::npos) << reported(r);
  }
}

// An empty sub-series: the two homogeneity tests are not applicable, in
// either language, and the other two are reported as usual.
TEST(Report, EmptySubSeriesHomogeneityNotApplicable) {
  SeriesResult r = analysed_result();
  r.n1 = 0;
  const std::string pt = reported(r);
  EXPECT_NE(pt.find("Homogeneidade da media (Mann-Whitney)  nao aplicavel (sub-serie vazia)\n"),
            std::string::npos)
      << pt;
  EXPECT_NE(pt.find("Homogeneidade da variancia             nao aplicavel (sub-serie vazia)\n"),
            std::string::npos)
      << pt;
  EXPECT_NE(pt.find("tendencia significativa a 5 %"), std::string::npos);
  const std::string en = reported(r, Language::english);
  EXPECT_NE(
      en.find("Homogeneity of the mean (Mann-Whitney) not applicable (an empty sub-series)\n"),
      std::string::npos)
      << en;
  EXPECT_NE(en.find("  Sub-series: empty and 1 to 12 (N1 = 0, N2 = 12)\n"), std::string::npos);
  EXPECT_NE(en.find("significant trend at 5 %"), std::string::npos);
  EXPECT_NE(en.find("  Theil-Sen slope: no slope (fewer than two years)\n"), std::string::npos);
}

}  // namespace

// The q-values go to their own four fields whatever the fields after them hold: here the
// trailing columns of a short series are empty as well.
TEST(Csv, QValuesFillTheirOwnFields) {
  SeriesResult r;
  r.series = "a,b.txt";  // quoted, its comma not a separator
  r.read = true;
  r.analysed = true;
  r.n = 4;
  const std::string row = csv_row(r);
  const std::string filled = csv_row_with_q(row, {0.5, std::nullopt, 0.25, 1.0});
  const std::vector<std::string> header = fields_of(csv_header());
  const std::vector<std::string> f = fields_of(filled);
  ASSERT_EQ(f.size(), header.size());
  const auto at = [&](const char* name) {
    return f[static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                      header.begin())];
  };
  EXPECT_EQ(at("series"), "a,b.txt");
  EXPECT_EQ(at("autocorrelation_q"), "0.5");
  EXPECT_EQ(at("trend_q"), "");
  EXPECT_EQ(at("mean_q"), "0.25");
  EXPECT_EQ(at("variance_q"), "1");
  EXPECT_EQ(at("verdict"), "none");
  EXPECT_EQ(at("variance_prewhitened_p"), "");
}
