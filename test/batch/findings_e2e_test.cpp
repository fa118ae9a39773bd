// SPDX-License-Identifier: MIT
// The methods beyond the four tests end to end: the real binary on real
// series files, the new CSV columns by name, the report's lines, the
// options, the q-values against a direct Benjamini-Hochberg and the
// permutation p against its definition across runs, orders and jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "outputs/csv.h"
#include "support/csv_rows.h"
#include "support/pettitt_reference.h"
#include "support/run_binary.h"
#include "support/series_file.h"

namespace {

const std::string kExamples = HYDRORAND_EXAMPLES;

CsvTable table_of(const RunResult& run) {
  return csv_table(run.out);
}

double number(const std::string& text) {
  double value = std::nan("");
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// A series of n values from 1901 on: noise, a step after a third of it of `step`, a trend.
std::string random_series(std::mt19937_64& random, int n, double step, double trend) {
  std::normal_distribution<double> noise(0.0, 100.0);
  std::string text = "Serie de ensaio\n";
  for (int t = 0; t < n; ++t) {
    const double v = 800.0 + noise(random) + (t >= n / 3 ? step : 0.0) + trend * t;
    text += std::to_string(1901 + t) + " " + std::to_string(std::lround(v)) + "\n";
  }
  return text;
}

TEST(Findings, NileWorkedExample) {
  TempDir dir;
  const std::string nile = kExamples + "/nilo.txt";
  const CsvTable t = table_of(run_command(dir, {"--csv", nile}));
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.at(0, "change_year"), "1898");
  EXPECT_EQ(t.at(0, "change_statistic"), "1617");
  EXPECT_EQ(number(t.at(0, "change_approx_p")),
            2.0 * std::exp(-6.0 * 1617.0 * 1617.0 / (1e6 + 1e4)));
  // No order of 9999 reaches K: the smallest p the draws can give.
  EXPECT_EQ(t.at(0, "change_permutation_p"), "1e-04");
  // The variance's change is not kept once the series is pre-whitened and ranked (its raw
  // squared-ranks p reads a persistence and a skew that are not a change of spread).
  EXPECT_EQ(t.at(0, "verdict"), "autocorrelated;trend_down;change;mean_shift");
  const double lower = number(t.at(0, "trend_slope_lower"));
  const double upper = number(t.at(0, "trend_slope_upper"));
  const double slope = number(t.at(0, "trend_slope"));
  EXPECT_LT(lower, slope);
  EXPECT_LT(slope, upper);
  const RunResult report = run_command(dir, {nile});
  EXPECT_NE(report.out.find("  Mudanca (Pettitt): K 1617, apos 1898, p aproximado 3.59e-07, "
                            "p de permutacao < 0.0001\n"),
            std::string::npos)
      << report.out;
  // The Nile is the series of Hurst's own study: an fGn fits it better than an AR(1).
  EXPECT_NE(report.out.find("  Veredicto a 5 %: autocorrelacao, tendencia decrescente (corrigida "
                            "da autocorrelacao), mudanca apos 1898, alteracao da media; nivel nao "
                            "garantido (memoria longa provavel)\n"),
            std::string::npos)
      << report.out;
}

// The slope's interval: the slopes of ranks L and U among every pair's, sorted, with
// C = 1.96 sqrt(Var S) and the ties of the values in Var S.
TEST(Findings, SlopeIntervalAgainstSortedSlopes) {
  TempDir dir;
  for (const std::string name : {"precipitacao.txt", "precipitacao_empates.txt", "nilo.txt"}) {
    const SeriesColumns s = read_series_columns(kExamples + "/" + name);
    const std::size_t n = s.values.size();
    std::vector<double> slopes;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        slopes.push_back((static_cast<double>(s.values[j]) - s.values[i]) /
                         (static_cast<double>(s.years[j]) - s.years[i]));
      }
    }
    std::sort(slopes.begin(), slopes.end());
    double ties = 0.0;
    for (const float v : s.values) {
      const auto t = static_cast<double>(std::count(s.values.begin(), s.values.end(), v));
      ties += (t - 1.0) * (2.0 * t + 5.0);
    }
    const double m = static_cast<double>(n);
    const double c = 1.959963984540054 * std::sqrt((m * (m - 1) * (2 * m + 5) - ties) / 18.0);
    const double pairs = static_cast<double>(slopes.size());
    const auto lower = static_cast<std::size_t>(std::floor((pairs - c) / 2.0 + 0.5));
    const auto upper = static_cast<std::size_t>(std::floor((pairs + c) / 2.0 + 0.5) + 1.0);
    const CsvTable t = table_of(run_command(dir, {"--csv", kExamples + "/" + name}));
    EXPECT_EQ(number(t.at(0, "trend_slope_lower")), slopes[lower - 1]) << name;
    EXPECT_EQ(number(t.at(0, "trend_slope_upper")), slopes[upper - 1]) << name;
  }
}

