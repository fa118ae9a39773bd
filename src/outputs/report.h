// SPDX-License-Identifier: MIT
// The readable report of one series, in Portuguese without diacritics as
// the dialogue writes (or in English): title, N, years covered, split, and
// per test the statistic, whether the normal approximation was used, ALFAP
// and a plain verdict at the 5 % level, then the warnings.
#pragma once

#include <string>

#include "analysis/series_result.h"
#include "wording/wording.h"

// The report's lines for the series, ended by LF, with a blank line after; its
// verdicts at the level alpha.
std::string series_report(const SeriesResult& result, Language language = Language::portuguese,
                          double alpha = 0.05);
