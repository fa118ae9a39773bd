// The picture of one analysed series, as a self-contained SVG 1.1 document:
// what each of the four randomness tests looks at, drawn from the series.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "exact/exact.h"
#include "stats/randomness.h"

struct SeriesPicture {
  std::string_view title;        // the series' title line, as read
  std::string_view file_name;    // the series path as given
  std::span<const float> years;  // the first item of each record, as read
  std::span<const float> values;
  std::int32_t n1;
  std::array<TestOutcome, 4> outcomes;  // autocorrelation, trend, mean, variance
  ExactPValues exact;
  double trend_slope;  // theil_sen_slope(years, values): NaN when it has none
};

// The picture: heading (title line and file name); the values against their
// years, joined where the years are consecutive, with the split after n1, each
// sub-series' mean and a band of one standard deviation, and the Theil-Sen
// line; the lag-1 scatter; a table of the four tests. A series longer than
// the panel is wide is drawn as the first, lowest, highest and last value of
// each pixel column, so the document stays small. Years and values that are
// not finite are left out of the drawing.
std::string render_series_svg(const SeriesPicture& picture);