// The permutation p of every series is the definition's (drawn here straight
// from the values read) in a one-file run and in batches in two orders, on
// one job and on many: tie-free and tied series of several lengths, several
// of each kind, so that later ones are counted from the kind's kept null.
TEST(Findings, PermutationPIsTheDefinitionsInEveryRun) {
  TempDir dir;
  std::mt19937_64 random(21);
  std::normal_distribution<double> noise(0.0, 100.0);
  std::vector<std::string> names;
  std::vector<double> expected;
  const int lengths[] = {12, 40, 80, 150, 300};
  for (int i = 0; i < 20; ++i) {
    const int n = lengths[i % 5];
    const bool tied = (i / 5) % 2 == 1;
    std::string text = "Serie de ensaio\n";
    for (int t = 0; t < n; ++t) {
      const double v = 800.0 + noise(random) + (i % 3 == 0 && t >= n / 3 ? 60.0 : 0.0);
      const double shown = tied ? 50.0 * std::round(v / 50.0) : std::round(v * 100.0) / 100.0;
      text += std::to_string(1901 + t) + " " + std::to_string(shown) + "\n";
    }
    names.push_back("s" + std::to_string(i) + ".txt");
    dir.write(names.back(), text);
    const SeriesColumns s = read_series_columns(dir.path() + "/" + names.back());
    ASSERT_EQ(s.values.size(), static_cast<std::size_t>(n));
    expected.push_back(pettitt_reference::permutation_p(
        std::vector<double>(s.values.begin(), s.values.end()), 9999));
  }
  const auto column = [&](std::vector<std::string> options, std::vector<std::string> series) {
    options.insert(options.begin(), "--csv");
    options.insert(options.end(), series.begin(), series.end());
    const CsvTable t = table_of(run_command(dir, options));
    std::vector<double> p;
    for (std::size_t r = 0; r < t.rows.size(); ++r)
      p.push_back(number(t.at(r, "change_permutation_p")));
    return p;
  };
  EXPECT_EQ(column({"-j", "1"}, names), expected);
  std::vector<std::string> backwards(names.rbegin(), names.rend());
  std::vector<double> expected_backwards(expected.rbegin(), expected.rend());
  EXPECT_EQ(column({"-j", "8"}, backwards), expected_backwards);
  EXPECT_EQ(column({}, names), expected);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(column({}, {names[i]}), std::vector<double>{expected[i]}) << names[i];
  }
  // B draws give multiples of 1/(B + 1); none without draws.
  for (const double p : column({"--permutations", "99"}, {names[0], names[3]})) {
    EXPECT_NEAR(p * 100.0, std::round(p * 100.0), 1e-9) << p;
  }
  const CsvTable none = table_of(run_command(dir, {"--csv", "--permutations", "0", names[0]}));
  EXPECT_EQ(none.at(0, "change_permutation_p"), "");
}

// q-values: the Benjamini-Hochberg adjustment of the p of each test (exact where there is one,
// else the normal p) over the series that have one, computed here directly.
TEST(Findings, QValuesAgainstADirectAdjustment) {
  TempDir dir;
  std::mt19937_64 random(3);
  std::vector<std::string> arguments = {"--csv"};
  for (int i = 0; i < 30; ++i) {
    const std::string name = "q" + std::to_string(i) + ".txt";
    dir.write(name, random_series(random, i == 7 ? 2 : 12 + i * 3, i % 4 == 0 ? 90.0 : 0.0,
                                  i % 5 == 0 ? 3.0 : 0.0));
    arguments.push_back(name);
  }
  arguments.push_back("missing.txt");  // a failed series takes no part
  const CsvTable t = table_of(run_command(dir, arguments));
  ASSERT_EQ(t.rows.size(), 31u);
  for (const std::string test : {"autocorrelation", "trend", "mean", "variance"}) {
    std::vector<double> p;
    std::vector<std::size_t> rows;
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
      // The lag-1 test's permutation p stands in for its exact p where there is none.
      std::string exact = t.at(r, test + "_exact_p");
      if (exact.empty() && test == "autocorrelation")
        exact = t.at(r, "autocorrelation_permutation_p");
      const std::string normal = t.at(r, test + "_normal_p");
      if (exact.empty() && normal.empty()) {
        EXPECT_EQ(t.at(r, test + "_q"), "") << test << " " << r;
        continue;
      }
      p.push_back(number(exact.empty() ? normal : exact));
      rows.push_back(r);
    }
    ASSERT_GE(p.size(), 20u) << test;
    const double m = static_cast<double>(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
      double q = 1.0;
      for (const double pj : p) {
        if (pj < p[i]) continue;
        const auto rank = static_cast<double>(
            std::count_if(p.begin(), p.end(), [&](double v) { return v <= pj; }));
        q = std::min(q, m * pj / rank);
      }
      EXPECT_EQ(number(t.at(rows[i], test + "_q")), q) << test << " " << rows[i];
    }
  }
}

