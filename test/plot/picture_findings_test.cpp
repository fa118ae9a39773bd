// SPDX-License-Identifier: MIT
// The picture's change point, slope band and verdict: where the year axis
// puts the change, the band between the interval's two lines, the verdict at
// the level given, and none of them where the findings are missing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "methods/theil_sen.h"
#include "plot/series_picture.h"
#include "plot_rendering.h"
#include "support/decided.h"
#include "support/run_binary.h"
#include "support/series_file.h"

namespace {

SeriesPicture nile_picture(const SeriesColumns& s) {
  const double slope = theil_sen_slope(s.years, s.values);
  const std::array<TestOutcome, 4> outcomes = {
      TestOutcome{1, 4.4f, 9e-6f}, TestOutcome{1, -4.1f, 3.7e-5f}, TestOutcome{1, 3.6f, 2.9e-4f},
      TestOutcome{1, 4.1f, 4.5e-5f}};
  return SeriesPicture{s.title, "nilo.txt", s.years, s.values, 50, outcomes, {}, slope};
}

TEST(PictureFindings, ChangeLineBandAndVerdict) {
  const SeriesColumns s = read_series_columns(std::string(HYDRORAND_EXAMPLES) + "/nilo.txt");
  SeriesPicture p = nile_picture(s);
  p.alpha = 0.01;
  p.change_year = 1898.0;
  p.change_p = 1e-4;
  p.slope_lower = -3.6;
  p.slope_upper = -1.4;
  p.verdict = "mudanca apos 1898";
  const std::string svg = render_series_svg(decided(p));
  TempDir dir;
  ASSERT_TRUE(rendering::parse_and_render(svg, dir.path(), "nilo"));

  // Halfway between 1898 and 1899 on the year axis its labels state.
  const std::map<double, double> ticks = rendering::year_ticks(svg);
  ASSERT_TRUE(ticks.count(1880.0) && ticks.count(1900.0));
  const double per_year = (ticks.at(1900.0) - ticks.at(1880.0)) / 20.0;
  const std::string line = rendering::tag_with(svg, "id=\"change\"");
  ASSERT_FALSE(line.empty());
  EXPECT_NEAR(std::stod(rendering::attribute(line, "x1")), ticks.at(1900.0) - 1.5 * per_year, 0.02);
  EXPECT_EQ(rendering::attribute(line, "stroke-dasharray"), "3 3");
  EXPECT_NE(svg.find(">mudanca apos 1898 (Pettitt, p pre-branqueado 0.000100)<"),
            std::string::npos);
  // The change's label is drawn over the split line with a white edge under
  // its glyphs, so the line does not run through it.
  const std::string label = rendering::tag_with(svg, "id=\"change-label\"");
  EXPECT_EQ(rendering::attribute(label, "paint-order"), "stroke");
  EXPECT_EQ(rendering::attribute(label, "stroke"), "#fff");
  EXPECT_GT(svg.find("id=\"change-label\""), svg.find("id=\"split\""));
  // The change line and the slope's band have their legend entries.
  EXPECT_EQ(
      rendering::attribute(rendering::tag_with(svg, "id=\"legend-change\""), "stroke-dasharray"),
      "3 3");
  EXPECT_NE(svg.find(">mudanca (Pettitt)<"), std::string::npos);
  EXPECT_FALSE(rendering::tag_with(svg, "id=\"legend-band\"").empty());
  SeriesPicture without = p;
  without.change_year.reset();
  without.slope_lower.reset();
  const std::string plain_svg = render_series_svg(decided(without));
  EXPECT_EQ(plain_svg.find("legend-change"), std::string::npos);
  EXPECT_EQ(plain_svg.find("legend-band"), std::string::npos);
  // A p drawn by 9999 permutations at its floor 1/(B + 1) is a bound.
  SeriesPicture floored = p;
  floored.change_p_floor = 1.0 / 10000.0;
  EXPECT_NE(render_series_svg(decided(floored))
                .find(">mudanca apos 1898 (Pettitt, p pre-branqueado &lt; 0.0001)<"),
            std::string::npos);

  EXPECT_FALSE(rendering::tag_with(svg, "id=\"trend-band\"").empty());
  EXPECT_NE(svg.find("(95 %: -3.6 a -1.4)"), std::string::npos) << svg;
  EXPECT_NE(svg.find(">Veredicto a 1 %: mudanca apos 1898<"), std::string::npos);
  EXPECT_NE(svg.find(">A 1 %<"), std::string::npos);

  // Without the findings: none of the three.
  const std::string plain = render_series_svg(decided(nile_picture(s)));
  for (const char* id : {"id=\"change\"", "id=\"trend-band\"", "id=\"verdict\""}) {
    EXPECT_TRUE(rendering::tag_with(plain, id).empty()) << id;
  }
  EXPECT_NE(plain.find(">A 5 %<"), std::string::npos);
}

}  // namespace
