// SPDX-License-Identifier: MIT
// What a whole network of series says about one test: the false discovery
// rate of Y. Benjamini and Y. Hochberg ("Controlling the false discovery
// rate", JRSS B 57(1), 1995) and Walker's field test (G. T. Walker, "Correlation
// in seasonal variations of weather", Memoirs of the Indian Meteorological
// Department 21, 1914; D. S. Wilks, "On field significance and the false
// discovery rate", J. Appl. Meteor. Climatol. 45, 2006).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace methods {

// Benjamini-Hochberg q in the order of p: q_(i) = min over j >= i of m p_(j) / j, at most 1.
std::vector<double> benjamini_hochberg(std::span<const double> p);

// The network's summary of one test at the level alpha.
struct FieldSummary {
  std::int64_t series = 0;       // m: the series with a p
  std::int64_t significant = 0;  // p < alpha
  double expected = 0.0;         // m alpha, the number expected by chance
  std::int64_t discoveries = 0;  // q <= alpha
  double smallest_p = 1.0;       // Walker: the smallest p ...
  double walker_level = 0.0;     // ... against 1 - (1 - alpha)^(1/m)
  bool walker_significant = false;
};

// The summary of the p and their q (same order) at alpha.
FieldSummary field_summary(std::span<const double> p, std::span<const double> q, double alpha);

// A batch's network: p[s][test] for each series s in argument order; empty for a series without
// a p for the test.
using NetworkP = std::vector<std::array<std::optional<double>, 4>>;

// q[s][test], over the series with a p for that test; empty where p is.
NetworkP network_q(const NetworkP& p);

// Per test, the summary at alpha over the series with a p for it: what the report and the page
// show of the network.
using NetworkSummary = std::array<FieldSummary, 4>;
NetworkSummary network_summary(const NetworkP& p, double alpha);
// The same with q = network_q(p), computed once by the caller.
NetworkSummary network_summary(const NetworkP& p, const NetworkP& q, double alpha);

}  // namespace methods
