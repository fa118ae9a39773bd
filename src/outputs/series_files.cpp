// SPDX-License-Identifier: MIT
// The results file and the picture of an analysed series.
#include "outputs/series_files.h"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "analysis/analysis.h"
#include "methods/verdict.h"
#include "plot/series_picture.h"
#include "results/format.h"
#include "results/layouts.h"

std::string results_file_bytes(std::string_view typed_name, const SeriesResult& result) {
  std::string bytes;
  const auto append = [&](std::string_view line) { bytes += line; };
  write_layout(banner_layout(), {}, append);
  const std::array<LayoutValue, 1> header = {typed_name};
  write_layout(results_header_layout(), header, append);
  write_layout(column_titles_layout(), {}, append);
  write_layout(result_row_layout(), result_row_values(result.n, result.outcomes), append);
  write_layout(legend_layout(), {}, append);
  return bytes;
}

std::string picture_svg(const SeriesResult& result, std::span<const float> years,
                        std::span<const float> values, const PictureSettings& settings) {
  const Language language = settings.language;
  const std::int32_t n1 = result.n1.value_or(0);
  const double slope = result.trend_slope.value_or(std::numeric_limits<double>::quiet_NaN());
  const std::string shown_name = series_name(result);  // outlives the picture's view of it
  std::vector<std::string> warnings;
  for (const Phrase& warning : shown_warnings(result)) warnings.push_back(warning.in(language));
  SeriesPicture picture{result.title, shown_name,      years,        values,
                        n1,           result.outcomes, result.exact, slope};
  picture.test_verdicts = result.test_verdicts;
  picture.language = language;
  if (settings.column_names_values) picture.value_column = result.station;
  picture.unit = settings.unit;
  picture.warnings = std::move(warnings);
  const Findings& f = result.findings;
  picture.alpha = settings.alpha;
  picture.change_year = f.change_year;
  // The change's p is the one the verdict reads: Pettitt's test of the pre-whitened series.
  picture.change_p = f.change_prewhitened_p;
  picture.change_p_floor = f.change_prewhitened_floor;
  picture.slope_lower = f.slope_lower;
  picture.slope_upper = f.slope_upper;
  picture.verdict = f.verdict_text.in(language);
  return render_series_svg(picture);
}
