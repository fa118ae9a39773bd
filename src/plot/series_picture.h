// SPDX-License-Identifier: MIT
// The picture of one analysed series, as a self-contained SVG 1.1 document:
// what each of the four randomness tests looks at, drawn from the series.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exact/exact.h"
#include "methods/test_verdict.h"
#include "stats/randomness.h"
#include "wording/wording.h"

struct SeriesPicture {
  std::string_view title;        // the series' title line, as read
  std::string_view file_name;    // the series path as given
  std::span<const float> years;  // the first item of each record, as read
  std::span<const float> values;
  std::int32_t n1;
  std::array<TestOutcome, 4> outcomes;  // autocorrelation, trend, mean, variance
  ExactPValues exact;
  double trend_slope;  // theil_sen_slope(years, values): NaN when it has none
  std::array<methods::TestVerdict, 4> test_verdicts = {};  // each test's own, at `alpha`
  Language language = Language::portuguese;
  // The value axis's label: the column the values came from (a table's
  // header; empty for the program's own format) and the unit (none: the
  // title's last parentheses, as in "(mm)"; an empty one shows none).
  std::string_view value_column = {};
  std::optional<std::string> unit = std::nullopt;
  std::vector<std::string> warnings = {};  // shown as footnotes, in the picture's language
  // Beyond the four tests: the level of every verdict, Pettitt's change (the
  // last year before it, and the p of Pettitt's test of the series
  // pre-whitened with its lag-1 correlation), the 95 % interval of the Theil-Sen slope
  // (a band about its line) and the series' verdict, in the picture's language.
  double alpha = 0.05;
  std::optional<double> change_year = std::nullopt, change_p = std::nullopt;
  std::optional<double> change_p_floor = std::nullopt;  // 1/(B + 1) where change_p was drawn
  std::optional<double> slope_lower = std::nullopt, slope_upper = std::nullopt;
  std::string verdict = {};
};

// The unit a title gives in parentheses, "(mm)" or "(m3/s)": the last
// parentheses holding a short word without blanks with a letter in it;
// empty when it gives none.
std::string unit_in_title(std::string_view title);

// The label of the value axis: the column, or "valor"/"value", then the
// unit in parentheses, with the factor the labels are divided by.
std::string value_axis_label(const SeriesPicture& picture, int exponent);

// The picture: heading (title line and file name); the values against their
// years, joined where the years are consecutive, with the split after n1, each
// sub-series' mean and a band of one standard deviation, and the Theil-Sen
// line; the lag-1 scatter; a table of the four tests. A series longer than
// the panel is wide is drawn as the first, lowest, highest and last value of
// each pixel column, so the document stays small. Years and values that are
// not finite are left out of the drawing. The title is wrapped to two lines
// and then shortened to the picture's width (the whole of it stays in the
// document's <title>); tick labels never overlap, at any magnitude; the
// warnings close the picture, one line each.
std::string render_series_svg(const SeriesPicture& picture);
