// SPDX-License-Identifier: MIT
// The command line end to end: the real binary with real arguments, series
// files in a temporary directory, the dialogue run beside it for the same
// series, real signals and a standard output that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "results/format.h"
#include "support/csv_rows.h"
#include "support/program.h"
#include "support/run_binary.h"
#include "support/waiting.h"

namespace {

const std::string kExamples = HYDRORAND_EXAMPLES;

float to_float(const std::string& text) {
  float value = 0.0f;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(error == std::errc{} && end == text.data() + text.size()) << text;
  return value;
}

std::string series_of(int n, int first_year = 1900) {
  std::string text = "Serie de teste\n";
  for (int i = 0; i < n; ++i) {
    text += std::to_string(first_year + i) + " " + std::to_string((i * 37) % 101 + i) + ".5\n";
  }
  return text;
}

// The results file of the dialogue and of --results-dir for the same series,
// name and split, and the CSV values against the dialogue's rounded row.
TEST(ResultsDir, SameBytesAsTheDialogue) {
  struct Case {
    const char* name;
    std::string series;  // the file's bytes
    std::string split_reply;
    std::vector<std::string> split_options;
  };
  const Case cases[] = {
      {"example", read_file(kExamples + "/precipitacao.txt"), "N\n", {}},
      {"ties", read_file(kExamples + "/precipitacao_empates.txt"), "N\n", {}},
      {"long", read_file(kExamples + "/caudal_longo.txt"), "S\n100\n", {"--n1", "100"}},
      {"first empty", read_file(kExamples + "/precipitacao.txt"), "S\n0\n", {"--n1", "0"}},
      {"second empty",
       read_file(kExamples + "/precipitacao.txt"),
       "S\n40\n",
       {"--split-year", "2000"}},
      {"three values", "T\n1990 3\n1991 1\n1992 2\n", "N\n", {}},
  };
  // Result-row columns of each test's statistic and ALFAP (from 1, inclusive).
  const int statistic_columns[4][2] = {{12, 18}, {30, 35}, {47, 54}, {66, 73}};
  const int alfap_columns[4][2] = {{24, 28}, {41, 45}, {60, 64}, {79, 83}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("serie.txt", c.series);
    const RunResult typed = run_dialogue(dir, "serie.txt\nresultado.txt\n" + c.split_reply);
    ASSERT_EQ(typed.exit_status, 0) << typed.err;
    std::filesystem::create_directory(dir.file("out"));
    std::vector<std::string> arguments = {"--csv", "--results-dir", "out"};
    arguments.insert(arguments.end(), c.split_options.begin(), c.split_options.end());
    arguments.push_back("serie.txt");
    const RunResult batch = run_command(dir, arguments);
    ASSERT_EQ(batch.exit_status, 0) << batch.err;
    const std::string expected = dir.read("resultado.txt");
    EXPECT_EQ(dir.read("out/serie.txt"), expected);

    const std::vector<std::string> rows = lines_of(batch.out);
    ASSERT_EQ(rows.size(), 2u);
    const std::vector<std::string> f = fields_of(rows[1]);
    ASSERT_EQ(f.size(), 58u);
    std::size_t at = 0;
    for (int line = 1; line < 24; ++line) at = expected.find("\r\n", at) + 2;
    const std::string row = expected.substr(at, expected.find("\r\n", at) - at);
    ASSERT_EQ(row.size(), 83u);
    for (int t = 0; t < 4; ++t) {
      const auto [first, last] = statistic_columns[t];
      const int width = last - first + 1;
      EXPECT_EQ(format_fixed(to_float(f[6 + 3 * t]), width, 3), row.substr(first - 1, width)) << t;
      const bool asymptotic = f[7 + 3 * t] == "1";
      EXPECT_EQ(row.substr(first - 1 + width + 1, 3), asymptotic ? "(Y)" : "(N)");
      const auto [afirst, alast] = alfap_columns[t];
      const int awidth = alast - afirst + 1;
      EXPECT_EQ(asymptotic ? format_fixed(to_float(f[8 + 3 * t]), awidth, 3) : "2.000",
                row.substr(afirst - 1, awidth));
      if (!asymptotic) {
        EXPECT_EQ(f[8 + 3 * t], "");
      }
    }
  }
}

TEST(ResultsDir, FailingSeriesHasTheDialoguesStatusAndNoFile) {
  TempDir dir;
  dir.write("serie.txt", "T\n1961 836.5\n1962 abc\n");
  const RunResult typed = run_dialogue(dir, "serie.txt\nresultado.txt\nN\n");
  std::filesystem::create_directory(dir.file("out"));
  const RunResult batch = run_command(dir, {"--csv", "--results-dir", "out", "serie.txt"});
  EXPECT_EQ(typed.exit_status, 59);
  EXPECT_EQ(batch.exit_status, 59);
  EXPECT_EQ(batch.err, "hydrorand: serie.txt: line 3: list-directed I/O syntax error (59)\n");
  EXPECT_FALSE(dir.exists("out/serie.txt"));
}

// An existing file refuses the batch before any series is analysed, unless
// --replace lets it be replaced.
TEST(ResultsDir, AnExistingFileIsOverwrittenOnlyWithReplace) {
  TempDir dir;
  dir.write("serie.txt", series_of(12));
  std::filesystem::create_directory(dir.file("out"));
  dir.write("out/serie.txt", "keep");
  const RunResult batch = run_command(dir, {"--csv", "--results-dir", "out", "serie.txt"});
  EXPECT_EQ(batch.exit_status, 10);
  EXPECT_EQ(batch.err,
            "hydrorand: out/serie.txt: cannot overwrite existing file (--replace replaces it) "
            "(10)\n");
  EXPECT_EQ(batch.out, "");
  EXPECT_EQ(dir.read("out/serie.txt"), "keep");
  const RunResult replaced =
      run_command(dir, {"--csv", "--replace", "--results-dir", "out", "serie.txt"});
  EXPECT_EQ(replaced.exit_status, 0) << replaced.err;
  EXPECT_EQ(dir.read("out/serie.txt").size(), 1272u);
}

TEST(ResultsDir, AMissingFolderIsReportedOnceBeforeAnySeries) {
  TempDir dir;
  dir.write("serie.txt", series_of(12));
  const RunResult batch =
      run_command(dir, {"--csv", "--results-dir", "nada", "serie.txt", "serie.txt"});
  EXPECT_EQ(batch.exit_status, 29);
  EXPECT_EQ(batch.out, "");
  EXPECT_EQ(batch.err,
            "hydrorand: results directory nada: file not found (No such file or directory) (29)\n");
  EXPECT_EQ(run_command(dir, {"--results-dir", "serie.txt", "serie.txt"}).exit_status, 29);
}

// A long path the dialogue could not take: its header shows the file's name.
TEST(ResultsDir, LongPathShowsTheFileName) {
  TempDir dir;
  const std::string folder = "estacoes_da_bacia_hidrografica";
  std::filesystem::create_directory(dir.file(folder));
  dir.write(folder + "/serie.txt", series_of(12));
  dir.write("serie.txt", series_of(12));
  ASSERT_EQ(run_dialogue(dir, "serie.txt\nresultado.txt\nN\n").exit_status, 0);
  std::filesystem::create_directory(dir.file("out"));
  const RunResult batch = run_command(dir, {"--results-dir", "out", folder + "/serie.txt"});
  ASSERT_EQ(batch.exit_status, 0) << batch.err;
  EXPECT_EQ(dir.read("out/serie.txt"), dir.read("resultado.txt"));
}

// The misreads of the free-form rules: refused or warned on the command line
// with the right line, while the dialogue reads them as it always has.
TEST(CheckedReading, MisreadsRefusedWhileTheDialogueIsUnchanged) {
  struct Case {
    const char* name;
    std::string text;
    int dialogue_status;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"decimal comma", "Chuva\n1961   836,5\n1962   774,1\n1963   801,0\n", 0, 84,
       "line 2: decimal comma in the value of year 1961, read as 836: \"1961   836,5\""},
      {"empty last cell", "Chuva\n1969,712.0\n1970,\n1971,790.5\n1972,801.0\n", 0, 82,
       "line 3: value of year 1970 missing (an empty last field; the next line's first item "
       "would be read as the value): \"1970,\""},
      {"truth-word footer", "Chuva\n1961 836.5\n1962 774.1\n1963 801.0\n\nTotal,32000.0\n", 0, 80,
       "line 6: years not strictly increasing (-1 after 1963): \"Total,32000.0\"; likely "
       "cause: a word (a heading or a footer?)"},
      {"footer", "Chuva\n1961 836.5\n1962 774.1\n1963 801.0\nMedia,800.0\n", 59, 59,
       "line 5: list-directed I/O syntax error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("serie.txt", c.text);
    const RunResult typed = run_dialogue(dir, "serie.txt\nresultado.txt\nN\n");
    EXPECT_EQ(typed.exit_status, c.dialogue_status);
    const RunResult batch = run_command(dir, {"--csv", "serie.txt"});
    EXPECT_EQ(batch.exit_status, c.status);
    EXPECT_EQ(batch.err,
              "hydrorand: serie.txt: " + c.message + " (" + std::to_string(c.status) + ")\n");
    const std::vector<std::string> rows = lines_of(batch.out);
    ASSERT_EQ(rows.size(), 2u);
    const std::vector<std::string> f = fields_of(rows[1]);
    ASSERT_EQ(f.size(), 58u);
    EXPECT_EQ(f[18], std::to_string(c.status));
    EXPECT_EQ(f[19], c.message);
  }
}

// Water-year labels in the program's own format: the dialogue reads as it
// always has, the command line reads them as a table reads them.
TEST(CheckedReading, WaterYearLabelsReadAsATableWhileTheDialogueIsUnchanged) {
  TempDir dir;
  dir.write("serie.txt", "Chuva\n1961/62 836.5\n1962/63 774.1\n1963/64 801.0\n1964/65 790\n");
  const RunResult typed = run_dialogue(dir, "serie.txt\nresultado.txt\nN\n");
  EXPECT_EQ(typed.exit_status, 0);
  const RunResult batch = run_command(dir, {"--csv", "--permutations", "0", "serie.txt"});
  EXPECT_EQ(batch.exit_status, 0) << batch.err;
  const std::vector<std::string> rows = lines_of(batch.out);
  ASSERT_EQ(rows.size(), 2u);
  const std::vector<std::string> f = fields_of(rows[1]);
  EXPECT_EQ(f[2], "4");
  EXPECT_EQ(f[4], "1961");
  EXPECT_EQ(f[5], "1964");
  EXPECT_EQ(f[18], "0");
}

TEST(CheckedReading, NoTitleLineIsAWarningInTheRowAndOnStandardError) {
  TempDir dir;
  dir.write("serie.txt", "1960 700\n1961 710\n1962 690\n1963 705\n");
  const RunResult batch = run_command(dir, {"--csv", "serie.txt"});
  EXPECT_EQ(batch.exit_status, 0);
  const std::string warning =
      "the title line reads as a record (year 1960, value 700); the first line is always taken "
      "as the title";
  // Three values are too few for three of the further methods, which say so after it.
  EXPECT_EQ(batch.err,
            "hydrorand: serie.txt: warning: " + warning +
                "\n"
                "hydrorand: serie.txt: warning: no trend-free pre-whitened trend test: fewer than "
                "4 values\n"
                "hydrorand: serie.txt: warning: no interval of the Theil-Sen slope: too few pairs "
                "for its 95 % ranks\n"
                "hydrorand: serie.txt: warning: no trend test allowing for an AR(1) correlation: "
                "fewer than 6 values\n");
  // The row's cell holds every warning of standard error, in its order.
  EXPECT_EQ(fields_of(lines_of(batch.out)[1])[20],
            warning +
                "; no trend-free pre-whitened trend test: fewer than 4 values; no interval of the "
                "Theil-Sen slope: too few pairs for its 95 % ranks; no trend test allowing for an "
                "AR(1) correlation: fewer than 6 values");
  // So does the page's row, which counts the series among those with warnings.
  ASSERT_EQ(run_command(dir, {"--lang", "en", "--plot", "p", "serie.txt"}).exit_status, 0);
  const std::string page = dir.read("p/index.html");
  EXPECT_NE(page.find("with warnings: 1"), std::string::npos);
  EXPECT_NE(page.find("no trend test allowing for an AR(1) correlation: fewer than 6 values"),
            std::string::npos);
}

// Forty series with failures in the middle: the same table whatever -j is.
TEST(Batch, OrderAndContentIndependentOfJobs) {
  TempDir dir;
  std::vector<std::string> arguments = {"--csv"};
  for (int i = 0; i < 40; ++i) {
    const std::string name = "s" + std::to_string(i) + ".txt";
    if (i == 17) {
      dir.write(name, "T\n1961 1\n1961 2\n");
    } else if (i == 25) {
      dir.write(name, "T\n1961 x\n");
    } else if (i != 30) {
      dir.write(name, series_of(5 + i * 7, 1800 + i));
    }
    arguments.push_back(name);
  }
  const RunResult one = run_command(dir, [&] {
    auto a = arguments;
    a.insert(a.begin() + 1, {"-j", "1"});
    return a;
  }());
  ASSERT_EQ(lines_of(one.out).size(), 41u);
  EXPECT_EQ(one.exit_status, 80);  // the first failure in argument order
  for (const char* jobs : {"2", "3", "16"}) {
    auto a = arguments;
    a.insert(a.begin() + 1, {"--jobs", jobs});
    const RunResult many = run_command(dir, a);
    EXPECT_EQ(many.out, one.out) << jobs;
    EXPECT_EQ(many.err, one.err) << jobs;
    EXPECT_EQ(many.exit_status, 80);
  }
  const std::vector<std::string> rows = lines_of(one.out);
  for (int i = 0; i < 40; ++i) {
    const std::vector<std::string> f = fields_of(rows[static_cast<std::size_t>(i) + 1]);
    EXPECT_EQ(f[0], "s" + std::to_string(i) + ".txt");
    EXPECT_EQ(f[18], i == 17 ? "80" : i == 25 ? "59" : i == 30 ? "29" : "0") << i;
  }
  EXPECT_EQ(one.err,
            "hydrorand: s0.txt: warning: no trend test allowing for an AR(1) correlation: fewer "
            "than 6 values\n"
            "hydrorand: s17.txt: line 3: years not strictly increasing (1961 after 1961): "
            "\"1961 2\" (80)\n"
            "hydrorand: s20.txt: warning: no Hamed-Rao corrected trend test: the variance "
            "correction factor is not positive\n"
            "hydrorand: s25.txt: line 2: list-directed I/O syntax error (59)\n"
            "hydrorand: s30.txt: file not found (29)\n");
}

// A batch of more series than the workers' window holds (128 x jobs and
// more: the chunks then come back out of order) is written in argument
// order, byte for byte as with one job, with its files.
TEST(Batch, ALargeBatchIsTheSameBytesWithOneJobOrMore) {
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 600; ++i) {
    names.push_back("s" + std::to_string(i) + ".txt");
    dir.write(names.back(), series_of(8 + (i * 13) % 40, 1800 + i % 50));
  }
  const auto run = [&](const char* jobs) {
    const std::string r = std::string("r") + jobs;
    std::filesystem::create_directory(dir.file(r));
    std::vector<std::string> arguments = {"--csv", "--permutations", "0", "-j",
                                          jobs,    "--results-dir",  r};
    arguments.insert(arguments.end(), names.begin(), names.end());
    return run_command(dir, arguments);
  };
  const RunResult one = run("1");
  ASSERT_EQ(one.exit_status, 0) << one.err;
  const std::vector<std::string> rows = lines_of(one.out);
  ASSERT_EQ(rows.size(), names.size() + 1);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(fields_of(rows[i + 1])[0], names[i]);
  for (const char* jobs : {"2", "3"}) {
    const RunResult many = run(jobs);
    EXPECT_EQ(many.exit_status, 0) << jobs;
    EXPECT_TRUE(many.out == one.out) << jobs << ": the rows differ";
    EXPECT_EQ(many.err, one.err) << jobs;
    for (const std::string& name : {names.front(), names[300], names.back()}) {
      EXPECT_EQ(dir.read(std::string("r") + jobs + "/" + name), dir.read("r1/" + name)) << name;
    }
  }
}

