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

// Number of m-subsets of the non-negative scores b whose sum is at most
// `limit`. The scores are taken in ascending order, and each row j is
// visited only up to the largest sum a j-subset of the scores so far reaches.
template <class Count>
Count subsets_up_to(std::vector<std::int64_t> b, std::int32_t m, std::int64_t limit) {
  if (limit < 0) return Count{};
  std::sort(b.begin(), b.end());
  const std::size_t n = b.size();
  const std::size_t rows = static_cast<std::size_t>(m) + 1;
  const std::size_t width = static_cast<std::size_t>(limit) + 1;
  std::vector<Count> f(rows * width, Count{});
  std::vector<std::size_t> reach(rows, 0);  // largest sum in row j (capped), rows 0..j filled
  f[0] = 1;
  for (std::size_t i = 1; i <= n; ++i) {
    const std::size_t shift = static_cast<std::size_t>(b[i - 1]);
    if (shift >= width) break;  // ascending: no later score fits either
    // Rows that can still reach m with the n - i scores left; descending, so
    // row j - 1 is still that of the scores before.
    const std::size_t top = std::min(i, rows - 1);
    const std::size_t left = n - i;
    const std::size_t need = rows - 1 > left ? rows - 1 - left : 1;
    for (std::size_t j = top; j >= std::max<std::size_t>(need, 1); --j) {
      Count* to = &f[j * width];
      const Count* from = &f[(j - 1) * width];
      const std::size_t end = std::min(width - 1, reach[j - 1] + shift);
      for (std::size_t v = shift; v <= end; ++v) to[v] += from[v - shift];
      reach[j] = std::max(reach[j], end);
    }
  }
  Count total{};
  for (std::size_t v = 0; v < width; ++v) total += f[static_cast<std::size_t>(m) * width + v];
  return total;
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
  for (const std::int64_t a : scores) r.step = std::gcd(r.step, a - r.least);
  return r;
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
  const Reduced r = reduce(scores);  // step > 0: equal scores leave no distance
  const std::int64_t lower_sum = floor_div(centre - distance, n);      // sum <= this
  const std::int64_t upper_sum = -floor_div(-(centre + distance), n);  // sum >= this
  std::vector<std::int64_t> b(scores.size());
  for (std::size_t k = 0; k < scores.size(); ++k) b[k] = (scores[k] - r.least) / r.step;
  const Count lower = subsets_up_to<Count>(b, m, floor_div(lower_sum - m * r.least, r.step));
  for (std::size_t k = 0; k < scores.size(); ++k) b[k] = (r.most - scores[k]) / r.step;
  const Count upper = subsets_up_to<Count>(b, m, floor_div(m * r.most - upper_sum, r.step));
  tail.extreme = lower + upper;
  if constexpr (std::is_floating_point_v<Count>) {
    tail.extreme = std::min(tail.extreme, tail.total);
  }
  return tail;
}

bool score_sum_fits_64(std::int64_t n, std::int32_t m) {
  return binomial_within(n, m, std::numeric_limits<std::uint64_t>::max()).has_value();
}

double score_sum_work(std::span<const std::int64_t> scores, std::int32_t m) {
  const Reduced r = reduce(scores);
  if (r.step == 0) return 0.0;
  // The two limits add up to at most m times the reduced range.
  const double range = static_cast<double>((r.most - r.least) / r.step);
  return static_cast<double>(scores.size()) * (static_cast<double>(m) + 1.0) *
         (static_cast<double>(m) * range + 2.0);
}

template Tail<std::uint64_t> score_sum_tail(std::span<const std::int64_t>, std::int32_t,
                                            std::int64_t);
template Tail<double> score_sum_tail(std::span<const std::int64_t>, std::int32_t, std::int64_t);

}  // namespace exact
