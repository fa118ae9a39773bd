// SPDX-License-Identifier: MIT
// The report's lines for the methods beyond the four tests, in the report's
// language, and the network's summary after the last series.
#pragma once

#include <string>

#include "analysis/series_result.h"
#include "methods/network.h"
#include "wording/wording.h"

// One line per method for an analysed series, ended by LF.
std::string findings_report(const SeriesResult& result, double alpha, Language language);

// The network's summary of the batch: per test, over the series with a p, how many are
// significant at alpha, how many chance gives, how many have q <= alpha, and Walker's test;
// ended by a blank line.
std::string network_report(const methods::NetworkSummary& summary, double alpha, Language language);
