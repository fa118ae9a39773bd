// SPDX-License-Identifier: MIT
// Delimited tables on the command line, run through the real binary: one CSV
// row per value column or station, named in the column station; results
// files and pictures named FILE.STATION; the report naming what was
// recognised; a table that cannot be read refused with its line; every
// text valid UTF-8.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/csv_rows.h"
#include "support/run_binary.h"

namespace {

constexpr int kStation = 26;  // the column station, from 0
constexpr int kStatus = 18;

// The series `values` from 1961 on as a table column and as a file of the
// program's own format.
std::string own_format(const std::vector<std::string>& values) {
  std::string text = "T\n";
  for (std::size_t i = 0; i < values.size(); ++i) {
    text += std::to_string(1961 + i) + " " + values[i] + "\n";
  }
  return text;
}

const std::vector<std::string> kA = {"836.5", "774.1", "912", "655.25", "701", "880.5", "799"};
const std::vector<std::string> kB = {"12", "15.5", "9", "14", "11", "13.25", "10"};

std::string two_stations(char delimiter, bool decimal_comma) {
  const auto mark = [&](std::string v) {
    if (decimal_comma) {
      for (char& c : v) c = c == '.' ? ',' : c;
    }
    return v;
  };
  std::string text = std::string("ano") + delimiter + "estacao_A" + delimiter + "estacao_B\n";
  for (std::size_t i = 0; i < kA.size(); ++i) {
    text += std::to_string(1961 + i) + delimiter + mark(kA[i]) + delimiter + mark(kB[i]) + "\n";
  }
  return text;
}

// The CSV row of a series without its first two fields (path and title) and
// its station: what the values alone decide.
std::vector<std::string> statistics_of(const std::string& row) {
  std::vector<std::string> f = fields_of(row);
  f.erase(f.begin(), f.begin() + 2);
  f.erase(f.begin() + 24);  // the station
  return f;
}

TEST(TablesCommandLine, EachValueColumnGivesTheRowItsOwnFileGives) {
  TempDir dir;
  dir.write("a.txt", own_format(kA));
  dir.write("b.txt", own_format(kB));
  dir.write("virgulas.csv", two_stations(';', true));
  dir.write("pontos.csv", two_stations(',', false));
  const RunResult own = run_command(dir, {"--csv", "a.txt", "b.txt"});
  ASSERT_EQ(own.exit_status, 0) << own.err;
  const std::vector<std::string> own_rows = lines_of(own.out);
  for (const char* table : {"virgulas.csv", "pontos.csv"}) {
    SCOPED_TRACE(table);
    const RunResult run = run_command(dir, {"--csv", table});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::vector<std::string> rows = lines_of(run.out);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(fields_of(rows[1])[0], table);
    EXPECT_EQ(fields_of(rows[1])[kStation], "estacao_A");
    EXPECT_EQ(fields_of(rows[2])[kStation], "estacao_B");
    EXPECT_EQ(statistics_of(rows[1]), statistics_of(own_rows[1]));
    EXPECT_EQ(statistics_of(rows[2]), statistics_of(own_rows[2]));
  }
  // The program's own format leaves the station empty.
  EXPECT_EQ(fields_of(own_rows[1])[kStation], "");
}

TEST(TablesCommandLine, ResultsFilesAndPicturesAreNamedAfterTheStation) {
  TempDir dir;
  dir.write("a.txt", own_format(kA));
  dir.write("postos.csv", two_stations(';', true));
  std::filesystem::create_directory(dir.file("out"));
  const RunResult run = run_command(dir, {"--results-dir", "out", "--plot", "fig", "postos.csv"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_TRUE(dir.exists("out/postos.csv.estacao_A"));
  EXPECT_TRUE(dir.exists("out/postos.csv.estacao_B"));
  EXPECT_FALSE(dir.exists("out/postos.csv"));
  EXPECT_TRUE(dir.exists("fig/postos.csv.estacao_A.svg"));
  EXPECT_TRUE(dir.exists("fig/postos.csv.estacao_B.svg"));
  // Beside the name the dialogue would show, the results file is that of
  // the same values in the program's own format.
  std::filesystem::create_directory(dir.file("own"));
  ASSERT_EQ(run_command(dir, {"--results-dir", "own", "a.txt"}).exit_status, 0);
  std::string table_bytes = dir.read("out/postos.csv.estacao_A");
  std::string own_bytes = dir.read("own/a.txt");
  const std::string typed_table = "postos.csv          ";
  const std::string typed_own = "a.txt               ";
  ASSERT_NE(table_bytes.find(typed_table), std::string::npos);
  table_bytes.replace(table_bytes.find(typed_table), typed_table.size(), typed_own);
  EXPECT_EQ(table_bytes, own_bytes);
  // The report names what was recognised, and each station.
  EXPECT_NE(run.out.find("Serie: postos.csv [estacao_A]\n  Leitura: tabela ; com virgula decimal, "
                         "coluna do ano: ano, 2 colunas de valores (estacao_A, estacao_B)\n"),
            std::string::npos)
      << run.out;
}

TEST(TablesCommandLine, DailyLongTableMadeAnnualByWaterYear) {
  // Two stations interleaved, daily from October 1961 to September 1963;
  // station B misses one day (of 365) of its second year.
  TempDir dir;
  std::string text = "posto,data,vazao\n";
  const int days[] = {31, 30, 31, 31, 28, 31, 30, 31, 30, 31, 31, 30};  // from October
  double expected_a[2] = {0, 0};
  for (int year = 0; year < 2; ++year) {
    for (int m = 0; m < 12; ++m) {
      const int month = (9 + m) % 12 + 1;
      const int calendar = 1961 + year + (m >= 3 ? 1 : 0);
      const int length = (month == 2 && calendar % 4 == 0) ? 29 : days[m];
      for (int d = 1; d <= length; ++d) {
        char date[40];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", calendar, month, d);
        const double value = (d * 7 + m * 3 + year) % 50 + 0.5;
        expected_a[year] = std::max(expected_a[year], value);
        text += std::string("A,") + date + "," + std::to_string(value) + "\n";
        const bool missing = year == 1 && month == 3 && d == 15;
        text += std::string("B,") + date + "," + (missing ? "NA" : std::to_string(value)) + "\n";
      }
    }
  }
  dir.write("diario.csv", text);
  const RunResult run = run_command(
      dir, {"--csv", "--by", "posto", "--annual", "max", "--year-start", "10", "diario.csv"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::vector<std::string> rows = lines_of(run.out);
  ASSERT_EQ(rows.size(), 3u);
  const std::vector<std::string> a = fields_of(rows[1]), b = fields_of(rows[2]);
  EXPECT_EQ(a[kStation], "A");
  EXPECT_EQ(a[2], "2");  // n
  EXPECT_EQ(a[4], "1961");
  EXPECT_EQ(a[5], "1962");
  EXPECT_EQ(b[kStation], "B");
  EXPECT_EQ(b[2], "1");
  EXPECT_NE(b[20].find("1962/63 (364 of 365 days)"), std::string::npos) << b[20];
  EXPECT_NE(run.err.find("diario.csv [B]: warning: years left out"), std::string::npos) << run.err;
  // Station A's row is that of its two annual maxima in the program's own format.
  dir.write("maximos.txt",
            own_format({std::to_string(expected_a[0]), std::to_string(expected_a[1])}));
  const RunResult own = run_command(dir, {"--csv", "maximos.txt"});
  ASSERT_EQ(lines_of(own.out).size(), 2u);
  std::vector<std::string> own_row = statistics_of(lines_of(own.out)[1]);
  std::vector<std::string> a_row = statistics_of(rows[1]);
  // (Both warn alike: fewer than 3 values.)
  EXPECT_EQ(a_row, own_row);

  const RunResult report =
      run_command(dir, {"--by", "posto", "--annual", "max", "--year-start", "10", "diario.csv"});
  EXPECT_NE(report.out.find("N = 2, anos 1961/62 a 1962/63"), std::string::npos) << report.out;
}

TEST(TablesCommandLine, ARefusalNamesFileLineTextAndOption) {
  TempDir dir;
  dir.write("datas.csv", "data;valor\n01/01/1961;5\n01/02/1962;6\n01/03/1963;7\n");
  dir.write("a.txt", own_format(kA));
  const RunResult run = run_command(dir, {"--csv", "datas.csv", "a.txt"});
  EXPECT_EQ(run.exit_status, 87);
  EXPECT_NE(run.err.find("hydrorand: datas.csv: line 2: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("--date-format DMY"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("\"01/01/1961;5\" (87)"), std::string::npos) << run.err;
  const std::vector<std::string> rows = lines_of(run.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(fields_of(rows[1])[kStatus], "87");
  EXPECT_EQ(fields_of(rows[2])[kStatus], "0");
  // The option it names reads the file.
  const RunResult fixed = run_command(dir, {"--csv", "--date-format", "DMY", "datas.csv"});
  EXPECT_EQ(fixed.exit_status, 0) << fixed.err;
}

TEST(TablesCommandLine, EveryTextWrittenIsValidUtf8) {
  TempDir dir;
  // A title and a header in Latin-1: "Precipitação", "Estação".
  dir.write("latin1.txt", "Precipita\xE7\xE3o anual\n1961 1\n1962 2\n1963 3\n");
  dir.write("latin1.csv", "ano;Esta\xE7\xE3o\n1961;1\n1962;2\n1963;3\n");
  const RunResult run = run_command(dir, {"--csv", "latin1.txt", "latin1.csv"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::vector<std::string> rows = lines_of(run.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(fields_of(rows[1])[1], "Precipita\xC3\xA7\xC3\xA3o anual");
  EXPECT_EQ(fields_of(rows[2])[kStation], "Esta\xC3\xA7\xC3\xA3o");
  const RunResult report = run_command(dir, {"latin1.txt"});
  EXPECT_NE(report.out.find("Titulo: Precipita\xC3\xA7\xC3\xA3o anual"), std::string::npos);
}

TEST(TablesCommandLine, SeriesOfOneTableAnalysedAtOnceKeepTheirColumnOrder) {
  TempDir dir;
  std::string text = "ano";
  for (int c = 0; c < 40; ++c) text += ";P" + std::to_string(c);
  text += "\n";
  for (int year = 1950; year < 2000; ++year) {
    text += std::to_string(year);
    for (int c = 0; c < 40; ++c) text += ";" + std::to_string((year * 37 + c * 101) % 997);
    text += "\n";
  }
  dir.write("largo.csv", text);
  const RunResult one = run_command(dir, {"--csv", "-j", "1", "largo.csv"});
  const RunResult many = run_command(dir, {"--csv", "-j", "8", "largo.csv"});
  ASSERT_EQ(one.exit_status, 0) << one.err;
  ASSERT_EQ(many.exit_status, 0) << many.err;
  EXPECT_EQ(many.out, one.out);
  const std::vector<std::string> rows = lines_of(many.out);
  ASSERT_EQ(rows.size(), 41u);
  for (int c = 0; c < 40; ++c) {
    EXPECT_EQ(fields_of(rows[static_cast<std::size_t>(c) + 1])[kStation], "P" + std::to_string(c));
  }
}

// Each table of examples/ with the command doc/tables.md gives for it.
TEST(TablesCommandLine, TheExamplesReadAsTheReadmeShows) {
  TempDir dir;
  const std::string examples = HYDRORAND_EXAMPLES;
  struct Example {
    std::vector<std::string> arguments;
    std::vector<std::string> stations;
  };
  const std::vector<Example> cases = {
      {{"postos_ponto_e_virgula.csv"}, {"Posto Norte", "Posto Centro", "Posto Sul"}},
      {{"mensal_largo.csv"},
       {"Jan", "Fev", "Mar", "Abr", "Mai", "Jun", "Jul", "Ago", "Set", "Out", "Nov", "Dez",
        "Anual"}},
      {{"--value-column", "Anual", "mensal_largo.csv"}, {"Anual"}},
      {{"--by", "estacao", "estacoes_longo.csv"}, {"PT-101", "PT-318", "PT-205"}},
      {{"--annual", "max", "--year-start", "10", "caudal_diario.csv"}, {"caudal (m3/s)"}},
  };
  for (const Example& example : cases) {
    std::vector<std::string> arguments = {"--csv"};
    for (const std::string& argument : example.arguments) {
      arguments.push_back(argument.ends_with(".csv") ? examples + "/" + argument : argument);
    }
    const RunResult run = run_command(dir, arguments);
    SCOPED_TRACE(example.arguments.back());
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::vector<std::string> rows = lines_of(run.out);
    ASSERT_EQ(rows.size(), example.stations.size() + 1);
    for (std::size_t i = 0; i < example.stations.size(); ++i) {
      EXPECT_EQ(fields_of(rows[i + 1])[kStation], example.stations[i]);
    }
  }
  // The daily record: eleven water years, 1975/76 left out as five days short.
  const RunResult daily =
      run_command(dir, {"--annual", "max", "--year-start", "10", examples + "/caudal_diario.csv"});
  EXPECT_NE(daily.out.find("N = 11, anos 1970/71 a 1981/82"), std::string::npos) << daily.out;
  EXPECT_NE(daily.err.find("1975/76 (361 of 366 days)"), std::string::npos) << daily.err;
}

}  // namespace

// A marker of a missing value refuses its own series; the other column of
// the file is analysed, and the suggested option, typed, analyses both.
TEST(TablesCommandLine, AMarkerRefusesItsSeriesAloneNamingBothOptions) {
  TempDir dir;
  std::string text = "ano;P;Q\n";
  for (int i = 0; i < 12; ++i) {
    text += std::to_string(1961 + i) + ";" +
            (i == 4 ? std::string("-9999") : std::to_string(500 + i * 7 % 11)) + ";" +
            std::to_string(10 + i * 5 % 7) + "\n";
  }
  dir.write("postos.csv", text);
  const RunResult run = run_command(dir, {"--csv", "--permutations", "0", "postos.csv"});
  EXPECT_NE(run.exit_status, 0);
  const std::vector<std::string> rows = lines_of(run.out);
  ASSERT_EQ(rows.size(), 3u) << run.out;
  const std::vector<std::string> p = fields_of(rows[1]), q = fields_of(rows[2]);
  EXPECT_EQ(p[kStation], "P");
  EXPECT_EQ(p[18], "87");
  EXPECT_NE(p[19].find("line 6 (1965)"), std::string::npos) << p[19];
  EXPECT_NE(p[19].find("--missing -9999"), std::string::npos) << p[19];
  EXPECT_NE(p[19].find("--not-missing -9999"), std::string::npos) << p[19];
  EXPECT_EQ(q[kStation], "Q");
  EXPECT_EQ(q[18], "0");
  const RunResult left_out =
      run_command(dir, {"--csv", "--permutations", "0", "--missing", "-9999", "postos.csv"});
  EXPECT_EQ(left_out.exit_status, 0) << left_out.err;
  const std::vector<std::string> again = lines_of(left_out.out);
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(fields_of(again[1])[2], "11");  // n: the marker's year left out
  EXPECT_EQ(fields_of(again[2])[2], "12");
}
