// SPDX-License-Identifier: MIT
// Each test's column of p-values gathered, adjusted and summed up.
#include "analysis/network_summary.h"

namespace {

// The p of one test, in series order, and where each came from.
struct Column {
  std::vector<double> p;
  std::vector<std::size_t> series;
};

Column column_of(const NetworkP& p, std::size_t test) {
  Column c;
  for (std::size_t s = 0; s < p.size(); ++s) {
    if (p[s][test]) {
      c.p.push_back(*p[s][test]);
      c.series.push_back(s);
    }
  }
  return c;
}

}  // namespace

NetworkP network_q(const NetworkP& p) {
  NetworkP q(p.size());
  for (std::size_t test = 0; test < 4; ++test) {
    const Column c = column_of(p, test);
    const std::vector<double> adjusted = methods::benjamini_hochberg(c.p);
    for (std::size_t k = 0; k < c.series.size(); ++k) q[c.series[k]][test] = adjusted[k];
  }
  return q;
}

std::array<methods::FieldSummary, 4> network_summary(const NetworkP& p, double alpha) {
  std::array<methods::FieldSummary, 4> summary;
  for (std::size_t test = 0; test < 4; ++test) {
    const Column c = column_of(p, test);
    summary[test] = methods::field_summary(c.p, methods::benjamini_hochberg(c.p), alpha);
  }
  return summary;
}
