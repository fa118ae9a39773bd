// The phrases of the two languages and the numbers as the outputs show them.
#include "wording/wording.h"

#include <gtest/gtest.h>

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

}  // namespace