// The normal p in double is the erfc of the test's own z: within the single-precision
// approximation's error of ALFAP, and empty where the test has no normal approximation.
TEST(Findings, NormalPBesideAlfap) {
  TempDir dir;
  std::mt19937_64 random(9);
  std::vector<std::string> arguments = {"--csv"};
  for (int i = 0; i < 12; ++i) {
    const std::string name = "n" + std::to_string(i) + ".txt";
    dir.write(name, random_series(random, 8 + i * 4, 0.0, i * 1.5));
    arguments.push_back(name);
  }
  const CsvTable t = table_of(run_command(dir, arguments));
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    for (const std::string test : {"autocorrelation", "trend", "mean", "variance"}) {
      const std::string alfap = t.at(r, test + "_alfap");
      const std::string normal = t.at(r, test + "_normal_p");
      EXPECT_EQ(alfap.empty(), normal.empty()) << test << " " << r;
      if (!alfap.empty()) {
        EXPECT_NEAR(number(normal), number(alfap), 3e-5) << test << " " << r;
      }
    }
  }
}

TEST(Findings, LevelAndDrawsOptions) {
  TempDir dir;
  const std::string example = kExamples + "/precipitacao.txt";
  struct Refusal {
    std::vector<std::string> arguments;
    const char* message;
  };
  const Refusal refusals[] = {
      {{"--alpha", "0", example}, "invalid value for --alpha: '0'"},
      {{"--alpha", "1", example}, "invalid value for --alpha: '1'"},
      {{"--alpha", "x", example}, "invalid value for --alpha: 'x'"},
      {{"--permutations", "-1", example}, "invalid value for --permutations: '-1'"},
      {{"--permutations", "1.5", example}, "invalid value for --permutations: '1.5'"},
  };
  for (const Refusal& r : refusals) {
    const RunResult run = run_command(dir, r.arguments);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
  }
  // At 30 % the trend of the example (ALFAP 0.279) is significant; at 5 % it is not.
  const RunResult wide = run_command(dir, {"--alpha", "0.3", example});
  EXPECT_NE(wide.out.find("tendencia significativa a 30 %\n"), std::string::npos) << wide.out;
  EXPECT_NE(wide.out.find("  Veredicto a 30 %: tendencia crescente"), std::string::npos)
      << wide.out;
  const CsvTable t = table_of(run_command(dir, {"--csv", "--alpha", "0.3", example}));
  EXPECT_NE(t.at(0, "verdict").find("trend_up"), std::string::npos);
  const CsvTable usual = table_of(run_command(dir, {"--csv", example}));
  EXPECT_EQ(usual.at(0, "verdict").find("trend_up"), std::string::npos);
}

}  // namespace

namespace {

// The row held with its q-values empty gets them in their four places, as a
// row written with them would have them (and a failed series' row stays as it is).
TEST(Findings, HeldRowTakesItsQValues) {
  SeriesResult analysed;
  analysed.series = "a,b.txt";  // quoted in the row
  analysed.read = analysed.analysed = true;
  analysed.n = 3;
  analysed.findings.verdict.trend = 1;
  SeriesResult failed;
  failed.series = "x.txt";
  failed.status = 29;
  for (SeriesResult* r : {&analysed, &failed}) {
    const std::string held = csv_row(*r);
    // A failed series has no p, so the batch gives it no q either.
    std::array<std::optional<double>, 4> q = {0.25, std::nullopt, 1e-300, 1.0};
    if (!r->analysed) q = {};
    r->findings.q = q;
    EXPECT_EQ(csv_row_with_q(held, q), csv_row(*r)) << held;
  }
}

}  // namespace