TEST(Batch, StandardInputAndTheReport) {
  TempDir dir;
  const RunResult batch = run_command(dir, {"-"}, read_file(kExamples + "/precipitacao.txt"));
  EXPECT_EQ(batch.exit_status, 0) << batch.err;
  EXPECT_EQ(batch.out.rfind("Serie: -\n  Titulo: Precipitacao anual (mm)", 0), 0u) << batch.out;
  EXPECT_NE(batch.out.find("  N = 40, anos 1961 a 2000\n"), std::string::npos);
  EXPECT_NE(batch.out.find("(N1 = 20, N2 = 20)"), std::string::npos);
}

TEST(Batch, HelpVersionAndUsageErrors) {
  TempDir dir;
  const RunResult help = run_command(dir, {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.out.rfind("Usage: hydrorand [OPTIONS] SERIES...\n", 0), 0u);
  EXPECT_EQ(help.err, "");
  const RunResult version = run_command(dir, {"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out.rfind("hydrorand 1.0\nCopyright (c) 2026-2027 the hydrorand developers\n"
                              "License MIT",
                              0),
            0u);
  const RunResult unknown = run_command(dir, {"--nope", "x.txt"});
  EXPECT_EQ(unknown.exit_status, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err,
            "hydrorand: unrecognized option '--nope'\nTry 'hydrorand --help' for more "
            "information.\n");
  EXPECT_EQ(run_command(dir, {"--n1"}).exit_status, 2);
  EXPECT_EQ(run_command(dir, {"-h"}).out, help.out);
}

// A malformed option is named as it was typed, wherever it stands.
TEST(Batch, MalformedOptionsNamedAsTyped) {
  struct Case {
    std::vector<std::string> arguments;
    std::string first_line;
  };
  const Case cases[] = {
      {{"--help=x"}, "hydrorand: option '--help' takes no value: '--help=x'"},
      {{"x.txt", "--csv=1"}, "hydrorand: option '--csv' takes no value: '--csv=1'"},
      {{"--bogus=3", "x.txt"}, "hydrorand: unrecognized option '--bogus=3'"},
      {{"--csv", "-x", "x.txt"}, "hydrorand: unrecognized option '-x'"},
      {{"--lang", "fr", "x.txt"}, "hydrorand: invalid value for --lang: 'fr' (pt or en)"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const RunResult r = run_command(dir, c.arguments);
    EXPECT_EQ(r.exit_status, 2) << c.first_line;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.first_line + "\nTry 'hydrorand --help' for more information.\n");
  }
}

// The report's failure and warning texts are in the report's language; the
// lines on standard error stay in English.
TEST(Batch, ReportTextsInEitherLanguage) {
  TempDir dir;
  dir.write("serie.txt", "Caudal\n1961 10\n1962 -9999\n1965 12\n");
  dir.write("virgula.txt", "Caudal\n1961   836,5\n1962 700\n");
  const RunResult pt = run_command(dir, {"--n1", "0", "serie.txt", "virgula.txt", "nada.txt"});
  EXPECT_EQ(pt.exit_status, 84);
  for (const char* expected :
       {"  Aviso: anos em falta (o teste de tendencia usa as posicoes): 1963-1964 (2 ao todo)\n",
        "  Aviso: valores iguais a um marcador de falta de dados: ano 1962 (-9999, linha 3)\n",
        "  Aviso: uma sub-serie vazia (N1 = 0, N2 = 3): os testes de homogeneidade da media e da "
        "variancia nao se aplicam\n",
        "  Homogeneidade da media (Mann-Whitney)  nao aplicavel (sub-serie vazia)\n",
        "  Nao analisada (84): linha 2: virgula decimal no valor do ano 1961, lido como 836: "
        "\"1961   836,5\"\n",
        "  Nao analisada (29): ficheiro nao encontrado\n"}) {
    EXPECT_NE(pt.out.find(expected), std::string::npos) << expected << "\n" << pt.out;
  }
  EXPECT_NE(pt.err.find("hydrorand: serie.txt: warning: missing years"), std::string::npos);
  EXPECT_NE(pt.err.find("hydrorand: nada.txt: file not found (29)\n"), std::string::npos);

  const RunResult en =
      run_command(dir, {"--lang", "en", "--n1", "0", "serie.txt", "virgula.txt", "nada.txt"});
  EXPECT_EQ(en.err, pt.err);
  for (const char* expected :
       {"Series: serie.txt\n  Title: Caudal\n  N = 3, years 1961 to 1965\n",
        "  Warning: missing years (the trend test uses positions): 1963-1964 (2 in all)\n",
        "  Homogeneity of the mean (Mann-Whitney) not applicable (an empty sub-series)\n",
        "  Not analysed (84): line 2: decimal comma in the value of year 1961, read as 836: ",
        "  Not analysed (29): file not found\n"}) {
    EXPECT_NE(en.out.find(expected), std::string::npos) << expected << "\n" << en.out;
  }
}

TEST(Batch, WriteFailureOnStandardOutputIsReported) {
  TempDir dir;
  dir.write("serie.txt", series_of(12));
  RunOptions options;
  options.directory = dir.path();
  options.arguments = {"--csv", "serie.txt"};
  options.close_stdout = true;
  const RunResult closed = run_hydrorand(options);
  EXPECT_EQ(closed.exit_status, 38);
  EXPECT_EQ(closed.err.rfind("hydrorand: standard output: error during write (", 0), 0u)
      << closed.err;
  options.close_stdout = false;
  options.in_child = [] {
    const int full = open("/dev/full", O_WRONLY);
    if (full >= 0) dup2(full, 1);
  };
  const RunResult full = run_hydrorand(options);
  EXPECT_EQ(full.exit_status, 38);
  EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
}

// Out of memory in one series fails that series alone.
TEST(Batch, OutOfMemoryFailsOneSeries) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#else
  SKIP_FOR_WINDOWS_PROGRAM("a process has no limit of its address space");
  TempDir dir;
  dir.write("pequena.txt", series_of(20));
  std::string big = "Longa\n";
  for (int i = 0; i < 2'000'000; ++i) big += std::to_string(i) + " 1.5\n";
  dir.write("longa.txt", big);
  RunOptions options;
  options.directory = dir.path();
  options.arguments = {"--csv", "-j", "1", "pequena.txt", "longa.txt", "pequena.txt"};
  options.in_child = [] {
    const rlimit limit{64u << 20, 64u << 20};
    setrlimit(RLIMIT_AS, &limit);
  };
  const RunResult batch = run_hydrorand(options);
  EXPECT_EQ(batch.exit_status, 41) << batch.err;
  const std::vector<std::string> rows = lines_of(batch.out);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(fields_of(rows[1])[18], "0");
  EXPECT_EQ(fields_of(rows[2])[18], "41");
  EXPECT_EQ(fields_of(rows[2])[19], "insufficient virtual memory");
  EXPECT_EQ(fields_of(rows[3])[18], "0");
#endif
}

