// The methods beyond the four tests applied to one analysed series, and what
// the batch reads from them: the p each test contributes to the network and
// the series' verdict.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "batch/options.h"
#include "batch/series_result.h"
#include "beyond/verdict.h"

// Pettitt's permutation p is drawn for series of at most this many values.
inline constexpr std::size_t kMostPermutedValues = 1000;

// The findings of the series (years, values) whose four tests gave `outcomes`; a value that is
// not defined stays empty and the findings' notes say why.
Findings findings_of(std::span<const float> years, std::span<const float> values,
                     const std::array<TestOutcome, 4>& outcomes, std::optional<double> trend_slope,
                     const Options& options);

// The p of each test in the network: the exact p where there is one, else the normal p.
std::array<std::optional<double>, 4> network_p(const SeriesResult& result);

// The series' verdict at the level alpha.
beyond::Verdict series_verdict(const SeriesResult& result, double alpha);
