// SPDX-License-Identifier: MIT
// The phrases of the two languages and the numbers as the outputs show them.
#include "wording/wording.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "wording/numbers.h"

namespace {

TEST(Phrase, PiecesJoinInBothLanguages) {
  const Phrase text = Phrase("line ", "linha ") + std::to_string(3) + ": " +
                      joined(std::vector<Phrase>{{"a", "b"}, {"c", "d"}}, ", ");
  EXPECT_EQ(text.in(Language::english), "line 3: a, c");
  EXPECT_EQ(text.in(Language::portuguese), "linha 3: b, d");
  EXPECT_EQ(language_named("en"), Language::english);
  EXPECT_EQ(language_named("pt"), Language::portuguese);
  EXPECT_FALSE(language_named("PT"));
}

TEST(Numbers, SignificantDigitsAndNoNegativeZero) {
  struct Case {
    std::string shown;
    std::string expected;
  };
  const Case cases[] = {
      {probability_text(1.0), "1.00"},     {probability_text(0.31), "0.310"},
      {probability_text(0.1f), "0.100"},   {probability_text(2.9e-5), "2.90e-05"},
      {probability_text(0.0), "0.00"},     {slope_text(-0.0004356), "-0.0004356"},
      {slope_text(-1e-30), "-1e-30"},      {slope_text(-0.0), "0"},
      {slope_text(2.22443), "2.224"},      {statistic_text(-0.0004), "0.000"},
      {statistic_text(-0.0006), "-0.001"}, {statistic_text(1.0846), "1.085"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, c.expected);
}

// Fixed decimals as printf writes them: exact halves (0.125, 2.5) to even,
// near halves by their exact binary value (2.675 is below it), negative
// zero and tiny negatives with their sign, subnormals, and the magnitudes
// the exact path leaves to the general one.
TEST(Numbers, FixedDecimalsAsPrintfWritesThem) {
  std::vector<double> values = {0.0,
                                -0.0,
                                0.125,
                                0.375,
                                -0.125,
                                2.5,
                                -2.5,
                                0.5,
                                1.5,
                                2.675,
                                0.005,
                                -0.005,
                                1e-7,
                                -1e-300,
                                5e-324,
                                999999999999999.9,
                                1e15,
                                -1e15,
                                1e22,
                                123456789.125,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::infinity()};
  std::mt19937_64 random(25);
  std::uniform_real_distribution<double> wide(-5000.0, 5000.0);
  for (int k = 0; k < 2000; ++k) values.push_back(wide(random));
  for (int k = -4000; k <= 4000; ++k) values.push_back(k / 1024.0);
  for (const double v : values) {
    for (const int decimals : {0, 1, 2, 3, 6, 7, 12}) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "%.*f", decimals, v);
      std::string shown = "x";
      append_fixed(shown, v, decimals);
      EXPECT_EQ(shown, std::string("x") + expected) << v << " " << decimals;
    }
  }
}

}  // namespace