// A long series with threads to spare runs its parts at once (the slope's
// selections, or one selection on threads of its own from 2^17 values on,
// the change point, the corrected trends, the exact values):
// every byte as with one job, which runs them one after another. Years
// consecutive or with gaps (the slope on positions is then its own part); a
// table's two series share the threads.
TEST(Findings, PartsAtOnceAsOneAfterAnother) {
  TempDir dir;
  std::mt19937_64 random(25);
  std::normal_distribution<double> noise(0.0, 40.0);
  std::uniform_int_distribution<int> step(0, 3);
  std::vector<std::string> names;
  for (const int n : {4096, 30000, 140000}) {
    for (const int years : {0, 1}) {
      std::string text = "Serie de ensaio\n";
      int year = 1000;
      for (int t = 0; t < n; ++t) {
        year += years == 0 ? 1 : 1 + step(random);
        // Whole numbers: many ties; a trend and a step.
        const long v = std::lround(500.0 + noise(random) + 0.002 * t + (t > n / 2 ? 15.0 : 0.0));
        text += std::to_string(year) + " " + std::to_string(v) + "\n";
      }
      names.push_back("s" + std::to_string(n) + "_" + std::to_string(years) + ".txt");
      dir.write(names.back(), text);
    }
  }
  std::string table = "Ano;A;B\n";
  for (int t = 0; t < 6000; ++t) {
    table += std::to_string(1 + t) + ";" + std::to_string(std::lround(noise(random))) + ";" +
             std::to_string(std::lround(noise(random) + 0.01 * t)) + "\n";
  }
  dir.write("table.csv", table);
  names.push_back("table.csv");
  for (const std::string& name : names) {
    const RunResult one = run_command(dir, {"--csv", "-j", "1", name});
    ASSERT_EQ(one.exit_status, 0) << name << one.err;
    const CsvTable t = table_of(one);
    ASSERT_FALSE(t.rows.empty()) << name;
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
      EXPECT_FALSE(t.at(r, "trend_slope_lower").empty()) << name;
      EXPECT_FALSE(t.at(r, "trend_tfpw_p").empty()) << name;
      EXPECT_FALSE(t.at(r, "change_year").empty()) << name;
    }
    for (const char* jobs : {"2", "3", "8"}) {
      const RunResult many = run_command(dir, {"--csv", "-j", jobs, name});
      EXPECT_EQ(many.exit_status, one.exit_status) << name << " -j " << jobs;
      EXPECT_EQ(many.out, one.out) << name << " -j " << jobs;
      EXPECT_EQ(many.err, one.err) << name << " -j " << jobs;
    }
  }
}

// A long series that fails before its findings (a line the checks refuse,
// a split it does not hold) fails alike with threads to spare, whose parts
// started before the checks are given up.
TEST(Findings, PartsGivenUpWhenTheSeriesFailsAlike) {
  TempDir dir;
  std::string text = "Serie de ensaio\n";
  for (int t = 0; t < 20000; ++t) {
    text += std::to_string(1001 + t) + " " + std::to_string(400 + (t * 7919) % 601) + "\n";
  }
  dir.write("long.txt", text);
  dir.write("refused.txt", text + "21001 3,5\n");
  const std::vector<std::vector<std::string>> cases = {
      {"refused.txt"}, {"--n1", "30000", "long.txt"}, {"long.txt", "refused.txt"}};
  for (const std::vector<std::string>& arguments : cases) {
    std::vector<std::string> one = {"--csv", "-j", "1"};
    one.insert(one.end(), arguments.begin(), arguments.end());
    const RunResult serial = run_command(dir, one);
    EXPECT_NE(serial.exit_status, 0) << arguments.back();
    EXPECT_TRUE(serial.err.find("refused.txt: line 20002") != std::string::npos ||
                serial.err.find("--n1 30000") != std::string::npos)
        << serial.err;
    for (const char* jobs : {"5", "15"}) {
      std::vector<std::string> many = {"--csv", "-j", jobs};
      many.insert(many.end(), arguments.begin(), arguments.end());
      const RunResult parallel = run_command(dir, many);
      EXPECT_EQ(parallel.exit_status, serial.exit_status) << arguments.back() << " -j " << jobs;
      EXPECT_EQ(parallel.out, serial.out) << arguments.back() << " -j " << jobs;
      EXPECT_EQ(parallel.err, serial.err) << arguments.back() << " -j " << jobs;
    }
  }
}