// ---- Signals -----------------------------------------------------------------

struct Spawned {
  RunResult result;
  bool signalled = false;
};

// Runs the command line with standard output a pipe (and standard input a
// pipe left open when `input_open`); once `ready(out)` holds, sends `signal`.
Spawned run_until(const TempDir& dir, const std::vector<std::string>& arguments,
                  const std::function<bool(const std::string&, pid_t)>& ready, int signal,
                  bool input_open = false) {
  int in_pipe[2];
  int out_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  const std::string err_path = dir.file("stderr.txt");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err, 2);
    for (const int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err}) close(fd);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    exec_program(arguments);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (!input_open) close(in_pipe[1]);
  Spawned spawned;
  if (ready(spawned.result.out, pid)) {
    kill(pid, signal);
    spawned.signalled = true;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    spawned.result.out.append(buffer, static_cast<std::size_t>(n));
    if (!spawned.signalled && ready(spawned.result.out, pid)) {
      kill(pid, signal);
      spawned.signalled = true;
    }
  }
  close(out_pipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (input_open) close(in_pipe[1]);
  if (WIFEXITED(status)) spawned.result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) spawned.result.term_signal = WTERMSIG(status);
  spawned.result.err = read_file(err_path);
  return spawned;
}

// Signals in the middle of a batch of 10^4 files: whole rows and whole
// results files only, and the status a shell expects.
// Of the stop signals, only SIGINT stands for a console event that Wine can
// raise (the interrupt key); SIGTERM has no console event at all.
constexpr const char* kOnlyTheInterruptKey =
    "only the interrupt key (SIGINT) can be raised under Wine";

