// SPDX-License-Identifier: MIT
// The dashed Theil-Sen line of a picture, drawn by the real binary, against
// the line computed here from its definition: the median of the slopes of
// every pair of years, through the median year and the median value, each
// median of an even count the mean of its two middle elements. The line's
// ends are read back into years and values through the picture's own axis
// labels and series path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "plot_rendering.h"
#include "support/run_binary.h"
#include "support/series_file.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size();
  return m % 2 == 1 ? v[m / 2] : (v[m / 2 - 1] + v[m / 2]) / 2.0;
}

struct Line {
  double slope;
  double year;
  double value;
  double at(double t) const { return value + slope * (t - year); }
};

Line definitional_line(const SeriesColumns& s) {
  std::vector<double> slopes;
  for (std::size_t i = 0; i < s.years.size(); ++i) {
    for (std::size_t j = i + 1; j < s.years.size(); ++j) {
      if (s.years[i] == s.years[j]) continue;
      slopes.push_back((static_cast<double>(s.values[j]) - s.values[i]) /
                       (static_cast<double>(s.years[j]) - s.years[i]));
    }
  }
  return {median(slopes), median({s.years.begin(), s.years.end()}),
          median({s.values.begin(), s.values.end()})};
}

// The (x, y) vertices of the path with this id, in order.
std::vector<std::pair<double, double>> vertices(const std::string& svg, const std::string& id) {
  const std::string d = rendering::attribute(rendering::tag_with(svg, "id=\"" + id + "\""), "d");
  std::vector<std::pair<double, double>> points;
  std::size_t at = 0;
  while ((at = d.find_first_of("ML", at)) != std::string::npos) {
    std::size_t used = 0;
    const double x = std::stod(d.substr(at + 1), &used);
    at += 1 + used;
    const double y = std::stod(d.substr(at), &used);
    at += used;
    points.emplace_back(x, y);
  }
  return points;
}

std::string series_text(const std::vector<std::pair<int, double>>& points) {
  std::string text = "Serie de teste\n";
  for (const auto& [year, value] : points) {
    text += std::to_string(year) + " " + std::to_string(value) + "\n";
  }
  return text;
}

TEST(TrendLine, EndsWhereTheDefinitionPutsThem) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      // 100 years, 4950 pairs: both medians of the line's point and the slope's
      // are means of two middle elements.
      {"the Nile", read_file(std::string(HYDRORAND_EXAMPLES) + "/nilo.txt")},
      // Eight years with gaps, 28 pairs; the two middle slopes, years and
      // values far apart.
      {"eight years with gaps", series_text({{1950, 10},
                                             {1951, 40},
                                             {1953, 12},
                                             {1954, 70},
                                             {1957, 15},
                                             {1958, 90},
                                             {1960, 30},
                                             {1962, 33}})},
      {"four years", series_text({{2001, 5}, {2002, 1}, {2003, 9}, {2004, 20}})},
      // An odd count of points and of pairs: seven years, 21 pairs.
      {"seven years",
       series_text(
           {{1990, 3}, {1991, 8}, {1992, 4}, {1993, 12}, {1994, 6}, {1995, 5}, {1996, 14}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("serie.txt", c.text);
    const RunResult run = run_command(dir, {"--plot", "p", "serie.txt"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::string svg = dir.read("p/serie.txt.svg");
    ASSERT_FALSE(svg.empty());
    const SeriesColumns s = read_series_columns(dir.file("serie.txt"));
    const Line expected = definitional_line(s);

    // Year from x through the first and last labelled year ticks.
    const auto ticks = rendering::year_ticks(svg);
    ASSERT_GE(ticks.size(), 2u);
    const double t1 = ticks.begin()->first;
    const double x1 = ticks.begin()->second;
    const double t2 = ticks.rbegin()->first;
    const double x2 = ticks.rbegin()->second;
    const auto year_at = [&](double x) { return t1 + (x - x1) / (x2 - x1) * (t2 - t1); };
    // y from value through the series path's lowest and highest points.
    const auto path = vertices(svg, "series");
    ASSERT_EQ(path.size(), s.values.size());
    const auto [low, high] = std::minmax_element(s.values.begin(), s.values.end());
    const double v_low = *low;
    const double v_high = *high;
    const double y_low = path[static_cast<std::size_t>(low - s.values.begin())].second;
    const double y_high = path[static_cast<std::size_t>(high - s.values.begin())].second;
    const auto y_of = [&](double v) {
      return y_low + (v - v_low) / (v_high - v_low) * (y_high - y_low);
    };

    const std::string line = rendering::tag_with(svg, "id=\"trend\"");
    ASSERT_FALSE(line.empty());
    for (const char* end : {"1", "2"}) {
      const double x = std::stod(rendering::attribute(line, std::string("x") + end));
      const double y = std::stod(rendering::attribute(line, std::string("y") + end));
      // Coordinates are written with two decimals; the axis read back adds
      // as much again.
      EXPECT_NEAR(y, y_of(expected.at(year_at(x))), 0.05) << "end " << end;
    }
  }
}

}  // namespace
