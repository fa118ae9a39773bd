// SPDX-License-Identifier: MIT
// The series picture: every document parsed by xmllint and rendered by
// rsvg-convert, the rendering looked at (not blank; the split line where the
// year axis puts the split; each element in its colour), and the document's
// own content (what each element is drawn from, its size for long series).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "methods/theil_sen.h"
#include "plot/series_picture.h"
#include "plot_rendering.h"
#include "support/decided.h"
#include "support/run_binary.h"
#include "support/series_file.h"

namespace {

using rendering::Image;
using rendering::Rgba;

using Series = SeriesColumns;

Series example_series() {
  return read_series_columns(std::string(HYDRORAND_EXAMPLES) + "/precipitacao.txt");
}

// Outcomes as a run would leave them: three asymptotic tests, one not.
std::array<TestOutcome, 4> some_outcomes() {
  return {TestOutcome{1, 0.789f, 0.43f}, TestOutcome{1, 2.512f, 0.012f},
          TestOutcome{1, -1.234f, 0.217f}, TestOutcome{0, 41.5f, 0.0f}};
}

SeriesPicture picture_of(const Series& s, std::int32_t n1, std::string_view file_name) {
  const double slope = theil_sen_slope(s.years, s.values);
  return SeriesPicture{s.title, file_name, s.years, s.values, n1, some_outcomes(), {}, slope};
}

// Colours of the elements, told apart on the rendering.
bool is_split_red(Rgba p) {
  return p.r > 180 && p.g < 100 && p.b < 100;
}
bool is_series_blue(Rgba p) {
  return p.b > 120 && p.r < 90 && p.g < 120;
}
bool is_mean_orange(Rgba p) {
  return p.r > 200 && p.g > 110 && p.g < 170 && p.b < 60;
}
bool is_trend_purple(Rgba p) {
  return p.r > 90 && p.r < 160 && p.g < 100 && p.b > 130;
}

int count_in(const Image& image, const rendering::Box& box, bool (*is)(Rgba)) {
  int count = 0;
  for (int y = static_cast<int>(box.y); y < static_cast<int>(box.y + box.height); ++y) {
    for (int x = static_cast<int>(box.x); x < static_cast<int>(box.x + box.width); ++x) {
      if (x >= 0 && y >= 0 && x < image.width && y < image.height && is(image.at(x, y))) ++count;
    }
  }
  return count;
}

// Not blank: a good share of pixels is not white, in several colours.
void expect_not_blank(const Image& image, const std::string& name) {
  int ink = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Rgba p = image.at(x, y);
      if (p.r < 240 || p.g < 240 || p.b < 240) ++ink;
    }
  }
  EXPECT_GT(ink, image.width * image.height / 50) << name;
}

// The x the year axis's own labels give to `year` (a line through the
// first and last labelled ticks).
double axis_x(const std::string& svg, double year) {
  const auto ticks = rendering::year_ticks(svg);
  EXPECT_GE(ticks.size(), 2u);
  if (ticks.size() < 2) return NAN;
  const auto [y1, x1] = *ticks.begin();
  const auto [y2, x2] = *ticks.rbegin();
  return x1 + (year - y1) / (y2 - y1) * (x2 - x1);
}

// The split line's red pixels stand on the column the axis gives to the
// split year, down the whole panel, and nowhere else in it.
void expect_split_at(const Image& image, const std::string& svg, double year,
                     const std::string& name) {
  const auto frame = rendering::box_of(svg, "main-frame");
  ASSERT_TRUE(frame) << name;
  const double expected = axis_x(svg, year);
  int rows_with_line = 0;
  int rows = 0;
  for (int y = static_cast<int>(frame->y) + 3; y < static_cast<int>(frame->y + frame->height) - 3;
       ++y) {
    ++rows;
    bool on_line = false;
    for (int x = static_cast<int>(frame->x) + 1; x < static_cast<int>(frame->x + frame->width);
         ++x) {
      if (!is_split_red(image.at(x, y))) continue;
      // A pixel's centre is at x + 0.5.
      EXPECT_NEAR(x + 0.5, expected, 1.5) << name << " row " << y;
      on_line = true;
    }
    if (on_line) ++rows_with_line;
  }
  // The line may hide behind the series where the two cross.
  EXPECT_GT(rows_with_line, rows * 8 / 10) << name;
}

