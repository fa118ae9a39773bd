// SPDX-License-Identifier: MIT
// The command line's checked reading: the line each record starts on, the
// checks that refuse a misread series and the warnings, on small files that
// show each fault.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/checks.h"
#include "analysis/exit_status.h"
#include "batch/options.h"
#include "batch/worker.h"
#include "reading/reader.h"
#include "stats/checked_math.h"
#include "support/run_binary.h"

namespace {

// The line of each record as the reader tells it.
std::vector<std::int64_t> record_lines(const std::string& text) {
  InputSource source = InputSource::from_bytes(text, 1, "serie.txt");
  std::vector<std::int64_t> lines;
  read_title_line(source);
  read_series_records(source, 0.0f,
                      [&](float, float&, std::int64_t line) { lines.push_back(line); });
  return lines;
}

TEST(RecordLine, IsTheLineOfEachRecordsFirstItem) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::int64_t> lines;
  };
  const Case cases[] = {
      {"one record a line", "T\n1961 1\n1962 2\n", {2, 3}},
      {"blank lines skipped", "T\n\n1961 1\n   \n\n1962 2\n", {3, 6}},
      {"year and value on separate lines", "T\n1961\n1\n1962\n\n2\n1963 3\n", {2, 4, 7}},
      {"carriage returns", "T\r\n1961 1\r\n\r\n1962 2\r\n", {2, 4}},
      {"no line feed at the end", "T\n1961 1\n1962 2", {2, 3}},
      {"repeat count", "T\n2*1961\n1962 2\n", {2, 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(record_lines(c.text), c.lines) << c.name;
}

TEST(RecordLine, ZeroBeforeAnyItemAndOneForTheTitle) {
  InputSource source = InputSource::from_bytes("Titulo\n1961 1\n", 1, "serie.txt");
  EXPECT_EQ(source.record_line(), 0);
  ASSERT_EQ(read_free(source, {}), ReadStatus::complete);
  EXPECT_EQ(source.record_line(), 1);
}

SeriesResult analyse_text(const std::string& text, Options options = {}) {
  return analyse_series("-", options, StandardInputText{text, 0});
}

// The misreads of the free-form rules that would give a plausible result:
// each is refused with its number and the line where it stands.
TEST(Checks, RefuseMisreadsNamingTheLine) {
  using namespace exit_status;
  struct Case {
    const char* name;
    std::string text;
    int status;
    std::int64_t line;
    std::string in_message;
  };
  const Case cases[] = {
      {"decimal comma", "T\n1960 800.0\n1961   836,5\n1962 774.1\n", kDecimalComma, 3,
       "\"1961   836,5\""},
      {"empty last field", "T\n1969,700\n1970,\n1971,800.0\n1972,810\n", kValueMissing, 3,
       "empty last field"},
      {"empty field", "T\n1989,700\n1990,,\n1991,800.0\n", kValueMissing, 3, "year 1990"},
      {"truth-word footer", "T\n1961 836.5\n1962 774.1\nTotal,32000.0\n", kYearsNotIncreasing, 4,
       "a word"},
      {"years out of order", "T\n1961 1\n1963 2\n1962 3\n", kYearsNotIncreasing, 4,
       "1962 after 1963"},
      {"repeated year", "T\n1961 1\n\n1961 2\n", kYearsNotIncreasing, 4, "1961 after 1961"},
      {"year not whole", "T\n1961 1\n1962.5 2\n", kYearNotWhole, 3, "1962.5"},
      {"a date as the year", "T\n19610101 1\n19610102 2\n", kYearNotWhole, 2,
       "is outside the years' range -16777216..16777216"},
      {"a year before the range", "T\n-16777218 1\n-9999 2\n", kYearNotWhole, 2,
       "year -16777218 is outside the years' range -16777216..16777216"},
      {"a long line quoted by its excerpt", "T\n1961 1\n1962.5 2" + std::string(200, ' ') + "x\n",
       kYearNotWhole, 3, "\"1962.5 2" + std::string(72, ' ') + "...\" (209 bytes)"},
      {"empty first field", "T\n,800\n1962 2\n1963 3\n", kValueMissing, 2,
       "year missing (an empty first field, read as 0)"},
      {"no values", "T\n\n", kNoValues, 0,
       "no values: the file holds no record after its title line"},
      {"carriage return inside the line", "T\n1961 1\n\rTotal 2\n", kYearsNotIncreasing, 3,
       "\"\\x0dTotal 2\""},
      {"word footer that is no number", "T\n1961 836.5\nMedia,800.0\n", 59, 3,
       "list-directed I/O syntax error"},
      {"empty file", "", 24, 0, "end-of-file during read"},
      {"out of range", "T\n1961 4E38\n", 64, 2, "input conversion error"},
      {"value on the next line", "T\n1961 836.5\n1962 774.1\n1963\n1964 691.7\n", kValueMissing, 4,
       "value of year 1963 missing on its line (the next line's first item, 1964, would be read as "
       "the value): \"1963\""},
      {"year and value on separate lines", "T\n1961\n1\n1962 2\n", kValueMissing, 2,
       "missing on its line"},
      {"last year without a value", "T\n1961 1\n1962 2\n2001\n\n", kValueMissing, 4,
       "a last record without a value (it would be dropped): \"2001\""},
      {"a year alone", "T\n  2001\n", kValueMissing, 2, "a last record without a value"},
  };
  for (const Case& c : cases) {
    const SeriesResult r = analyse_text(c.text);
    EXPECT_FALSE(r.analysed) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.line, c.line) << c.name;
    EXPECT_NE(r.message.en.find(c.in_message), std::string::npos) << c.name << ": " << r.message.en;
    if (c.line > 0) {
      EXPECT_EQ(r.message.en.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << r.message.en;
    }
  }
}

// A file too long to be held whole is read twice: the lines still match.
TEST(Checks, LongFileReadTwiceNamesTheSameLines) {
  std::string text = "Longa\n";
  for (int i = 0; i < 150'000; ++i) text += std::to_string(1000 + i) + " 12.5\n";
  ASSERT_GT(text.size(), std::size_t{1} << 20);
  TempDir dir;
  dir.write("boa.txt", text);
  const SeriesResult good = analyse_series(dir.file("boa.txt"), Options{}, {});
  EXPECT_TRUE(good.analysed) << good.message.en;
  EXPECT_EQ(good.n, 150'000);
  dir.write("virgula.txt", text + "\n151000   836,5\n");
  const SeriesResult comma = analyse_series(dir.file("virgula.txt"), Options{}, {});
  EXPECT_EQ(comma.status, exit_status::kDecimalComma);
  EXPECT_EQ(comma.line, 150'003);
  EXPECT_EQ(comma.message.en.rfind("line 150003: decimal comma", 0), 0u) << comma.message.en;
}

TEST(Checks, WarnButAnalyse) {
  struct Case {
    const char* name;
    std::string text;
    std::string warning;
  };
  const Case cases[] = {
      {"gaps", "T\n1961 1\n1962 2\n1965 3\n1966 4\n1970 5\n",
       "missing years (the trend test uses positions): 1963-1964, 1967-1969 (5 in all)"},
      {"marker", "T\n1961 1\n1962 -9999\n1963 3\n",
       "values equal to a missing-data marker: year 1962 (-9999, line 3)"},
      {"few values", "T\n1961 1\n1962 2\n", "fewer than 3 values (N = 2)"},
      {"constant", "T\n1961 5\n1962 5\n1963 5\n", "constant series (every value is 5)"},
      {"no title line", "1960 700\n1961 1\n1962 2\n1963 3\n",
       "the title line reads as a record (year 1960, value 700); the first line is always taken "
       "as the title"},
      {"no title line behind a byte-order mark",
       "\xEF\xBB\xBF"
       "1960 700\n1961 1\n1962 2\n1963 3\n",
       "the title line reads as a record (year 1960, value 700); the first line is always taken "
       "as the title"},
  };
  for (const Case& c : cases) {
    const SeriesResult r = analyse_text(c.text);
    EXPECT_TRUE(r.analysed) << c.name << ": " << r.message.en;
    ASSERT_EQ(r.warnings.size(), 1u) << c.name;
    EXPECT_EQ(r.warnings[0].en, c.warning) << c.name;
  }
  EXPECT_TRUE(analyse_text("Titulo 2000\n1961 1\n1962 2\n1963 4\n").warnings.empty());
}

TEST(Checks, LikelyCauses) {
  EXPECT_EQ(likely_cause("1961   836,5").en, "a decimal comma");
  EXPECT_EQ(likely_cause("1970,").en, "an empty last field");
  EXPECT_EQ(likely_cause("1961/62 800").en,
            "a slash in the year (a hydrological year such as 1961/62?)");
  EXPECT_EQ(likely_cause("Total,32000.0").en, "a word (a heading or a footer?)");
  EXPECT_EQ(likely_cause("1961 836.5").en, "");
}

TEST(Split, FromTheOptions) {
  const std::string text = "T\n1961 5\n1962 3\n1963 8\n1964 1\n1965 9\n";
  Options options;
  EXPECT_EQ(analyse_text(text, options).n1, 2);
  options.n1 = 5;
  EXPECT_EQ(analyse_text(text, options).n1, 5);
  options.n1 = 0;
  EXPECT_EQ(analyse_text(text, options).n1, 0);
  options.n1 = 6;
  EXPECT_EQ(analyse_text(text, options).status, exit_status::kFirstSubSeriesEndOutside);
  options.n1.reset();
  options.split_year = 1963;
  EXPECT_EQ(analyse_text(text, options).n1, 3);
  options.split_year = 1970;
  const SeriesResult r = analyse_text(text, options);
  EXPECT_EQ(r.status, exit_status::kNoSuchYear);
  EXPECT_EQ(r.message.en, "no record has the year 1970 given to --split-year");
}

TEST(Worker, FailedReadOfStandardInputAndMissingFile) {
  const SeriesResult input = analyse_series("-", Options{}, StandardInputText{"", EIO});
  EXPECT_EQ(input.status, 24);
  EXPECT_NE(input.message.en.find("end-of-file during read ("), std::string::npos);
  TempDir dir;
  const SeriesResult missing = analyse_series(dir.file("nada.txt"), Options{}, {});
  EXPECT_EQ(missing.status, 29);
  EXPECT_EQ(missing.message.en, "file not found");
  const SeriesResult directory = analyse_series(dir.path(), Options{}, {});
  EXPECT_EQ(directory.status, 30);
}

TEST(Worker, TypedNameAndResultsFileName) {
  EXPECT_EQ(typed_name_for("serie.txt"), "serie.txt           ");
  EXPECT_EQ(typed_name_for("dados/serie_1961.txt"), "dados/serie_1961.txt");
  EXPECT_EQ(typed_name_for("/home/ana/dados/estacoes/serie.txt"), "serie.txt           ");
  EXPECT_EQ(typed_name_for("/d/um_nome_muito_longo_demais.txt"), "um_nome_muito_longo_");
  EXPECT_EQ(results_file_name("/home/ana/serie.txt"), "serie.txt");
  EXPECT_EQ(results_file_name("-"), "stdin");
}

// A math-library error on one thread goes to that thread's handler alone.
TEST(MathErrorHook, PerThreadHandlerThrowsAndIsRemoved) {
  struct MathError {};
  set_thread_math_error_handler([](const char*, const char*) { throw MathError{}; });
  EXPECT_THROW(checked_sqrt(-1.0), MathError);
  EXPECT_THROW(checked_exp(std::nan("")), MathError);
  EXPECT_EQ(checked_sqrt(4.0), 2.0);
  set_thread_math_error_handler(nullptr);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  set_math_error_handler(nullptr);
  EXPECT_EXIT(checked_sqrt(-1.0), ::testing::ExitedWithCode(3), "sqrt: DOMAIN error");
}

}  // namespace