TEST(Signals, StopABatchWithWholeRowsOnly) {
  TempDir dir;
  // A Windows command line holds at most 32767 characters.
  const int kFiles = runs_windows_program() ? 3'000 : 10'000;
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    names.push_back("s" + std::to_string(i) + ".txt");
    dir.write(names.back(), series_of(60 + i % 40, 1900));
  }
  const std::pair<int, int> signals[] = {
      {SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}, {SIGQUIT, 131}};
  for (const auto& [signal, status] : signals) {
    SCOPED_TRACE(signal);
    if (signal != SIGINT && runs_windows_program()) continue;  // kOnlyTheInterruptKey
    const std::string out = "out" + std::to_string(signal);
    std::filesystem::create_directory(dir.file(out));
    std::vector<std::string> arguments = {"--csv", "-j", "2", "--results-dir", out};
    arguments.insert(arguments.end(), names.begin(), names.end());
    const Spawned spawned = run_until(
        dir, arguments, [](const std::string& o, pid_t) { return o.size() > 0; }, signal);
    ASSERT_TRUE(spawned.signalled);
    EXPECT_EQ(spawned.result.exit_status, status) << spawned.result.err;
    const std::vector<std::string> rows = lines_of(spawned.result.out);
    EXPECT_LT(rows.size(), static_cast<std::size_t>(kFiles) + 1);
    for (std::size_t i = 1; i < rows.size(); ++i) {
      const std::vector<std::string> f = fields_of(rows[i]);
      ASSERT_EQ(f.size(), 58u) << rows[i];
      EXPECT_EQ(f[0], names[i - 1]);
      EXPECT_EQ(f[18], "0");
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.file(out))) {
      EXPECT_EQ(entry.file_size(), 1272u) << entry.path();
    }
    EXPECT_NE(spawned.result.err.find("stopped after"), std::string::npos) << spawned.result.err;
  }
}

