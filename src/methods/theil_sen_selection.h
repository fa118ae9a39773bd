// SPDX-License-Identifier: MIT
// The Theil-Sen selection's sizes, exposed so that tests can walk every path
// of the selection (several rounds, the listing, samples drawn from the
// counts) on series short enough to check against all pairs.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "methods/theil_sen.h"

// Sizes that steer the selection; 0 takes the default for the series' length.
struct TheilSenTuning {
  // Series with at most this many pairs of distinct years list every slope.
  std::int64_t all_pairs_up_to = 0;
  // An interval holding at most this many pairs is listed in one pass.
  std::int64_t listing_limit = 0;
  // Pairs drawn into each round's sample.
  std::int64_t sample_size = 0;
  // Threads of a pass, the calling one among them.
  std::int64_t threads = 0;
  // A pass is cut into parts of at least this many points (on threads > 1).
  std::int64_t points_per_part = 0;
};

// theil_sen_slope, theil_sen_ranked_slopes and theil_sen_slopes with explicit sizes.
double theil_sen_slope_tuned(std::span<const float> years, std::span<const float> values,
                             const TheilSenTuning& tuning);
std::vector<double> theil_sen_ranked_slopes_tuned(std::span<const float> years,
                                                  std::span<const float> values,
                                                  std::span<const std::int64_t> ranks,
                                                  const TheilSenTuning& tuning);
TheilSenSlopes theil_sen_slopes_tuned(
    std::span<const float> years, std::span<const float> values,
    const std::function<std::vector<std::int64_t>(std::int64_t pairs)>& ranks_of,
    const TheilSenTuning& tuning);
