// SPDX-License-Identifier: MIT
// The picture's texts placed for a report: tick labels that never run into
// each other or into the axis label at any magnitude (looked at in the
// rendered PNG), the value axis's label and unit, a long title wrapped and
// shortened, the warnings as footnotes, and the English texts.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "methods/theil_sen.h"
#include "plot/series_picture.h"
#include "plot/text_fit.h"
#include "plot_rendering.h"
#include "support/decided.h"
#include "support/run_binary.h"

namespace {

using rendering::Image;

struct Drawn {
  std::string title;
  std::vector<float> years;
  std::vector<float> values;
};

// 40 years of values about `centre`, spread by `spread`.
Drawn series_about(double centre, double spread, unsigned seed) {
  Drawn s{"Serie de ensaio (mm)", {}, {}};
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  for (int year = 1961; year <= 2000; ++year) {
    s.years.push_back(static_cast<float>(year));
    s.values.push_back(static_cast<float>(centre + spread * noise(random)));
  }
  return s;
}

SeriesPicture picture_of(const Drawn& s) {
  const std::array<TestOutcome, 4> outcomes = {
      TestOutcome{1, 0.5f, 0.61f}, TestOutcome{1, 1.2f, 0.23f}, TestOutcome{1, -0.4f, 0.69f},
      TestOutcome{1, 0.9f, 0.37f}};
  return SeriesPicture{s.title, "ensaio.txt", s.years, s.values,
                       20,      outcomes,     {},      theil_sen_slope(s.years, s.values)};
}

bool is_ink(const Image& image, int x, int y) {
  const rendering::Rgba p = image.at(x, y);
  return p.r < 140 && p.g < 140 && p.b < 140;
}

// Runs of inked positions along one direction of a box: columns (or rows)
// holding ink, runs split where at least `gap` positions hold none.
int ink_runs(const Image& image, const rendering::Box& box, bool columns, int gap) {
  const int from = static_cast<int>(columns ? box.x : box.y);
  const int to = static_cast<int>(columns ? box.x + box.width : box.y + box.height);
  int runs = 0;
  int blank = gap;
  for (int i = std::max(0, from); i < std::min(columns ? image.width : image.height, to); ++i) {
    bool inked = false;
    const int across_from = static_cast<int>(columns ? box.y : box.x);
    const int across_to = static_cast<int>(columns ? box.y + box.height : box.x + box.width);
    for (int j = std::max(0, across_from);
         j < std::min(columns ? image.height : image.width, across_to) && !inked; ++j) {
      inked = columns ? is_ink(image, i, j) : is_ink(image, j, i);
    }
    if (inked) {
      if (blank >= gap) ++runs;
      blank = 0;
    } else {
      ++blank;
    }
  }
  return runs;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// The labels of one class that stand in the box, by their anchor.
std::size_t labels_in(const std::string& svg, const std::string& css_class,
                      const rendering::Box& box) {
  std::size_t count = 0;
  const std::string marker = "<text class=\"" + css_class + "\"";
  for (std::size_t at = svg.find(marker); at != std::string::npos; at = svg.find(marker, at + 1)) {
    const std::string tag = svg.substr(at, svg.find('>', at) - at + 1);
    const double x = std::stod(rendering::attribute(tag, "x"));
    const double y = std::stod(rendering::attribute(tag, "y"));
    if (x >= box.x && x <= box.x + box.width && y >= box.y && y <= box.y + box.height) ++count;
  }
  return count;
}

// Every tick label of the picture stands apart in the rendering: along each
// axis the runs of ink are as many as the labels (two labels that touch
// make one run), and the value labels keep clear of the axis's own label
// and of the main panel.
void expect_labels_apart(const std::string& svg, const Image& image, const std::string& name) {
  const auto main = rendering::box_of(svg, "main-frame");
  const auto lag = rendering::box_of(svg, "lag-frame");
  ASSERT_TRUE(main && lag) << name;
  const rendering::Box year_band{0, main->y + main->height + 7, main->x + main->width + 40, 13};
  const rendering::Box lag_band{lag->x - 40, lag->y + lag->height + 7, image.width - (lag->x - 40),
                                13};
  const rendering::Box value_band{24, main->y - 8, main->x - 26, main->height + 16};
  const rendering::Box lag_value_band{main->x + main->width + 3, lag->y - 8,
                                      lag->x - 4 - (main->x + main->width + 3), lag->height + 16};
  const std::size_t years = labels_in(svg, "year-tick", {0, 0, 1e9, 1e9});
  const std::size_t lag_x = labels_in(svg, "lag-tick", {0, 0, 1e9, 1e9});
  const std::size_t values = labels_in(svg, "value-tick", {0, 0, main->x, 1e9});
  const std::size_t lag_y = labels_in(svg, "value-tick", {lag->x - 20, 0, 40, 1e9});
  EXPECT_GE(years, 2u) << name;
  EXPECT_GE(lag_x, 2u) << name;
  EXPECT_GE(values, 2u) << name;
  EXPECT_EQ(lag_x, lag_y) << name;
  EXPECT_EQ(ink_runs(image, year_band, true, 4), static_cast<int>(years)) << name;
  EXPECT_EQ(ink_runs(image, lag_band, true, 4), static_cast<int>(lag_x)) << name;
  EXPECT_EQ(ink_runs(image, value_band, false, 2), static_cast<int>(values)) << name;
  EXPECT_EQ(ink_runs(image, lag_value_band, false, 2), static_cast<int>(lag_y)) << name;
  // Left margin: the rotated axis label, a gap, the value labels.
  const rendering::Box margin{0, main->y, main->x - 6, main->height};
  EXPECT_EQ(ink_runs(image, margin, true, 6), 2) << name;
  // Nothing of the lag panel's labels reaches the main panel or the edge.
  EXPECT_EQ(ink_runs(image, {main->x + main->width + 2, lag->y, 2, lag->height}, true, 1), 0)
      << name;
  EXPECT_EQ(ink_runs(image, {static_cast<double>(image.width) - 3, 0, 3, 400}, true, 1), 0) << name;
}

TEST(PictureLabels, TickLabelsNeverOverlapAtAnyMagnitude) {
  struct Case {
    const char* name;
    double centre;
    double spread;
  };
  const Case cases[] = {
      {"1e-6", 3e-6, 2e-6},      {"1e-5", 5e-5, 4e-5},   {"1e-3", 2e-3, 1e-3}, {"0.1", 0.5, 0.3},
      {"1", 5.0, 4.0},           {"1e2", 800.0, 300.0},  {"1e4", 4e4, 2e4},    {"1e6", 1.1e6, 1e5},
      {"1e6 offset", 1e6, 60.0}, {"-1e6", -1.1e6, 1e5},  {"1e7", 5e7, 4e7},    {"1e9", 1.5e9, 9e8},
      {"1e9 offset", 2e9, 5e5},  {"around 0", 0.0, 1e6}, {"1e8 ", 3e8, 2.9e8},
  };
  TempDir dir;
  unsigned seed = 1;
  for (const Case& c : cases) {
    const Drawn s = series_about(c.centre, c.spread, seed++);
    const std::string svg = render_series_svg(decided(picture_of(s)));
    const auto image = rendering::parse_and_render(svg, dir.path(), "magnitude");
    ASSERT_TRUE(image) << c.name;
    expect_labels_apart(svg, *image, c.name);
  }
}

TEST(PictureLabels, ValueAxisLabelFromTheUnitTheColumnOrTheOption) {
  const Drawn plain = series_about(800.0, 300.0, 7);
  SeriesPicture p = picture_of(plain);
  EXPECT_NE(render_series_svg(decided(p)).find(">valor (mm)</text>"), std::string::npos);
  p.unit = "m3/s";
  EXPECT_NE(render_series_svg(decided(p)).find(">valor (m3/s)</text>"), std::string::npos);
  p.unit = "";
  EXPECT_NE(render_series_svg(decided(p)).find(">valor</text>"), std::string::npos);
  p.unit.reset();
  p.value_column = "caudal";
  EXPECT_NE(render_series_svg(decided(p)).find(">caudal (mm)</text>"), std::string::npos);
  p.language = Language::english;
  p.value_column = {};
  EXPECT_NE(render_series_svg(decided(p)).find(">value (mm)</text>"), std::string::npos);

  // Divided by a power of ten: the factor joins the unit.
  const Drawn big = series_about(1.1e6, 1e5, 8);
  SeriesPicture q = picture_of(big);
  const std::string svg = render_series_svg(decided(q));
  EXPECT_NE(svg.find(">valor (10\u2076 mm)</text>"), std::string::npos);
  EXPECT_NE(svg.find(">x(i+1) contra x(i) (\u00D710\u2076)</text>"), std::string::npos);

  for (const auto& [title, unit] :
       std::vector<std::pair<std::string, std::string>>{{"Caudal medio (m3/s)", "m3/s"},
                                                        {"Precipitacao (mm) 1961-2000", "mm"},
                                                        {"Caudal (m3/s) (1961-2000)", "m3/s"},
                                                        {"Serie sem unidade", ""},
                                                        {"Serie (dados do posto)", ""}}) {
    EXPECT_EQ(unit_in_title(title), unit) << title;
  }
}

TEST(PictureLabels, LongTitleWrappedAndShortenedWholeInTheTitleElement) {
  Drawn s = series_about(800.0, 300.0, 9);
  s.title = "Precipitacao anual";
  for (int i = 0; i < 30; ++i) s.title += " no posto udometrico numero " + std::to_string(i);
  const std::string svg = render_series_svg(decided(picture_of(s)));
  EXPECT_NE(svg.find("<title>" + s.title + " - ensaio.txt</title>"), std::string::npos);
  EXPECT_EQ(count_of(svg, "class=\"heading\""), 2u);
  EXPECT_NE(svg.find("...</text>"), std::string::npos);
  TempDir dir;
  const auto image = rendering::parse_and_render(svg, dir.path(), "long-title");
  ASSERT_TRUE(image);
  // No ink of the heading beyond the picture's right margin.
  EXPECT_EQ(ink_runs(*image, {static_cast<double>(image->width) - 15, 0, 15, 80}, true, 1), 0);
  // Both lines hold ink across most of the width.
  EXPECT_GT(ink_runs(*image, {600, 10, 330, 22}, true, 1), 0);
  EXPECT_GT(ink_runs(*image, {600, 32, 330, 20}, true, 1), 0);
}

TEST(PictureLabels, WarningsAsFootnotesAndEmptySubSeriesNotApplicable) {
  const Drawn s = series_about(800.0, 300.0, 10);
  SeriesPicture p = picture_of(s);
  p.n1 = 0;
  p.warnings = {"uma sub-serie vazia (N1 = 0, N2 = 40)", "anos em falta: 1963-1964 (2 ao todo)"};
  const std::string svg = render_series_svg(decided(p));
  EXPECT_NE(svg.find(">Aviso: uma sub-serie vazia (N1 = 0, N2 = 40)</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Aviso: anos em falta: 1963-1964 (2 ao todo)</text>"), std::string::npos);
  EXPECT_EQ(count_of(svg, ">nao aplicavel (sub-serie vazia)</text>"), 2u);
  EXPECT_NE(svg.find("height=\"635\""), std::string::npos);  // one line more than one footnote
  for (int i = 0; i < 6; ++i) p.warnings.push_back("mais um");
  const std::string many = render_series_svg(decided(p));
  EXPECT_EQ(count_of(many, "class=\"warning\""), 5u);
  EXPECT_NE(many.find(">... e mais 4 avisos (ver o relatorio)</text>"), std::string::npos);
  TempDir dir;
  EXPECT_TRUE(rendering::parse_and_render(many, dir.path(), "footnotes"));
}

// Where a caption's text element starts and ends: its x, its anchor and its
// width as the pictures measure it (bold, 12 px).
std::pair<double, double> heading_extent(const std::string& svg, const std::string& text) {
  const std::size_t end = svg.find(">" + text + "</text>");
  const std::size_t start = svg.rfind("<text", end);
  if (end == std::string::npos || start == std::string::npos) return {0.0, 0.0};
  const std::string element = svg.substr(start, end - start);
  const std::size_t x_at = element.find(" x=\"") + 4;
  const double x = std::stod(element.substr(x_at, element.find('"', x_at) - x_at));
  const double width = text_width(text, 12.0, true);
  return element.find("text-anchor=\"end\"") != std::string::npos ? std::pair{x - width, x}
                                                                  : std::pair{x, x + width};
}

TEST(PictureLabels, EnglishTexts) {
  const Drawn s = series_about(800.0, 300.0, 11);
  SeriesPicture p = picture_of(s);
  p.language = Language::english;
  // A small sample's homogeneity of the mean: its rank sum W, not a z.
  p.outcomes[2] = {0, 41.5f, 0.0f};
  const std::string svg = render_series_svg(decided(p));
  for (const char* text :
       {">year</text>", ">File: ensaio.txt</text>", ">split after 1980 (N1 = 20)</text>",
        ">x(i+1) against x(i)</text>", ">Test</text>", ">exact p</text>", ">not significant</text>",
        ">Trend (Kendall)</text>", ">z</text>", ">p-value</text>", ">0.500</text>",
        ">W 41.500</text>"}) {
    EXPECT_NE(svg.find(text), std::string::npos) << text;
  }
  for (const char* text : {">ano</text>", "Ficheiro", "divisao", "contra", "significativo", "ALFAP",
                           "Statistic", ">41.500</text>"}) {
    EXPECT_EQ(svg.find(text), std::string::npos) << text;
  }
  // The headings stand apart: the p-value's wider heading clear of "Approx.".
  const auto approx = heading_extent(svg, "Approx.");
  const auto p_value = heading_extent(svg, "p-value");
  const auto exact = heading_extent(svg, "exact p");
  EXPECT_GT(approx.first, 0.0);
  EXPECT_GE(p_value.first - approx.second, 6.0) << approx.second << " " << p_value.first;
  EXPECT_GE(exact.first - p_value.second, 6.0) << p_value.second << " " << exact.first;
  // In Portuguese the caption keeps the results file's words.
  p.language = Language::portuguese;
  const std::string pt = render_series_svg(decided(p));
  for (const char* text : {">Estatistica</text>", ">ALFAP</text>", ">41.500</text>"}) {
    EXPECT_NE(pt.find(text), std::string::npos) << text;
  }
}

TEST(TextFit, WrapsAtBlanksAndShortensTheRest) {
  EXPECT_EQ(wrapped("curto", 100.0, 12.0, false, 2), std::vector<std::string>{"curto"});
  const std::vector<std::string> lines =
      wrapped("um dois tres quatro cinco seis", 60.0, 12.0, false, 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "um dois");
  EXPECT_EQ(lines[1].substr(lines[1].size() - 3), "...");
  for (const std::string& line : lines) EXPECT_LE(text_width(line, 12.0), 60.0) << line;
  EXPECT_GT(text_width("mmm", 12.0), text_width("iii", 12.0));
  EXPECT_GT(text_width("a", 12.0, true), text_width("a", 12.0));
}

}  // namespace
