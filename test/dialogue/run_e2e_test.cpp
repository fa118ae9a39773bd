// SPDX-License-Identifier: MIT
// Complete runs of the real binary: replies on standard input, real files in
// a temporary directory, every byte of the dialogue and of the results file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/dialogue.h"
#include "support/run_binary.h"

namespace {

const std::string kBanner =
    "           **********************************************\r\n"
    "           *                                            *\r\n"
    "           *          TESTES DE ALEATORIEDADE           *\r\n"
    "           *                                            *\r\n"
    "           *   1. Teste de Autocorrelacao               *\r\n"
    "           *   2. Teste de Tendencia                    *\r\n"
    "           *   3. Teste de Homogeneidade da Media       *\r\n"
    "           *   4. Teste de Homogeneidade da Variancia   *\r\n"
    "           *                                            *\r\n"
    "           *hydrorand 1.0                       (c) 2026*\r\n"
    "           *                                            *\r\n"
    "           **********************************************\r\n"
    "\r\n\r\n\r\n";

const std::string kTitles =
    "\r\n\r\n"
    "            T. Autocorrel.    T. Tendencia    T. Homog. Media   T. Homog. Variancia\r\n"
    "\r\n"
    "         N    Estat.   Alfap   Estat.   Alfap     Estat.   Alfap     Estat.   Alfap\r\n"
    "\r\n\r\n";

const std::string kLegend =
    "\r\n\r\n"
    " Legenda:\r\n"
    "         N = E necessario usar a estatistica exacta do teste ==> valor ALFAP=2 e um valor\r\n"
    "             fornecido, impossivel, a nao considerar\r\n"
    "         Y = Foi usada a fd assintotica ==> valor de ALFAP a considerar\r\n";

// The worked series of twelve annual values.
const std::string kWorkedSeries =
    "Precipitacao anual\n"
    "1971 612\n1972 845\n1973 530\n1974 702\n1975 918\n1976 655\n"
    "1977 580\n1978 770\n1979 845\n1980 690\n1981 1020\n1982 735\n";
const std::string kWorkedRow =
    "        12  -0.627 (Y) 0.531  1.100 (Y) 0.271   -0.642 (Y) 0.521  335.000 (N) 2.000";

std::string results_file(const std::string& typed_name, const std::string& row) {
  std::string header = " Resultados para a serie do ficheiro: " + typed_name;
  header.resize(58, ' ');
  return kBanner + header + "\r\n" + kTitles + row + "\r\n" + kLegend;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "the file does not end with a complete line";
  return lines;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// A series of n distinct values that rise and fall.
std::string series_of(int n, int first_year = 1900) {
  std::string text = "Serie\n";
  for (int i = 0; i < n; ++i) {
    text += std::to_string(first_year + i) + " " + std::to_string((i * 37) % 101 + i) + ".5\n";
  }
  return text;
}

TEST(CompleteRun, DialogueAndResultsFileAreByteExact) {
  TempDir dir;
  dir.write("serie.txt", kWorkedSeries);
  const RunResult result = run_dialogue(dir, "serie.txt\nresultado.txt\nN\n");
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");

  // Redirected replies are not echoed: each prompt runs straight into the next bell line.
  EXPECT_EQ(result.out, kBell + kBell + kBanner + kBell + kSeriesPrompt + kBell + kResultsPrompt +
                            kBell + kQuestion);

  const std::string file = dir.read("resultado.txt");
  EXPECT_EQ(file, results_file("serie.txt", kWorkedRow));
  EXPECT_EQ(file.size(), 1272u);
  const std::vector<std::string> lines = split_lines(file);
  ASSERT_EQ(lines.size(), 30u);
  for (int empty : {13, 14, 15, 17, 18, 20, 22, 23, 25, 26}) {
    EXPECT_EQ(lines[empty - 1], "") << "line " << empty;
  }
  // Columns of the result row, as programs that cut it see them.
  const std::string& row = lines[23];
  ASSERT_EQ(row.size(), 83u);
  const auto cols = [&row](int first, int last) { return row.substr(first - 1, last - first + 1); };
  EXPECT_EQ(cols(9, 10), "12");
  EXPECT_EQ(cols(12, 18), " -0.627");
  EXPECT_EQ(cols(20, 22), "(Y)");
  EXPECT_EQ(cols(24, 28), "0.531");
  EXPECT_EQ(cols(30, 35), " 1.100");
  EXPECT_EQ(cols(37, 39), "(Y)");
  EXPECT_EQ(cols(41, 45), "0.271");
  EXPECT_EQ(cols(47, 54), "  -0.642");
  EXPECT_EQ(cols(56, 58), "(Y)");
  EXPECT_EQ(cols(60, 64), "0.521");
  EXPECT_EQ(cols(66, 73), " 335.000");
  EXPECT_EQ(cols(75, 77), "(N)");
  EXPECT_EQ(cols(79, 83), "2.000");
}

TEST(CompleteRun, TitleOnlyAndLongSeries) {
  TempDir dir;
  dir.write("vazia.txt", "so o titulo\n");
  ASSERT_EQ(run_dialogue(dir, "vazia.txt\nr0.txt\nn\n").exit_status, 0);
  EXPECT_EQ(split_lines(dir.read("r0.txt"))[23],
            "         0   0.000 (N) 2.000  0.000 (N) 2.000    0.000 (N) 2.000    0.000 (N) 2.000");

  // More than 80 records: every one is read, and N of 100 or more shows as asterisks.
  dir.write("longa.txt", series_of(150));
  ASSERT_EQ(run_dialogue(dir, "longa.txt\nr150.txt\nN\n").exit_status, 0);
  const std::string file = dir.read("r150.txt");
  EXPECT_EQ(file.size(), 1272u);
  EXPECT_EQ(split_lines(file)[23].substr(8, 2), "**");
}

TEST(SubSeriesQuestion, RepeatsUntilSOrN) {
  struct Case {
    std::string replies;
    std::size_t questions;
    std::size_t end_prompts;
  };
  const std::vector<Case> cases = {
      {"N\n", 1, 0},        {"nao\n", 1, 0},     {"\n x\nNo\n", 3, 0},     {" N\nn\n", 2, 0},
      {"Sim\n3\n", 1, 1},   {"?\ns\n3\n", 2, 1}, {"S\n99\n-1\n3\n", 1, 3}, {"S\n\n\n  3  \n", 1, 1},
      {"S\n3 abc\n", 1, 1}, {"S\n3.9\n", 1, 1},
  };
  TempDir dir;
  dir.write("s.txt", kWorkedSeries);
  ASSERT_EQ(run_dialogue(dir, "s.txt\nhalf.txt\nN\n").exit_status, 0);
  ASSERT_EQ(run_dialogue(dir, "s.txt\nthree.txt\nS\n3\n").exit_status, 0);
  const std::string half = dir.read("half.txt");
  const std::string three = dir.read("three.txt");
  ASSERT_NE(half, three);

  int index = 0;
  for (const Case& c : cases) {
    std::string name = "r";
    name += std::to_string(index++);
    name += ".txt";
    const RunResult result = run_dialogue(dir, "s.txt\n" + name + "\n" + c.replies);
    ASSERT_EQ(result.exit_status, 0) << c.replies << result.err;
    EXPECT_EQ(count(result.out, kQuestion), c.questions) << c.replies;
    EXPECT_EQ(count(result.out, kEndPrompt), c.end_prompts) << c.replies;
    // Every question and prompt comes right after its own bell line.
    EXPECT_EQ(count(result.out, kBell + kQuestion), c.questions) << c.replies;
    EXPECT_EQ(count(result.out, kBell + kEndPrompt), c.end_prompts) << c.replies;
    EXPECT_EQ(dir.read(name), c.end_prompts > 0 ? three : half) << c.replies;
  }
}

TEST(SubSeriesQuestion, HalfTruncatesAndBothEndsAreValid) {
  TempDir dir;
  dir.write("s.txt", series_of(25));
  ASSERT_EQ(run_dialogue(dir, "s.txt\nn.txt\nN\n").exit_status, 0);
  ASSERT_EQ(run_dialogue(dir, "s.txt\ns12.txt\nS\n12\n").exit_status, 0);
  ASSERT_EQ(run_dialogue(dir, "s.txt\ns13.txt\nS\n13\n").exit_status, 0);
  EXPECT_EQ(dir.read("n.txt"), dir.read("s12.txt"));
  EXPECT_NE(dir.read("n.txt"), dir.read("s13.txt"));

  // 0 and N leave one sub-series empty; a null reply keeps the previous
  // content: 0 the first time, then the rejected value, which is asked again.
  for (const char* replies : {"S\n0\n", "S\n25\n", "S\n,\n", "S\n/\n", "S\n40\n,\n7\n"}) {
    const RunResult result = run_dialogue(dir, std::string("s.txt\nx.txt\n") + replies);
    EXPECT_EQ(result.exit_status, 0) << replies << result.err;
    EXPECT_EQ(dir.read("x.txt").size(), 1272u) << replies;
    std::remove(dir.file("x.txt").c_str());
  }
  ASSERT_EQ(run_dialogue(dir, "s.txt\nnull.txt\nS\n,\n").exit_status, 0);
  ASSERT_EQ(run_dialogue(dir, "s.txt\nzero.txt\nS\n0\n").exit_status, 0);
  EXPECT_EQ(dir.read("null.txt"), dir.read("zero.txt"));
  const RunResult again = run_dialogue(dir, "s.txt\nagain.txt\nS\n40\n,\n7\n");
  EXPECT_EQ(count(again.out, kEndPrompt), 3u);
  ASSERT_EQ(run_dialogue(dir, "s.txt\nseven.txt\nS\n7\n").exit_status, 0);
  EXPECT_EQ(dir.read("again.txt"), dir.read("seven.txt"));
}

TEST(FileNames, TrimmedToOpenShownAsTyped) {
  TempDir dir;
  dir.write("serie.txt", kWorkedSeries);
  ASSERT_EQ(run_dialogue(dir, "  serie.txt\n  saida.txt  \nN\n").exit_status, 0);
  EXPECT_EQ(dir.read("saida.txt"), results_file("  serie.txt", kWorkedRow));

  // A 25-character name is cut to its first 20 characters before the file is looked for.
  dir.write("abcdefghijklmnopqrst", kWorkedSeries);
  ASSERT_EQ(run_dialogue(dir, "abcdefghijklmnopqrstuvwxy\nresultados_longos.txt_ignored\nN\n")
                .exit_status,
            0);
  EXPECT_TRUE(dir.exists("resultados_longos.tx"));
  EXPECT_EQ(dir.read("resultados_longos.tx"), results_file("abcdefghijklmnopqrst", kWorkedRow));
}

TEST(FileNames, YearLabelsHaveNoEffect) {
  TempDir dir;
  dir.write("a.txt", series_of(30, 1900));
  dir.write("b.txt", series_of(30, 2100));
  ASSERT_EQ(run_dialogue(dir, "a.txt\nra.txt\nN\n").exit_status, 0);
  ASSERT_EQ(run_dialogue(dir, "b.txt\nrb.txt\nN\n").exit_status, 0);
  std::string a = dir.read("ra.txt");
  std::string b = dir.read("rb.txt");
  ASSERT_EQ(a.size(), 1272u);
  const std::size_t header = a.find("a.txt");
  ASSERT_NE(header, std::string::npos);
  b[header] = 'a';
  EXPECT_EQ(a, b);
}

}  // namespace
