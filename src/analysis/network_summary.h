// SPDX-License-Identifier: MIT
// The network of a batch: each test's p over the series that have one, their
// Benjamini-Hochberg q, and the summary the report and the page show.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "methods/network.h"

// p[s][test] for each series s in argument order; empty for a series without a p for the test.
using NetworkP = std::vector<std::array<std::optional<double>, 4>>;

// q[s][test], over the series with a p for that test; empty where p is.
NetworkP network_q(const NetworkP& p);

// Per test, the summary at alpha.
std::array<methods::FieldSummary, 4> network_summary(const NetworkP& p, double alpha);
