// SPDX-License-Identifier: MIT
// A series' verdict at a level: which of the findings of the tests and the
// change-point test hold, as codes and as a Portuguese sentence.
#pragma once

#include <optional>
#include <string>

namespace methods {

// The probabilities a verdict is read from; an empty one decides nothing.
struct VerdictInputs {
  std::optional<double> autocorrelation_p;  // the lag-1 test
  std::optional<double> trend_p;            // a trend test that keeps its level under AR(1)
  double trend_direction = 0.0;             // the sign of its statistic (> 0 rising)
  std::optional<double> change_p;           // a change-point test, likewise
  std::optional<double> change_year;        // where the change is placed
  std::optional<double> mean_p;             // the homogeneity tests, likewise
  std::optional<double> variance_p;
  bool long_memory = false;  // the series looks like long memory, under which no level is kept
};

struct Verdict {
  bool autocorrelated = false;
  int trend = 0;                 // 1 rising, -1 falling, 0 none
  bool trend_corrected = false;  // found on a series the lag-1 test finds autocorrelated
  bool change = false;
  std::optional<double> change_year;
  bool mean_shift = false;
  bool variance_change = false;
  bool level_not_kept = false;  // a trend, change or shift of the mean found under long memory
};

// Each finding whose p is below alpha (p < alpha).
Verdict verdict_of(const VerdictInputs& inputs, double alpha);

// The codes joined by ';': autocorrelated, trend_up or trend_down, change, mean_shift,
// variance_change, or none.
std::string verdict_codes(const Verdict& verdict);

// The sentence of the report, "tendencia decrescente (corrigida da autocorrelacao), mudanca
// apos 1898", followed by "; nivel nao garantido (memoria longa provavel)" when
// level_not_kept.
std::string verdict_sentence(const Verdict& verdict);

// The same in English: "falling trend (corrected for autocorrelation), change after 1898".
std::string verdict_sentence_english(const Verdict& verdict);

}  // namespace methods
