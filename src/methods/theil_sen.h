// SPDX-License-Identifier: MIT
// Theil-Sen estimate of a series' trend: the median of the slopes between
// every two of its points with different years.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// Theil-Sen slope (per year) of values against years; NaN when fewer than two distinct years.
// Points whose year or value is not finite are left out. The slopes
// (x_j - x_i) / (t_j - t_i) are taken over the pairs with t_i != t_j; with an
// even number of them the median is the mean of the two middle ones. The
// result equals the median of those slopes computed in double precision and
// sorted, whenever the differences of the values (and of the years) are exact
// in double precision: when all of them are multiples of one power of two 2^m
// and below 2^(m+52) in magnitude, as values that are zero or between 0.01 and
// 10^6 in magnitude always are.
double theil_sen_slope(std::span<const float> years, std::span<const float> values);

// How many slopes theil_sen_slope takes the median of: the pairs of finite points with
// different years.
std::int64_t theil_sen_pair_count(std::span<const float> years, std::span<const float> values);

// The slopes of the given 1-based ranks (each 1..theil_sen_pair_count) among those slopes in
// ascending order, found by the same selection and exact comparisons as the median.
std::vector<double> theil_sen_ranked_slopes(std::span<const float> years,
                                            std::span<const float> values,
                                            std::span<const std::int64_t> ranks);

// The median of the slopes (theil_sen_slope) and the slopes of the 1-based ranks that
// ranks_of(pairs) asks for among the `pairs` (theil_sen_ranked_slopes; ranks_of is called only
// when there is a pair), found in the same passes of one selection: NaN and none without a pair.
struct TheilSenSlopes {
  double median = 0.0;
  std::vector<double> ranked;  // in the order ranks_of gave the ranks
};
TheilSenSlopes theil_sen_slopes(
    std::span<const float> years, std::span<const float> values,
    const std::function<std::vector<std::int64_t>(std::int64_t pairs)>& ranks_of);

// The Theil-Sen line: through (median year, median value) with `slope`, the
// theil_sen_slope of the same years and values (computed once by the
// caller), the medians taken over the same points. All three are NaN when
// the slope is.
struct TheilSenLine {
  double slope = 0.0;
  double year = 0.0;
  double value = 0.0;
  double at(double t) const { return value + slope * (t - year); }
};
TheilSenLine theil_sen_line(std::span<const float> years, std::span<const float> values,
                            double slope);