std::string slope_legend(double slope) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4g", slope);
  return "Tendencia de Theil-Sen: " + std::string(text) + " por ano";
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// Self-contained: nothing fetched, nothing run.
void expect_self_contained(const std::string& svg, const std::string& name) {
  EXPECT_EQ(svg.find("<script"), std::string::npos) << name;
  EXPECT_EQ(svg.find("href"), std::string::npos) << name;
  EXPECT_EQ(svg.find("@import"), std::string::npos) << name;
  EXPECT_EQ(count_of(svg, "http"), 1u) << name;  // the namespace name alone
  EXPECT_EQ(count_of(svg, "url("), count_of(svg, "url(#main-clip)")) << name;
  EXPECT_NE(svg.find("version=\"1.1\""), std::string::npos) << name;
  // Inside the tags (coordinates, sizes), no number has more than two
  // decimals.
  for (std::size_t open = svg.find('<'); open != std::string::npos;
       open = svg.find('<', open + 1)) {
    const std::size_t close = svg.find('>', open);
    int decimals = -1;  // digits after a point; -1 outside a number's decimals
    for (std::size_t i = open; i < close; ++i) {
      const char c = svg[i];
      if (c == '.' && i > open && std::isdigit(static_cast<unsigned char>(svg[i - 1]))) {
        decimals = 0;
      } else if (decimals >= 0 && std::isdigit(static_cast<unsigned char>(c))) {
        ++decimals;
        ASSERT_LE(decimals, 2) << name << ": "
                               << svg.substr(open, std::min<std::size_t>(80, close - open));
      } else {
        decimals = -1;
      }
    }
  }
}

TEST(SeriesPicture, BundledExampleShowsEveryElement) {
  const Series s = example_series();
  ASSERT_EQ(s.values.size(), 40u);
  SeriesPicture p = picture_of(s, 20, "examples/precipitacao.txt");
  p.exact.variance = 0.0123;
  p.exact.autocorrelation = 0.00042;
  const std::string svg = render_series_svg(decided(p));
  expect_self_contained(svg, "example");

  // Heading: the title line and the file name.
  EXPECT_NE(svg.find(">" + s.title + "</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Ficheiro: examples/precipitacao.txt</text>"), std::string::npos);
  // The split after the 20th record, 1980, labelled with its year.
  EXPECT_EQ(count_of(svg, "id=\"split\""), 1u);
  EXPECT_NE(svg.find(">divisao apos 1980 (N1 = 20)</text>"), std::string::npos);
  // One mean per sub-series, the Theil-Sen slope in the legend.
  EXPECT_EQ(count_of(svg, "id=\"mean-1\""), 1u);
  EXPECT_EQ(count_of(svg, "id=\"mean-2\""), 1u);
  EXPECT_NE(svg.find(slope_legend(theil_sen_slope(s.years, s.values))), std::string::npos);
  // Every point marked; 39 lag-1 pairs.
  EXPECT_EQ(count_of(svg, "<circle"), 40u + 39u);
  // The caption: statistic, marker, ALFAP, exact p where there is one and
  // the verdict at 5 %.
  for (const char* cell :
       {">0.789</text>", ">2.512</text>", ">-1.234</text>", ">41.500</text>", ">(Y)</text>",
        ">(N)</text>", ">0.430</text>", ">0.0120</text>", ">0.0123</text>", ">0.000420</text>",
        ">significativo</text>", ">nao significativo</text>"}) {
    EXPECT_NE(svg.find(cell), std::string::npos) << cell;
  }
  // A dash for the ALFAP of the (N) test and for the two tests without an
  // exact p; the results file's 2.000 is not drawn.
  EXPECT_EQ(count_of(svg, "class=\"alfap\""), 4u);
  EXPECT_EQ(count_of(svg, ">\u2013</text>"), 3u);
  EXPECT_EQ(svg.find(">2.000</text>"), std::string::npos);
  // The value axis's label from the title's unit.
  EXPECT_NE(svg.find(">valor (mm)</text>"), std::string::npos);
  // As the report: trend by its ALFAP, variance (N) by its exact p; the
  // autocorrelation's ALFAP decides over its exact p.
  EXPECT_EQ(count_of(svg, ">significativo</text>"), 2u);
  EXPECT_EQ(count_of(svg, ">nao significativo</text>"), 2u);

  TempDir dir;
  const auto image = rendering::parse_and_render(svg, dir.path(), "example");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 960);
  expect_not_blank(*image, "example");
  expect_split_at(*image, svg, 1980.5, "example");
  const auto frame = rendering::box_of(svg, "main-frame");
  const auto lag = rendering::box_of(svg, "lag-frame");
  ASSERT_TRUE(frame && lag);
  EXPECT_GT(count_in(*image, *frame, is_series_blue), 500);
  EXPECT_GT(count_in(*image, *frame, is_mean_orange), 500);
  EXPECT_GT(count_in(*image, *frame, is_trend_purple), 200);
  EXPECT_GT(count_in(*image, *lag, is_series_blue), 39 * 5);
}

Series with_missing_years() {
  Series s{"Caudal medio anual (m3/s) com falhas", {}, {}};
  std::mt19937 random(11);
  std::normal_distribution<float> noise(0.0f, 8.0f);
  for (int year = 1950; year <= 1995; ++year) {
    if ((year >= 1960 && year <= 1964) || year == 1977 || year == 1979) continue;
    s.years.push_back(static_cast<float>(year));
    s.values.push_back(40.0f + 0.3f * static_cast<float>(year - 1950) + noise(random));
  }
  return s;
}

