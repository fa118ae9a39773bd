// SPDX-License-Identifier: MIT
#include "results/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "results/layouts.h"

namespace {

struct FixedCase {
  float value;
  int w;
  std::string expected;
};

class FormatFixed : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FormatFixed, RendersTheExactValueRoundedOnce) {
  const FixedCase& c = GetParam();
  EXPECT_EQ(format_fixed(c.value, c.w, 3), c.expected) << "value " << c.value << " w " << c.w;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatFixed,
    ::testing::Values(
        // 5 columns
        FixedCase{0.5f, 5, "0.500"}, FixedCase{-0.5f, 5, "-.500"}, FixedCase{-0.9994f, 5, "-.999"},
        FixedCase{-0.9996f, 5, "*****"}, FixedCase{2.0f, 5, "2.000"}, FixedCase{9.999f, 5, "9.999"},
        FixedCase{9.9995f, 5, "*****"}, FixedCase{-0.9995f, 5, "-.999"},
        FixedCase{-9.999f, 5, "*****"}, FixedCase{1.4e-45f, 5, "0.000"},
        FixedCase{0.9999999f, 5, "1.000"},
        // 7 columns
        FixedCase{1.2345f, 7, "  1.235"}, FixedCase{-1.2345f, 7, " -1.235"},
        FixedCase{0.0f, 7, "  0.000"}, FixedCase{-0.0f, 7, "  0.000"},
        FixedCase{-99.999f, 7, "-99.999"}, FixedCase{-100.0f, 7, "*******"},
        FixedCase{1.0e10f, 7, "*******"}, FixedCase{1000.0f, 7, "*******"},
        FixedCase{-0.5f, 7, " -0.500"},
        // 6 columns
        FixedCase{-0.5f, 6, "-0.500"}, FixedCase{99.999f, 6, "99.999"},
        FixedCase{-0.0004f, 6, " 0.000"},
        // 8 columns
        FixedCase{-999.999f, 8, "-999.999"}, FixedCase{1234.5678f, 8, "1234.568"},
        FixedCase{1.0e6f, 8, "********"}, FixedCase{1000.0f, 8, "1000.000"},
        FixedCase{-0.5f, 8, "  -0.500"}, FixedCase{3.4028235e38f, 8, "********"},
        // 4 columns
        FixedCase{0.5f, 4, ".500"}, FixedCase{-0.5f, 4, "****"},
        // exact ties go to the even neighbour; everything else to the nearer one
        FixedCase{0.0625f, 5, "0.062"}, FixedCase{0.5625f, 5, "0.562"},
        FixedCase{1.0625f, 5, "1.062"}, FixedCase{0.1875f, 5, "0.188"},
        FixedCase{0.4375f, 5, "0.438"}, FixedCase{0.9375f, 5, "0.938"},
        FixedCase{0.3125f, 5, "0.312"}, FixedCase{-0.0625f, 6, "-0.062"},
        FixedCase{0.0005f, 5, "0.001"}, FixedCase{123.4565f, 8, " 123.456"},
        // NaN and infinities
        FixedCase{kNaN, 5, " NaN "}, FixedCase{kNaN, 6, " NaN  "}, FixedCase{kNaN, 7, " NaN   "},
        FixedCase{kNaN, 8, " NaN    "}, FixedCase{-kNaN, 5, " NaN "}, FixedCase{kNaN, 3, "***"},
        FixedCase{kInf, 5, "*****"}, FixedCase{kInf, 8, "********"}, FixedCase{-kInf, 7, "*******"},
        FixedCase{kInf, 9, " Infinity"}, FixedCase{-kInf, 9, "*********"},
        FixedCase{-kInf, 10, " -Infinity"}, FixedCase{kInf, 12, " Infinity   "}));

TEST(FormatInteger, RightAlignsOrFillsWithAsterisks) {
  const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {0, " 0"},  {7, " 7"},   {80, "80"},  {99, "99"},
      {-5, "-5"}, {100, "**"}, {-10, "**"}, {std::numeric_limits<std::int32_t>::min(), "**"}};
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(format_integer(value, 2), expected) << value;
  }
  EXPECT_EQ(format_integer(std::numeric_limits<std::int32_t>::min(), 11), "-2147483648");
  EXPECT_EQ(format_integer(-42, 6), "   -42");
}

TEST(FormatText, PadsOnTheLeftOrCuts) {
  EXPECT_EQ(format_text("(Y)", 3), "(Y)");
  EXPECT_EQ(format_text("ab  ", 4), "ab  ");
  EXPECT_EQ(format_text("ab", 5), "   ab");
  EXPECT_EQ(format_text("abcdef", 3), "abc");
}

