// SPDX-License-Identifier: MIT
// Distribution of a sum of m of N fixed integer scores chosen at random, by the
// shift algorithm (Streitberg and Roehmel, "Exact distributions for permutation
// and rank tests: an introduction to some recently published algorithms",
// Statistical Software Newsletter 12, 1986, 10-17): taking the scores one at
// a time, the number of j-subsets with score sum v satisfies
//   f_i(j, v) = f_(i-1)(j, v) + f_(i-1)(j - 1, v - a_i),
// the second term the table of j - 1 shifted by the score a_i. The two tails
// are counted apart, each over the sums up to its own limit only: the lower
// tail on the scores less their least value, the upper tail on the largest
// value less the scores, both divided by their greatest common divisor.
#include "exact/score_sum.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <span>
#include <vector>

#include "exact/counting.h"

namespace exact {

namespace {

// The shift algorithm's visits for m-subsets of the ascending non-negative
// scores b with sums up to `limit`: visit(j, shift, end) adds row j - 1,
// shifted by `shift`, into row j over the sums shift..end. A row is visited
// only where it can still end within the limit: up to the largest sum a
// j-subset of the scores so far reaches, below the limit less the least the
// m - j scores still to come add (the next ones, the scores ascending), and
// only while m - j scores are left at all. A visit that returns false ends
// the sweep.
template <class Visit>
void sweep(const std::vector<std::int64_t>& b, std::int32_t m, std::int64_t limit, Visit visit) {
  const std::size_t n = b.size();
  const std::size_t rows = static_cast<std::size_t>(m) + 1;
  std::vector<std::int64_t> before(n + 1, 0);  // before[i] = b[0] + ... + b[i-1]
  for (std::size_t i = 0; i < n; ++i) before[i + 1] = before[i] + b[i];
  std::vector<std::int64_t> reach(rows, 0);  // largest sum held in row j
  for (std::size_t i = 1; i <= n; ++i) {
    const std::int64_t shift = b[i - 1];
    if (shift > limit) break;  // ascending: no later score fits either
    const std::size_t top = std::min(i, rows - 1);
    const std::size_t left = n - i;
    const std::size_t need = std::max<std::size_t>(rows - 1 > left ? rows - 1 - left : 1, 1);
    // Descending, so that row j - 1 is still that of the scores before.
    for (std::size_t j = top; j >= need; --j) {
      const std::size_t still = rows - 1 - j;  // scores to come: b[i..i+still)
      const std::int64_t room = limit - (before[i + still] - before[i]);
      const std::int64_t end = std::min(room, reach[j - 1] + shift);
      if (end < shift) continue;
      if (!visit(j, static_cast<std::size_t>(shift), static_cast<std::size_t>(end))) return;
      reach[j] = std::max(reach[j], end);
    }
  }
}

// Number of m-subsets of the ascending non-negative scores b whose sum is at
// most `limit`.
template <class Count>
Count subsets_up_to(const std::vector<std::int64_t>& b, std::int32_t m, std::int64_t limit) {
  if (limit < 0) return Count{};
  const std::size_t width = static_cast<std::size_t>(limit) + 1;
  std::vector<Count> f((static_cast<std::size_t>(m) + 1) * width, Count{});
  f[0] = 1;
  sweep(b, m, limit, [&](std::size_t j, std::size_t shift, std::size_t end) {
    Count* to = &f[j * width];
    const Count* from = &f[(j - 1) * width];
    for (std::size_t v = shift; v <= end; ++v) to[v] += from[v - shift];
    return true;
  });
  Count total{};
  for (std::size_t v = 0; v < width; ++v) total += f[static_cast<std::size_t>(m) * width + v];
  return total;
}

// The cells subsets_up_to adds into, or the cells it holds where more; once
// either is known to exceed `stop_above`, some value above it, found without
// sweeping further (what it holds is known first, from the sizes alone).
double cells_up_to(const std::vector<std::int64_t>& b, std::int32_t m, std::int64_t limit,
                   double stop_above) {
  double cells = 0.0;
  if (limit < 0) return cells;
  const double held = (static_cast<double>(m) + 1.0) * (static_cast<double>(limit) + 1.0);
  if (held > stop_above) return held;
  sweep(b, m, limit, [&](std::size_t, std::size_t shift, std::size_t end) {
    cells += static_cast<double>(end + 1 - shift);
    return cells <= stop_above;
  });
  return std::max(cells, held);
}

// floor(a / b) for b > 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

struct Reduced {
  std::int64_t least = 0, most = 0, step = 0;
};

Reduced reduce(std::span<const std::int64_t> scores) {
  Reduced r;
  if (scores.empty()) return r;
  r.least = *std::min_element(scores.begin(), scores.end());
  r.most = *std::max_element(scores.begin(), scores.end());
  for (const std::int64_t a : scores) {
    r.step = std::gcd(r.step, a - r.least);
    if (r.step == 1) break;  // it stays 1
  }
  return r;
}

// The two tails as sums of reduced scores up to a limit: the lower tail on
// (a - least) / step, the upper one on (most - a) / step, each ascending.
struct Limits {
  std::vector<std::int64_t> lower_scores, upper_scores;
  std::int64_t lower = -1, upper = -1;
};

// For sums at least `distance` / N from the expectation, distance > 0. Equal
// scores leave every sum at the expectation: both tails empty.
Limits limits_of(std::span<const std::int64_t> scores, std::int32_t m, std::int64_t distance) {
  const std::int64_t n = static_cast<std::int64_t>(scores.size());
  const std::int64_t all = std::accumulate(scores.begin(), scores.end(), std::int64_t{0});
  const std::int64_t centre = static_cast<std::int64_t>(m) * all;
  const Reduced r = reduce(scores);
  Limits limits;
  if (r.step == 0) return limits;
  for (const std::int64_t a : scores) limits.lower_scores.push_back((a - r.least) / r.step);
  std::sort(limits.lower_scores.begin(), limits.lower_scores.end());
  // (most - a) / step = (most - least) / step - (a - least) / step, the step dividing both.
  const std::int64_t span = (r.most - r.least) / r.step;
  limits.upper_scores.reserve(limits.lower_scores.size());
  for (auto lower = limits.lower_scores.rbegin(); lower != limits.lower_scores.rend(); ++lower) {
    limits.upper_scores.push_back(span - *lower);
  }
  const std::int64_t lower_sum = floor_div(centre - distance, n);      // sum <= this
  const std::int64_t upper_sum = -floor_div(-(centre + distance), n);  // sum >= this
  limits.lower = floor_div(lower_sum - m * r.least, r.step);
  limits.upper = floor_div(m * r.most - upper_sum, r.step);
  return limits;
}

}  // namespace

template <class Count>
Tail<Count> score_sum_tail(std::span<const std::int64_t> scores, std::int32_t m,
                           std::int64_t observed) {
  const std::int64_t n = static_cast<std::int64_t>(scores.size());
  Tail<Count> tail;
  if constexpr (std::is_floating_point_v<Count>) {
    double c = 1.0;
    for (std::int64_t i = 1; i <= m; ++i) {
      c = c * static_cast<double>(n - m + i) / static_cast<double>(i);
    }
    tail.total = c;
  } else {
    tail.total = *binomial_within(n, m, std::numeric_limits<std::uint64_t>::max());
  }
  // |sum - m total / N| >= |observed - m total / N|, times N: integers.
  const std::int64_t all = std::accumulate(scores.begin(), scores.end(), std::int64_t{0});
  const std::int64_t centre = static_cast<std::int64_t>(m) * all;
  const std::int64_t gap = n * observed - centre;
  const std::int64_t distance = gap < 0 ? -gap : gap;
  if (distance == 0) {
    tail.extreme = tail.total;
    return tail;
  }
  const Limits limits = limits_of(scores, m, distance);
  const Count lower = subsets_up_to<Count>(limits.lower_scores, m, limits.lower);
  const Count upper = subsets_up_to<Count>(limits.upper_scores, m, limits.upper);
  tail.extreme = lower + upper;
  if constexpr (std::is_floating_point_v<Count>) {
    tail.extreme = std::min(tail.extreme, tail.total);
  }
  return tail;
}

bool score_sum_fits_64(std::int64_t n, std::int32_t m) {
  return binomial_within(n, m, std::numeric_limits<std::uint64_t>::max()).has_value();
}

double score_sum_work(std::span<const std::int64_t> scores, std::int32_t m, double stop_above) {
  if (reduce(scores).step == 0) return 0.0;
  // The least distance gives the widest limits.
  const Limits limits = limits_of(scores, m, 1);
  const double lower = cells_up_to(limits.lower_scores, m, limits.lower, stop_above);
  if (lower > stop_above) return lower;
  return lower + cells_up_to(limits.upper_scores, m, limits.upper, stop_above - lower);
}

template Tail<std::uint64_t> score_sum_tail(std::span<const std::int64_t>, std::int32_t,
                                            std::int64_t);
template Tail<double> score_sum_tail(std::span<const std::int64_t>, std::int32_t, std::int64_t);

}  // namespace exact