TEST(SeriesPicture, GapsWhereYearsAreMissing) {
  const Series s = with_missing_years();
  // Split after 1959, the last year before the gap: the line stands halfway
  // to 1965.
  const auto n1 = static_cast<std::int32_t>(std::find(s.years.begin(), s.years.end(), 1965.0f) -
                                            s.years.begin());
  const std::string svg = render_series_svg(decided(picture_of(s, n1, "falhas.txt")));
  expect_self_contained(svg, "gaps");
  const std::string path = rendering::attribute(rendering::tag_with(svg, "id=\"series\""), "d");
  // Runs 1950-59, 1965-76, 1978 (alone), 1980-95.
  EXPECT_EQ(count_of(path, "M"), 4u);
  EXPECT_EQ(count_of(path, "L"), 9u + 11u + 0u + 15u);
  TempDir dir;
  const auto image = rendering::parse_and_render(svg, dir.path(), "gaps");
  ASSERT_TRUE(image);
  expect_not_blank(*image, "gaps");
  expect_split_at(*image, svg, (1959.0 + 1965.0) / 2.0, "gaps");
}

TEST(SeriesPicture, NoSplitLineWhenASubSeriesIsEmpty) {
  const Series s = example_series();
  for (const std::int32_t n1 : {0, 40}) {
    const std::string svg = render_series_svg(decided(picture_of(s, n1, "x.txt")));
    EXPECT_EQ(count_of(svg, "id=\"split\""), 0u) << n1;
    EXPECT_EQ(count_of(svg, "id=\"mean-1\"") + count_of(svg, "id=\"mean-2\""), 1u) << n1;
    TempDir dir;
    const auto image = rendering::parse_and_render(svg, dir.path(), "whole");
    ASSERT_TRUE(image);
    const auto frame = rendering::box_of(svg, "main-frame");
    ASSERT_TRUE(frame);
    EXPECT_EQ(count_in(*image, *frame, is_split_red), 0) << n1;
  }
}

TEST(SeriesPicture, SmallAndOddSeriesStillRender) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    Series series;
    std::int32_t n1;
  };
  const Case cases[] = {
      {"no values", {"Vazia", {}, {}}, 0},
      {"one value", {"Um valor", {2001}, {12.5f}}, 0},
      {"constant", {"Constante", {2001, 2002, 2003, 2004}, {7, 7, 7, 7}}, 2},
      {"one year only", {"Um ano", {2001, 2001, 2001}, {1, 2, 3}}, 1},
      {"non-finite value", {"Com NaN", {2001, 2002, 2003, 2004}, {1, nan, 3, 2}}, 2},
      {"markup and stray bytes in the title",
       {std::string("<script>alert('x')</script> & \"caudal\" \xe7\x01\xff"), {1, 2, 3}, {1, 2, 3}},
       1},
      {"negative and tiny values", {"Anomalias", {1990, 1991, 1992}, {-1e-4f, 2e-4f, -3e-4f}}, 1},
  };
  for (const Case& c : cases) {
    const std::string svg = render_series_svg(decided(picture_of(c.series, c.n1, c.name)));
    expect_self_contained(svg, c.name);
    TempDir dir;
    const auto image = rendering::parse_and_render(svg, dir.path(), "odd");
    ASSERT_TRUE(image) << c.name;
    expect_not_blank(*image, c.name);
  }
}

TEST(SeriesPicture, LongSeriesIsThinnedAndSmall) {
  Series s{"Serie longa", {}, {}};
  std::mt19937 random(5);
  std::normal_distribution<float> noise(0.0f, 50.0f);
  const int n = 100000;
  float year = 1000;
  for (int i = 0; i < n; ++i) {
    year += (i % 9973 == 0 && i > 0) ? 1000.0f : 1.0f;  // ten gaps of 1000 years
    s.years.push_back(year);
    s.values.push_back(800.0f + (i >= 60000 ? 300.0f : 0.0f) + noise(random));
  }
  const std::int32_t n1 = 60000;
  const std::string svg = render_series_svg(decided(picture_of(s, n1, "longa.txt")));
  expect_self_contained(svg, "long");
  EXPECT_LT(svg.size(), 1000000u);
  const std::string path = rendering::attribute(rendering::tag_with(svg, "id=\"series\""), "d");
  const std::size_t points = count_of(path, "M") + count_of(path, "L");
  EXPECT_LE(points, 4u * 600u + 4u * 11u);
  EXPECT_EQ(count_of(path, "M"), 11u);  // ten gaps, each wider than two pixels
  TempDir dir;
  const auto image = rendering::parse_and_render(svg, dir.path(), "long");
  ASSERT_TRUE(image);
  expect_not_blank(*image, "long");
  const double split =
      (static_cast<double>(s.years[n1 - 1]) + static_cast<double>(s.years[n1])) / 2.0;
  expect_split_at(*image, svg, split, "long");
}

}  // namespace
