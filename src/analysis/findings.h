// SPDX-License-Identifier: MIT
// The methods beyond the four tests applied to one analysed series, and what
// the batch reads from them: the p each test contributes to the network and
// the series' verdict.
#pragma once

#include <array>
#include <functional>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/series_parts.h"
#include "analysis/series_result.h"
#include "methods/kendall_counts.h"
#include "methods/verdict.h"

// Pettitt's permutation p is drawn for series of at most this many values.
inline constexpr std::size_t kMostPermutedValues = 1000;

// Whether Pettitt's permutation p is drawn for a series of n values.
bool permutation_p_drawn(std::int32_t permutations, std::size_t n);

// The Theil-Sen slope of a series and the ends of its 95 % interval, found
// in the same passes of one selection, with the trend test's counts whose
// variance gives the interval's ranks.
struct TrendSlopes {
  std::optional<double> slope;                  // none without two distinct years
  std::optional<methods::KendallCounts> trend;  // when every value is finite
  bool interval_ranks = false;                  // whether the interval has ranks among the pairs
  std::optional<double> lower, upper;           // its ends, when it has
};

// What the lag-1 and trend tests counted on the series, which the findings start from
// where it was counted.
struct SerialTallies {
  KendallTally lag1;
  KendallTally trend;
};

// The slope (over the finite points) and, when every value is finite, the interval.
TrendSlopes trend_slopes_of(std::span<const float> years, std::span<const float> values,
                            const KendallTally& trend);

// The findings of the series (years, values) whose four tests gave `outcomes` and whose
// trend_slopes_of gave `slopes`; a value that is not defined stays empty and the findings'
// notes say why. `twice`, when given, holds twice the mid-ranks of the values (as
// methods::twice_mid_ranks gives them), which are then not ranked again; so below.
Findings findings_of(std::span<const float> years, std::span<const float> values,
                     const std::array<TestOutcome, 4>& outcomes, const TrendSlopes& slopes,
                     const KendallTally& lag1, std::int32_t permutations,
                     std::span<const std::int32_t> twice = {});

// The Theil-Sen slope of a series and its findings.
struct SeriesFindings {
  std::optional<double> trend_slope;  // none without two distinct years
  Findings findings;
};

// The slope (trend_slopes_of) and findings_of the series, their independent
// parts run at once on `parts` when it has threads to spare: started before
// `before` runs on this thread (the reading's checks, the serial tests that
// fill `tallies` and end `counted`, the split; a failure of it gives the
// parts up), then `meanwhile` (which may set `outcomes`) before `outcomes` is
// read. The same results as one after another, which they are without
// threads to spare.
SeriesFindings findings_of(std::span<const float> years, std::span<const float> values,
                           const std::array<TestOutcome, 4>& outcomes, const SerialTallies& tallies,
                           const std::shared_future<void>& counted, std::int32_t permutations,
                           SeriesParts& parts, const std::function<void()>& before,
                           const std::function<void()>& meanwhile,
                           std::span<const std::int32_t> twice = {});

// The findings a verdict on a persistent series reads (Findings' persistent_trend_* to
// variance_prewhitened_p), added to an analysed series of `values` split after result.n1;
// Pettitt's test of the pre-whitened series by `permutations` draws where
// permutation_p_drawn, else by Pettitt's approximation. Where one of the trend, change and
// mean tests finds something at the level alpha, the long-memory fit says whether its level
// is kept. `trend_tally`, when given, holds what the trend test counted on `values`.
void add_persistence_findings(SeriesResult& result, std::span<const float> values,
                              std::int32_t permutations, double alpha,
                              std::span<const std::int32_t> twice = {},
                              const KendallTally* trend_tally = nullptr);

// The p of each test in the network: the exact p where there is one, else the normal p.
std::array<std::optional<double>, 4> network_p(const SeriesResult& result);

// The series' verdict at the level alpha.
methods::Verdict series_verdict(const SeriesResult& result, double alpha);

// What every writer shows of an analysed series at the level alpha, decided
// here once: each test's own verdict and the series' verdict.
void decide(SeriesResult& result, double alpha);
