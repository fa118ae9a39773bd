// SPDX-License-Identifier: MIT
// Each of the four tests' own verdict at a level, decided once per series and
// shown as it is by the report, the pictures and the page.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "stats/randomness.h"

namespace methods {

enum class TestVerdict : std::uint8_t {
  not_applicable,  // a homogeneity test of a series with an empty sub-series
  none,            // no normal approximation and no exact p: a small sample
  significant,     // its p below the level
  not_significant,
};

// By ALFAP where the normal approximation was used, else by the exact p where
// there is one (p < alpha); `applies` false gives not_applicable.
TestVerdict test_verdict(const TestOutcome& outcome, std::optional<double> exact, bool applies,
                         double alpha);

// The four tests' verdicts (autocorrelation, trend, mean, variance) of a
// series of n values split after n1: the homogeneity tests apply when neither
// sub-series is empty.
std::array<TestVerdict, 4> test_verdicts(const std::array<TestOutcome, 4>& outcomes,
                                         const std::array<std::optional<double>, 4>& exact,
                                         std::int32_t n, std::int32_t n1, double alpha);

}  // namespace methods