std::vector<std::string> lines_of(const Layout& layout,
                                  const std::vector<LayoutValue>& values = {}) {
  std::vector<std::string> lines;
  write_layout(layout, values, [&lines](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

TEST(WriteLayout, LineBreaksAndTheOpenLine) {
  using namespace lay;
  // Two breaks give three empty lines: two from the breaks and the one open at the end.
  EXPECT_EQ(lines_of({line_break(), line_break()}),
            (std::vector<std::string>{"\r\n", "\r\n", "\r\n"}));
  // A skip after the last write adds nothing; a skip before a write leaves blanks.
  EXPECT_EQ(lines_of({skip(1), literal("ab"), skip(5)}), (std::vector<std::string>{" ab\r\n"}));
  EXPECT_EQ(lines_of({skip(3)}), (std::vector<std::string>{"\r\n"}));
  // Hold line: the last line goes without its terminator, earlier ones keep theirs.
  EXPECT_EQ(lines_of({skip(1), literal("a"), line_break(), skip(1), literal("b -->"), hold_line()}),
            (std::vector<std::string>{" a\r\n", " b -->"}));
  // Fields take the values in order; a repeat group applies its list n times.
  EXPECT_EQ(lines_of({skip(1), integer_field(2), repeat_group(3, {literal("*")}), fixed_field(6, 3),
                      text_field(3)},
                     {std::int32_t{7}, -0.5f, std::string_view("(N)")}),
            (std::vector<std::string>{"  7***-0.500(N)\r\n"}));
}

TEST(WriteLayout, FailsLoudlyWhenValuesRunShort) {
  EXPECT_THROW(lines_of({lay::integer_field(2)}), std::logic_error);
}

TEST(Layouts, EveryTextHasItsLengthAndColumns) {
  const std::vector<std::string> banner = lines_of(banner_layout());
  ASSERT_EQ(banner.size(), 15u);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(banner[i].size(), 57u + 2) << "banner line " << i + 1;
    EXPECT_EQ(banner[i].substr(0, 11), std::string(11, ' '));
    EXPECT_EQ(banner[i][11], '*');
    EXPECT_EQ(banner[i][56], '*');
  }
  EXPECT_EQ(banner[2].substr(22, 23), "TESTES DE ALEATORIEDADE");
  EXPECT_EQ(banner[9].substr(12, 13), kCreditText);
  EXPECT_EQ(banner[9].substr(48, 8), kAffiliationText);
  for (int i = 12; i < 15; ++i) EXPECT_EQ(banner[i], "\r\n");

  const auto prompt = [](const Layout& layout) { return lines_of(layout).at(0); };
  EXPECT_EQ(prompt(series_file_prompt_layout()).size(), 61u);
  EXPECT_EQ(prompt(series_file_prompt_layout()).back(), ' ');
  EXPECT_EQ(prompt(results_file_prompt_layout()).size(), 54u);
  EXPECT_EQ(prompt(results_file_prompt_layout()).substr(51), "-->");
  EXPECT_EQ(prompt(sub_series_question_layout()).size(), 78u);
  EXPECT_EQ(prompt(end_position_prompt_layout()).size(), 80u);

  const std::vector<std::string> header =
      lines_of(results_header_layout(), {std::string_view("a.txt               ")});
  EXPECT_EQ(header, (std::vector<std::string>{" Resultados para a serie do ficheiro: a.txt" +
                                              std::string(15, ' ') + "\r\n"}));

  const std::vector<std::string> titles = lines_of(column_titles_layout());
  ASSERT_EQ(titles.size(), 7u);
  EXPECT_EQ(titles[2].size(), 83u + 2);
  EXPECT_EQ(titles[4].size(), 83u + 2);
  EXPECT_EQ(titles[4].substr(9, 1), "N");
  for (int first : {24, 41, 60, 79}) EXPECT_EQ(titles[4].substr(first - 1, 5), "Alfap");

  const std::vector<std::string> legend = lines_of(legend_layout());
  ASSERT_EQ(legend.size(), 6u);
  EXPECT_EQ(legend[2], " Legenda:\r\n");
  EXPECT_EQ(legend[3].size(), 89u + 2);
  EXPECT_EQ(legend[4].size(), 52u + 2);
  EXPECT_EQ(legend[5].size(), 71u + 2);
}

TEST(Layouts, ResultRowColumns) {
  const std::vector<LayoutValue> values = {std::int32_t{12},
                                           1.2345f,
                                           std::string_view("(Y)"),
                                           0.2174f,
                                           -0.8123f,
                                           std::string_view("(Y)"),
                                           0.4166f,
                                           27.0f,
                                           std::string_view("(N)"),
                                           2.0f,
                                           41.5f,
                                           std::string_view("(N)"),
                                           2.0f};
  EXPECT_EQ(lines_of(result_row_layout(), values),
            (std::vector<std::string>{"        12   1.235 (Y) 0.217 -0.812 (Y) 0.417   27.000 (N) "
                                      "2.000   41.500 (N) 2.000\r\n"}));
}

}  // namespace
