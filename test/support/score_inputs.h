// SPDX-License-Identifier: MIT
// The integer scores the homogeneity tests' exact values count, formed as
// the tests form them: twice the mid-ranks (the rank sum), and four times the
// squared mid-ranks of the deviations from each sub-series' mean (the
// squared ranks). For the tests and benchmarks of the exact values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stats/randomness.h"

namespace score_inputs {

// Twice the mid-ranks of v, as RankX gives them.
inline std::vector<std::int64_t> twice_ranks(const std::vector<float>& v) {
  std::vector<float> rank(v.size());
  std::int32_t ties = 0;
  RankX(v.data(), static_cast<std::int32_t>(v.size()), ties, rank.data());
  std::vector<std::int64_t> twice(v.size());
  for (std::size_t k = 0; k < v.size(); ++k) twice[k] = static_cast<std::int64_t>(2.0f * rank[k]);
  return twice;
}

// The squared-ranks scores of x split after its first n1 values.
inline std::vector<std::int64_t> squared_rank_scores(const std::vector<float>& x, std::int32_t n1) {
  std::vector<float> d(x.size());
  TVarDeviations(x.data(), n1, x.data() + n1, static_cast<std::int32_t>(x.size()) - n1, d.data());
  std::vector<std::int64_t> s = twice_ranks(d);
  for (std::int64_t& a : s) a *= a;
  return s;
}

// The scores of either test.
inline std::vector<std::int64_t> scores_of(const std::vector<float>& x, std::int32_t n1,
                                           bool squared) {
  return squared ? squared_rank_scores(x, n1) : twice_ranks(x);
}

}  // namespace score_inputs
