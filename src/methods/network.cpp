// SPDX-License-Identifier: MIT
// Benjamini-Hochberg q-values by one sort and a running minimum from the
// largest p down; Walker's test from the smallest p; both over each test's
// column of a batch.
#include "methods/network.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <utility>

#include "parallel/pool.h"

namespace methods {

std::vector<double> benjamini_hochberg(std::span<const double> p) {
  const std::size_t m = p.size();
  // The places in ascending order of p, equal p in their own order: the
  // pairs (p, place) sorted, or where a p is NaN (unordered with every p)
  // the places sorted stably by p.
  std::vector<std::size_t> order(m);
  if (std::none_of(p.begin(), p.end(), [](double v) { return std::isnan(v); })) {
    std::vector<std::pair<double, std::size_t>> items(m);
    for (std::size_t k = 0; k < m; ++k) items[k] = {p[k], k};
    std::sort(items.begin(), items.end());
    for (std::size_t k = 0; k < m; ++k) order[k] = items[k].second;
  } else {
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return p[a] < p[b]; });
  }
  std::vector<double> q(m);
  double running = 1.0;
  for (std::size_t i = m; i-- > 0;) {
    const double adjusted = static_cast<double>(m) * p[order[i]] / static_cast<double>(i + 1);
    running = std::min(running, adjusted);
    q[order[i]] = running;
  }
  return q;
}

FieldSummary field_summary(std::span<const double> p, std::span<const double> q, double alpha) {
  FieldSummary s;
  s.series = static_cast<std::int64_t>(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] < alpha) ++s.significant;
    if (i < q.size() && q[i] <= alpha) ++s.discoveries;
    s.smallest_p = std::min(s.smallest_p, p[i]);
  }
  s.expected = static_cast<double>(s.series) * alpha;
  if (s.series > 0) {
    // 1 - (1 - alpha)^(1/m), without the cancellation of 1 minus a number near 1.
    s.walker_level = -std::expm1(std::log1p(-alpha) / static_cast<double>(s.series));
    s.walker_significant = s.smallest_p <= s.walker_level;
  }
  return s;
}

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
  const auto column_q = [&](std::size_t test) {
    const Column c = column_of(p, test);
    const std::vector<double> adjusted = benjamini_hochberg(c.p);
    for (std::size_t k = 0; k < c.series.size(); ++k) q[c.series[k]][test] = adjusted[k];
  };
  // A large network's four columns at once on the run's threads (each
  // writes its own q); a small one's take less than starting a thread.
  constexpr std::size_t kSpreadSeries = std::size_t{1} << 14;
  if (p.size() < kSpreadSeries) {
    for (std::size_t test = 0; test < 4; ++test) column_q(test);
  } else {
    parallel::for_each(4, parallel::threads(), parallel::thread_handlers(), column_q);
  }
  return q;
}

NetworkSummary network_summary(const NetworkP& p, double alpha) {
  return network_summary(p, network_q(p), alpha);
}

NetworkSummary network_summary(const NetworkP& p, const NetworkP& q, double alpha) {
  NetworkSummary summary;
  for (std::size_t test = 0; test < 4; ++test) {
    const Column c = column_of(p, test);
    std::vector<double> adjusted(c.series.size());
    for (std::size_t k = 0; k < c.series.size(); ++k) adjusted[k] = *q[c.series[k]][test];
    summary[test] = field_summary(c.p, adjusted, alpha);
  }
  return summary;
}

}  // namespace methods