// A read of standard input that a signal ends reports the signal.
TEST(Signals, WhileReadingStandardInput) {
  TempDir dir;
  const std::pair<int, int> signals[] = {
      {SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}, {SIGQUIT, 131}};
  for (const auto& [signal, status] : signals) {
    if (signal != SIGINT && runs_windows_program()) continue;  // kOnlyTheInterruptKey
    const Spawned spawned = run_until(
        dir, {"--csv", "-"},
        [](const std::string&, pid_t pid) {
          // Once the program waits in its read (an interrupt before its
          // handler is set ends it). A console's process is not looked into:
          // a pause longer than Wine takes to start one stands for it there.
          if (runs_windows_program()) {
            usleep(1'000'000);
          } else {
            EXPECT_TRUE(wait_for([&] { return blocked_on_a_file(pid); }));
          }
          return true;
        },
        signal, true);
    EXPECT_EQ(spawned.result.exit_status, status);
    EXPECT_EQ(spawned.result.out, "");
    EXPECT_NE(spawned.result.err.find("stopped while reading standard input"), std::string::npos)
        << spawned.result.err;
  }
}

// A series file that never ends (a device, a pipe whose writer stays) is
// given up at a signal: the batch stops with the rows before it, and none
// for it.
TEST(Signals, WhileReadingASeriesThatNeverEnds) {
  SKIP_FOR_WINDOWS_PROGRAM("there are no named pipes in the file system, nor /dev/zero");
  TempDir dir;
  dir.write("ok.txt", series_of(40, 1900));
  const std::string fifo = dir.file("fifo.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int writer = open(fifo.c_str(), O_RDWR);  // a writer that never closes
  ASSERT_GE(writer, 0);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::size_t rows;  // at most, header included
  };
  const Case cases[] = {
      {"/dev/zero, one series", {"--csv", "-j", "1", "/dev/zero"}, 1},
      {"a pipe after a good series, two jobs", {"--csv", "-j", "2", "ok.txt", "fifo.txt"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows wait in the program's buffer: the signal goes once the
    // program is deep in its read, blocked on the pipe or past a megabyte of
    // zeros.
    const Spawned spawned = run_until(
        dir, c.arguments,
        [](const std::string&, pid_t pid) {
          EXPECT_TRUE(
              wait_for([&] { return blocked_on_a_file(pid) || bytes_read(pid) > (1 << 20); }));
          return true;
        },
        SIGINT);
    ASSERT_TRUE(spawned.signalled);
    EXPECT_EQ(spawned.result.exit_status, 130) << spawned.result.err;
    const std::vector<std::string> lines = lines_of(spawned.result.out);
    // The header, and the good series' row unless a slow machine had not
    // finished it by the signal; never a row of the file that never ends.
    ASSERT_GE(lines.size(), 1u);
    ASSERT_LE(lines.size(), c.rows) << spawned.result.out;
    if (lines.size() == 2) {
      EXPECT_EQ(fields_of(lines[1])[0], "ok.txt");
    }
    EXPECT_NE(spawned.result.err.find("SIGINT: stopped after " + std::to_string(lines.size() - 1) +
                                      " of " + std::to_string(c.arguments.size() - 3) + " series"),
              std::string::npos)
        << spawned.result.err;
  }
  close(writer);
}

// ---- Progress -----------------------------------------------------------------

// A batch that would take many seconds: reads of one long series, one at a
// time. The tests stop it with SIGINT once they have seen what they wait for.
std::vector<std::string> long_batch(const TempDir& dir) {
  std::string text = "Longa\n";
  for (int i = 0; i < 200'000; ++i)
    text += std::to_string(i) + " " + std::to_string(i % 977) + "\n";
  dir.write("longa.txt", text);
  std::vector<std::string> arguments = {"--csv", "-j", "1"};
  for (int i = 0; i < 400; ++i) arguments.push_back("longa.txt");
  return arguments;
}

TEST(Progress, ShownOnATerminalOnly) {
  SKIP_FOR_WINDOWS_PROGRAM("a console is no pseudo-terminal");
  TempDir dir;
  const std::vector<std::string> arguments = long_batch(dir);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int out = open("/dev/null", O_WRONLY);
    dup2(out, 1);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    exec_program(arguments);
  }
  std::string screen;
  bool signalled = false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once the program has ended
    screen.append(buffer, static_cast<std::size_t>(n));
    if (!signalled && screen.find(" s left") != std::string::npos) {
      kill(pid, SIGINT);
      signalled = true;
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(signalled) << screen;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130);
  EXPECT_NE(screen.find("/400 series, "), std::string::npos) << screen;
  // The line is cleared before the closing message.
  EXPECT_NE(screen.find("\r\033[Khydrorand: SIGINT: stopped after "), std::string::npos) << screen;

  // On a pipe, no line even once the work has gone on past the second after
  // which a terminal shows one. Each series of this batch warns of its missing
  // year as it is done, before the progress is updated: a warning that comes
  // after that second, and one more after it, mean that an update past the
  // second has run.
  std::string gap = "Lacuna\n";
  for (int i = 0; i < 200'000; ++i) {
    if (i != 5) gap += std::to_string(i) + " " + std::to_string(i % 977) + "\n";
  }
  dir.write("lacuna.txt", gap);
  std::vector<std::string> piped_arguments = {"--csv", "-j", "1"};
  piped_arguments.insert(piped_arguments.end(), 400, "lacuna.txt");
  const pid_t piped = fork();
  ASSERT_GE(piped, 0);
  if (piped == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    const int out = open("/dev/null", O_WRONLY);
    const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    exec_program(piped_arguments);
  }
  const auto warnings = [&] {
    const std::string err = dir.read("stderr.txt");
    return static_cast<std::size_t>(std::count(err.begin(), err.end(), '\n'));
  };
  // The program's clock starts before its first warning. Only a fault
  // reaches the bounds: the batch would take minutes.
  wait_for([&] { return warnings() > 0; });
  const auto first = std::chrono::steady_clock::now();
  wait_for([&] { return std::chrono::steady_clock::now() - first > std::chrono::seconds(1); });
  const std::size_t before = warnings();
  wait_for([&] { return warnings() >= before + 2; });
  const bool went_on = warnings() >= before + 2;
  kill(piped, SIGINT);
  int piped_status = 0;
  waitpid(piped, &piped_status, 0);
  ASSERT_TRUE(went_on) << "no warnings after " << before << ": " << dir.read("stderr.txt");
  EXPECT_TRUE(WIFEXITED(piped_status) && WEXITSTATUS(piped_status) == 130);
  const std::string err = dir.read("stderr.txt");
  EXPECT_EQ(err.find(" series, "), std::string::npos) << err;
  EXPECT_NE(err.find("hydrorand: SIGINT: stopped after "), std::string::npos) << err;
}

}  // namespace

// --lang en: the report, the pictures and the page in English, warnings and
// failures included; by default all three in Portuguese.
TEST(Batch, LanguageOfTheThreeOutputs) {
  TempDir dir;
  dir.write("serie.txt", read_file(kExamples + "/precipitacao.txt") + "2003 -999\n");
  struct Case {
    std::vector<std::string> language;
    std::vector<std::string> report, picture, page, absent;
  };
  const Case cases[] = {
      {{"--lang", "en"},
       {"Series: serie.txt\n", "  Title: ", "normal approximation: yes", "  Theil-Sen slope: ",
        "  Warning: missing years (the trend test uses positions): 2001-2002 (2 in all)\n",
        "  Not analysed (29): file not found\n"},
       {">year</text>", ">value (mm)</text>", ">Test</text>", ">exact p</text>",
        ">Warning: values equal to a missing-data marker: year 2003 (-999, line 42)</text>"},
       {"<html lang=\"en\">", ">File</th>", "not analysed (29)", ">Warnings</h2>",
        "<li>missing years (the trend test uses positions): 2001-2002 (2 in all)</li>",
        ">file not found</td>", "with warnings: 1"},
       {"Serie:", "Aviso", "Ficheiro", "analisada", "ano", "valor", "exato"}},
      {{},
       {"Serie: serie.txt\n", "  Titulo: ", "aproximacao normal: sim", "  Declive de Theil-Sen: ",
        "  Aviso: anos em falta (o teste de tendencia usa as posicoes): 2001-2002 (2 ao todo)\n",
        "  Nao analisada (29): ficheiro nao encontrado\n"},
       {">ano</text>", ">valor (mm)</text>", ">Teste</text>", ">p exato</text>",
        ">Aviso: valores iguais a um marcador de falta de dados: ano 2003 (-999, linha 42)</text>"},
       {"<html lang=\"pt\">", ">Ficheiro</th>", "nao analisada (29)", ">Avisos</h2>",
        "<li>anos em falta (o teste de tendencia usa as posicoes): 2001-2002 (2 ao todo)</li>",
        ">ficheiro nao encontrado</td>", "com avisos: 1"},
       {"Series:", "Warning", "File", "analysed", ">year<", "value", "exact p", "missing"}},
  };
  for (const Case& c : cases) {
    const std::string out = c.language.empty() ? "pt" : "en";
    std::vector<std::string> arguments = c.language;
    for (const char* more : {"--plot", out.c_str(), "serie.txt", "nada.txt"}) {
      arguments.emplace_back(more);
    }
    const RunResult run = run_command(dir, arguments);
    EXPECT_EQ(run.exit_status, 29) << run.err;
    const std::string picture = dir.read(out + "/serie.txt.svg");
    const std::string page = dir.read(out + "/index.html");
    const auto expect_in = [&](const std::string& text, const std::vector<std::string>& wanted,
                               const char* what) {
      for (const std::string& w : wanted) {
        EXPECT_NE(text.find(w), std::string::npos) << out << " " << what << ": " << w;
      }
    };
    expect_in(run.out, c.report, "report");
    expect_in(picture, c.picture, "picture");
    expect_in(page, c.page, "page");
    for (const std::string& word : c.absent) {
      EXPECT_EQ(run.out.find(word), std::string::npos) << out << " report: " << word;
      EXPECT_EQ(picture.find(">" + word), std::string::npos) << out << " picture: " << word;
    }
  }
}
