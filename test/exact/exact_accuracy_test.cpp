// SPDX-License-Identifier: MIT
// Exact p-values against exact big-integer counts at each size bound and at
// its midpoint, from the middle of the distribution to its far tail:
// Mahonian numbers for Kendall without ties (the trend and the lag-1 test),
// the q-multinomial for Kendall with one sample tied and for the rank sum
// without ties, the tie table of both samples' groups counted in exact
// integers for Kendall with both samples tied, and the shift algorithm in
// exact integers for the score sums. Each value must be within 1e-12 of the
// exact quotient, relative, or 1e-300 absolute far in the tail. Each test
// prints its worst relative errors as table rows (bench/README.md).
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "exact/counting.h"
#include "exact/exact.h"
#include "exact/kendall_tables.h"
#include "exact/score_sum.h"
#include "stats/randomness.h"
#include "support/big_count.h"
#include "support/oracles.h"
#include "support/score_inputs.h"
#include "support/tied_kendall.h"

namespace {

// 40 words hold 2560 bits: 350! is about 2^2462.
constexpr std::size_t kWords = 40;
using Count = oracle::BigCount<kWords>;

// Each value expected within 1e-12 relative of the exact one, or 1e-300
// absolute, and the worst errors of each row of a table (test, ties, size),
// printed when the table goes as "| test | ties | size | bound | values |
// worst relative error | far-tail values, worst absolute error |". Exact
// values below 1e-288, where the absolute limit is the wider (such as
// 2 / 350!), are counted apart with their absolute error.
class ErrorTable {
 public:
  ErrorTable() = default;
  ErrorTable(const ErrorTable&) = delete;
  ErrorTable& operator=(const ErrorTable&) = delete;
  ~ErrorTable() {
    for (const Row& row : rows_) {
      char far[64] = "none";
      if (row.far > 0) std::snprintf(far, sizeof far, "%d, within %.0e", row.far, row.worst_far);
      std::printf("| %s | %s | %s | %s | %d | %.1e | %s |\n", row.test.c_str(), row.ties.c_str(),
                  row.size.c_str(), row.bound.c_str(), row.values, row.worst, far);
    }
  }

  // The row is named by its test, its ties, its size and the bound it
  // stands at.
  void expect_close(std::optional<double> got, double exact, const std::string& test,
                    const std::string& ties, const std::string& size, const std::string& bound,
                    const std::string& what) {
    const std::string where = test + ", " + ties + ", " + size + ": " + what;
    ASSERT_TRUE(got.has_value()) << where;
    const double error = std::fabs(*got - exact);
    EXPECT_TRUE(error <= 1e-12 * exact || error <= 1e-300)
        << where << ": " << *got << " against " << exact << " (relative "
        << (exact > 0.0 ? error / exact : error) << ")";
    Row& row = row_of(test, ties, size, bound);
    ++row.values;
    if (exact >= kRelativeFrom) {
      row.worst = std::max(row.worst, error / exact);
    } else {
      ++row.far;
      row.worst_far = std::max(row.worst_far, error);
    }
  }

 private:
  struct Row {
    std::string test, ties, size, bound;
    double worst = 0.0;
    int values = 0;
    int far = 0;
    double worst_far = 0.0;
  };
  // Below this the absolute limit is the wider one.
  static constexpr double kRelativeFrom = 1e-300 / 1e-12;

  Row& row_of(const std::string& test, const std::string& ties, const std::string& size,
              const std::string& bound) {
    for (Row& row : rows_) {
      if (row.test == test && row.ties == ties && row.size == size) return row;
    }
    rows_.push_back(Row{test, ties, size, bound});
    return rows_.back();
  }

  std::vector<Row> rows_;
};

std::string count_name(const char* what, std::int64_t n) {
  return what + std::to_string(n);
}

// The q-multinomial [n; t1, ..., tk]_q up to q^keep, the generating function
// of the inversions of a multiset's arrangements, in exact integers: each
// group's Gaussian polynomial [m + t; t]_q as prod (1 - q^(m+i)) / (1 - q^i).
std::vector<Count> q_multinomial(const std::vector<std::int32_t>& groups, std::int64_t keep) {
  std::vector<Count> c(static_cast<std::size_t>(keep) + 1);
  c[0] = Count::of(1);
  std::int64_t placed = 0;
  for (const std::int32_t t : groups) {
    for (std::int64_t i = 1; i <= t; ++i) {
      const auto up = static_cast<std::size_t>(placed + i);
      const auto down = static_cast<std::size_t>(i);
      for (std::size_t k = c.size(); k-- > up;) c[k] -= c[k - up];
      for (std::size_t k = down; k < c.size(); ++k) c[k] += c[k - down];
    }
    placed += t;
  }
  return c;
}

// c * [L]_q, truncated: each coefficient the window sum of L, as the
// difference of two running sums.
void times_q_integer(std::vector<Count>& c, std::int64_t length) {
  std::vector<Count> before(c.size() + 1);  // before[k] = c[0] + ... + c[k-1]
  for (std::size_t k = 0; k < c.size(); ++k) before[k + 1] = before[k] + c[k];
  const auto l = static_cast<std::size_t>(length);
  for (std::size_t k = 0; k < c.size(); ++k) {
    c[k] = before[k + 1] - before[k + 1 > l ? k + 1 - l : 0];
  }
}

// Mahonian numbers: the inversions of n distinct values up to keep, the
// product of [L]_q for L = 1..n.
std::vector<Count> mahonian(std::int64_t n, std::int64_t keep) {
  std::vector<Count> c(static_cast<std::size_t>(keep) + 1);
  c[0] = Count::of(1);
  for (std::int64_t length = 2; length <= n; ++length) times_q_integer(c, length);
  return c;
}

Count factorial(std::int64_t n) {
  Count f = Count::of(1);
  for (std::int64_t i = 2; i <= n; ++i) f *= static_cast<std::uint32_t>(i);
  return f;
}

// The arrangements of a multiset, n! / (t1! ... tk!), group by group: after
// multiplying by placed + i the count is divisible by i (it is the count
// before times C(placed + i, i) times i).
Count multinomial(const std::vector<std::int32_t>& groups) {
  Count total = Count::of(1);
  std::int64_t placed = 0;
  for (const std::int32_t t : groups) {
    for (std::int64_t i = 1; i <= t; ++i) {
      total *= static_cast<std::uint32_t>(placed + i);
      total /= static_cast<std::uint32_t>(i);
    }
    placed += t;
  }
  return total;
}

// P(|S*| >= |s|) from the distribution of the inversions I (S = P - 2I),
// kept up to (P - |s|) / 2.
double kendall_tail(const std::vector<Count>& inversions, const Count& total, std::int64_t pairs,
                    std::int64_t s) {
  const std::int64_t a = s < 0 ? -s : s;
  if (a == 0) return 1.0;
  Count lower;
  for (std::int64_t k = 0; k <= (pairs - a) / 2; ++k)
    lower += inversions[static_cast<std::size_t>(k)];
  return std::min(1.0, 2.0 * oracle::quotient(lower, total));
}

// A permutation of 1..n with exactly `inversions` inversions (its Lehmer
// code filled greedily from the left).
std::vector<float> with_inversions(std::int32_t n, std::int64_t inversions) {
  std::vector<float> free;
  for (std::int32_t v = 1; v <= n; ++v) free.push_back(static_cast<float>(v));
  std::vector<float> y;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int64_t most = n - 1 - i;
    const std::int64_t here = std::min(most, inversions);
    inversions -= here;
    y.push_back(free[static_cast<std::size_t>(here)]);
    free.erase(free.begin() + here);
  }
  return y;
}

std::int64_t s_of(const std::vector<float>& x, const std::vector<float>& y) {
  std::vector<float> u, v;
  oracle::OrdKendall(x, y, u, v);
  return oracle::SKendall(u, v);
}

std::vector<float> positions(std::int32_t n) {
  std::vector<float> t(static_cast<std::size_t>(n));
  for (std::size_t k = 0; k < t.size(); ++k) t[k] = static_cast<float>(k + 1);
  return t;
}

// Inversion counts from the far tail to the middle of n values.
std::vector<std::int64_t> spread_of_inversions(std::int32_t n) {
  const std::int64_t pairs = static_cast<std::int64_t>(n) * (n - 1) / 2;
  const double sd = std::sqrt(static_cast<double>(n) * (n - 1) * (2.0 * n + 5) / 72.0);
  std::vector<std::int64_t> counts = {0, n / 3};
  for (const double z : {12.0, 6.0, 3.0, 1.0, 0.1}) {
    counts.push_back(static_cast<std::int64_t>(static_cast<double>(pairs) / 2.0 - z * sd));
  }
  return counts;
}

// 1..n in order, then `swaps` random exchanges of two values: the lag-1
// statistic from its far tail (none) towards the middle.
std::vector<float> swapped_from_sorted(std::int32_t n, std::int32_t swaps, std::mt19937& random) {
  std::vector<float> x = positions(n);
  for (std::int32_t k = 0; k < swaps; ++k)
    std::swap(x[random() % x.size()], x[random() % x.size()]);
  return x;
}

// The lag-1 test's swaps: tails from about 1e-700 to 0.5 at 350 values.
std::vector<std::int32_t> lag_swaps(std::int32_t n) {
  return {0, 1, n / 16, n / 4, n, 8 * n};
}

// The trend test (the positions against the values) and the lag-1 test of
// a series without ties, at the bound and its midpoint.
TEST(ExactAccuracy, KendallWithoutTiesAgainstMahonianNumbers) {
  ErrorTable table;
  const std::string bound = "n <= " + std::to_string(exact::kInversionsMaxPairs);
  for (const std::int32_t n : {exact::kInversionsMaxPairs, exact::kInversionsMaxPairs / 2}) {
    const std::int64_t pairs = static_cast<std::int64_t>(n) * (n - 1) / 2;
    const std::vector<Count> lag_inversions = mahonian(n - 1, pairs / 2);
    std::vector<Count> inversions = lag_inversions;
    times_q_integer(inversions, n);
    const Count total = factorial(n);
    const Count lag_total = factorial(n - 1);
    const std::int64_t lag_pairs = static_cast<std::int64_t>(n - 1) * (n - 2) / 2;
    const std::string size = count_name("n = ", n);
    for (const std::int64_t count : spread_of_inversions(n)) {
      const std::vector<float> y = with_inversions(n, count);
      const std::vector<float> t = positions(n);
      const std::int64_t s = s_of(t, y);
      ASSERT_EQ(s, pairs - 2 * count);
      const std::string what = "I=" + std::to_string(count);
      const double trend = kendall_tail(inversions, total, pairs, s);
      table.expect_close(exact::kendall_exact_p(t.data(), n, y.data()), trend, "Kendall trend",
                         "none", size, bound, what);
      const ExactPValues p = exact_p_values(y.data(), n, n / 2);
      table.expect_close(p.trend, trend, "Kendall trend", "none", size, bound, "series " + what);
    }
    std::mt19937 random(static_cast<std::mt19937::result_type>(n));
    for (const std::int32_t swaps : lag_swaps(n)) {
      const std::vector<float> x = swapped_from_sorted(n, swaps, random);
      const std::vector<float> head(x.begin(), x.end() - 1);
      const std::vector<float> tail(x.begin() + 1, x.end());
      table.expect_close(exact_p_values(x.data(), n, n / 2).autocorrelation,
                         kendall_tail(lag_inversions, lag_total, lag_pairs, s_of(head, tail)),
                         "Kendall lag-1", "none", size, bound, "swaps " + std::to_string(swaps));
    }
  }
}

std::vector<std::int32_t> groups_of(std::vector<float> x) {
  std::sort(x.begin(), x.end());
  std::vector<std::int32_t> sizes;
  for (std::size_t k = 0; k < x.size();) {
    std::size_t e = k;
    while (e < x.size() && x[e] == x[k]) ++e;
    sizes.push_back(static_cast<std::int32_t>(e - k));
    k = e;
  }
  return sizes;
}

// One sample tied (a few pairs and triples, and a large group), the other
// the positions: the q-multinomial of the tied sample's groups, with the
// tied sample first and second, and as the series' trend test.
TEST(ExactAccuracy, KendallWithOneSampleTiedAgainstTheQMultinomial) {
  ErrorTable table;
  const std::string bound = "n <= " + std::to_string(exact::kInversionsMaxPairs);
  std::mt19937 random(350);
  for (const std::int32_t n : {exact::kInversionsMaxPairs, exact::kInversionsMaxPairs / 2}) {
    for (const std::int32_t largest : {2, 3, 40}) {
      // Values 1..k with a few repeated: the groups.
      std::vector<float> y;
      for (std::int32_t v = 1; static_cast<std::int32_t>(y.size()) < n; ++v) {
        const std::int32_t copies = v % 17 == 0 ? largest : (v % 5 == 0 ? 2 : 1);
        for (std::int32_t c = 0; c < copies && static_cast<std::int32_t>(y.size()) < n; ++c) {
          y.push_back(static_cast<float>(v));
        }
      }
      const std::vector<std::int32_t> groups = groups_of(y);
      const std::int64_t pairs = oracle::untied_pairs(groups);
      const std::vector<Count> inversions = q_multinomial(groups, pairs / 2);
      const Count total = multinomial(groups);
      const std::vector<float> t = positions(n);
      const std::string ties = "one sample, groups of 2 and " + std::to_string(largest);
      const std::string size = count_name("n = ", n);
      // From sorted (the far tail) towards the middle by random swaps.
      for (const int swaps : {0, n / 8, n, 8 * n}) {
        std::vector<float> z = y;
        for (int k = 0; k < swaps; ++k) {
          std::swap(z[random() % z.size()], z[random() % z.size()]);
        }
        const std::int64_t s = s_of(t, z);
        const double exact = kendall_tail(inversions, total, pairs, s);
        const std::string what = "swaps " + std::to_string(swaps);
        const std::string test = "Kendall trend, and either order";
        table.expect_close(exact::kendall_exact_p(t.data(), n, z.data()), exact, test, ties, size,
                           bound, "free one first, " + what);
        // The other order and the series' entry (which computes the other
        // three tests too), at the tail and the middle only.
        if (swaps == 0 || swaps == 8 * n) {
          table.expect_close(exact::kendall_exact_p(z.data(), n, t.data()), exact, test, ties, size,
                             bound, "tied one first, " + what);
          table.expect_close(exact_p_values(z.data(), n, n / 2).trend, exact, test, ties, size,
                             bound, "series, " + what);
        }
      }
    }
  }
}

// The lag-1 test of a series whose one tie is between its first value and
// one inside: the first sample is tied, the second (without the first
// value) is not, and the trend is tied too.
TEST(ExactAccuracy, KendallLagOneWithOneSampleTiedAgainstTheQMultinomial) {
  ErrorTable table;
  const std::string bound = "n <= " + std::to_string(exact::kInversionsMaxPairs);
  for (const std::int32_t n : {exact::kInversionsMaxPairs, exact::kInversionsMaxPairs / 2}) {
    const std::string size = count_name("n = ", n);
    // One pair among n - 1 values (the lag-1 test's first sample) and among
    // n (the trend's): the q-multinomial does not depend on the groups' order.
    std::vector<std::int32_t> lag_groups(static_cast<std::size_t>(n - 2), 1);
    lag_groups[0] = 2;
    std::vector<std::int32_t> trend_groups = lag_groups;
    trend_groups.push_back(1);
    const std::int64_t lag_pairs = oracle::untied_pairs(lag_groups);
    const std::int64_t trend_pairs = oracle::untied_pairs(trend_groups);
    // The trend's one singleton more multiplies by [n]_q.
    const std::vector<Count> lag_inversions = q_multinomial(lag_groups, trend_pairs / 2);
    std::vector<Count> trend_inversions = lag_inversions;
    times_q_integer(trend_inversions, n);
    const Count lag_total = multinomial(lag_groups);
    const Count trend_total = multinomial(trend_groups);
    std::mt19937 random(static_cast<std::mt19937::result_type>(n));
    for (const std::int32_t swaps : lag_swaps(n)) {
      std::vector<float> x = swapped_from_sorted(n, swaps, random);
      x[0] = x[static_cast<std::size_t>(n / 2)];
      const std::vector<float> head(x.begin(), x.end() - 1);
      const std::vector<float> tail(x.begin() + 1, x.end());
      ASSERT_EQ(groups_of(tail).size(), tail.size());
      ASSERT_EQ(groups_of(head).size(), lag_groups.size());
      ASSERT_EQ(groups_of(x).size(), trend_groups.size());
      const ExactPValues p = exact_p_values(x.data(), n, n / 2);
      const std::string what = "swaps " + std::to_string(swaps);
      table.expect_close(p.autocorrelation,
                         kendall_tail(lag_inversions, lag_total, lag_pairs, s_of(head, tail)),
                         "Kendall lag-1", "the first sample (one pair)", size, bound, what);
      table.expect_close(
          p.trend, kendall_tail(trend_inversions, trend_total, trend_pairs, s_of(positions(n), x)),
          "Kendall trend", "one pair", size, bound, what);
    }
  }
}

// The tie-table bounds' labels.
std::string tables_bound(double work_share) {
  char text[96];
  std::snprintf(text, sizeof text, "work <= %.0e, cells held <= %.0e",
                exact::kTablesMaxWork * work_share, exact::kTablesMaxCells * work_share);
  return text;
}

// The route itself against every distinct arrangement of small samples,
// counted one by one (S of each by visiting every pair).
TEST(ExactAccuracy, TiedKendallCountsAgainstEveryArrangement) {
  std::mt19937 random(25);
  for (int round = 0; round < 200; ++round) {
    const auto n = static_cast<std::size_t>(3 + round % 8);  // 3..10
    std::vector<float> x(n);
    std::vector<float> y(n);
    for (float& v : x) v = static_cast<float>(random() % static_cast<unsigned>(2 + round % 4));
    for (float& v : y) v = static_cast<float>(random() % static_cast<unsigned>(2 + round % 5));
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    const oracle::TiedCounts<2> counts = oracle::tied_kendall_counts<2>(groups_of(x), groups_of(y));
    std::vector<std::uint64_t> seen(counts.by_s.size(), 0);
    do {
      ++seen[static_cast<std::size_t>(oracle::SKendall(x, y) + counts.pairs)];
    } while (std::next_permutation(y.begin(), y.end()));
    for (std::size_t k = 0; k < seen.size(); ++k) {
      ASSERT_EQ(counts.by_s[k].word[1], 0u);
      EXPECT_EQ(counts.by_s[k].word[0], seen[k])
          << "round " << round << " S=" << static_cast<std::int64_t>(k) - counts.pairs;
    }
  }
}

// A series family: the value at place k (0-based).
struct TiedFamily {
  const char* ties;
  float (*value)(std::uint32_t k);
  std::int32_t at_bound;  // the longest series of the family within the bounds
  std::int32_t at_half;   // the longest within half of each bound
  bool double_counts;     // whether the program's counts at the bound are in double
};

std::vector<float> series_of(const TiedFamily& family, std::int32_t n) {
  std::vector<float> x(static_cast<std::size_t>(n));
  for (std::size_t k = 0; k < x.size(); ++k) x[k] = family.value(static_cast<std::uint32_t>(k));
  return x;
}

// The two samples of the lag-1 test in the program's choice of roles (the
// one whose work is less; the first when equal), and its cost.
struct TiedLayout {
  std::vector<std::int32_t> blocks, groups;
  exact::TableCost cost;
};

TiedLayout lag_layout(const std::vector<float>& x) {
  const std::vector<float> head(x.begin(), x.end() - 1);
  const std::vector<float> tail(x.begin() + 1, x.end());
  TiedLayout layout{groups_of(head), groups_of(tail), {}};
  layout.cost = exact::kendall_tables_cost({layout.blocks, layout.groups});
  const exact::TableCost swapped = exact::kendall_tables_cost({layout.groups, layout.blocks});
  if (swapped.work < layout.cost.work) {
    std::swap(layout.blocks, layout.groups);
    layout.cost = swapped;
  }
  return layout;
}

bool within(const exact::TableCost& cost, double share) {
  return cost.work <= exact::kTablesMaxWork * share && cost.cells <= exact::kTablesMaxCells * share;
}

// The program's p for S = s on this layout, in the counts it would use.
double program_tail(const TiedLayout& layout, std::int64_t s) {
  const exact::TieLayout tables{layout.blocks, layout.groups};
  if (exact::multinomial_within(layout.groups, ~std::uint64_t{0})) {
    return exact::p_value(exact::kendall_tables_tail<std::uint64_t>(tables, s));
  }
  return exact::p_value(exact::kendall_tables_tail<double>(tables, s));
}

// The series' own lag-1 p from both entries, and the program's p at S from
// the far tail (the most extreme S there is) through tails of 1e-200, 1e-30,
// 1e-8, 1e-3, 0.05 and 0.5 to the middle.
template <std::size_t W>
void check_tied(ErrorTable& table, const std::vector<float>& x, const TiedLayout& layout,
                const std::string& ties, const std::string& size, const std::string& bound) {
  const auto n = static_cast<std::int32_t>(x.size());
  // The exact route's states are the program's nodes when the program's
  // arranged sample is held.
  const std::vector<double> exact_tail =
      oracle::tied_tails(oracle::tied_kendall_counts<W>(layout.groups, layout.blocks));
  const std::vector<float> head(x.begin(), x.end() - 1);
  const std::vector<float> tail(x.begin() + 1, x.end());
  const std::int64_t s = s_of(head, tail);
  const double exact = exact_tail[static_cast<std::size_t>(std::llabs(s))];
  table.expect_close(exact::kendall_exact_p(x.data(), n - 1, x.data() + 1), exact, "Kendall lag-1",
                     ties, size, bound, "S=" + std::to_string(s));
  table.expect_close(exact_p_values(x.data(), n, n / 2).autocorrelation, exact, "Kendall lag-1",
                     ties, size, bound, "series, S=" + std::to_string(s));
  std::vector<std::int64_t> spread;
  std::size_t a = exact_tail.size();
  while (a > 1 && exact_tail[a - 1] == 0.0) --a;
  spread.push_back(static_cast<std::int64_t>(a - 1));  // the most extreme S
  for (const double level : {1e-200, 1e-30, 1e-8, 1e-3, 0.05, 0.5}) {
    std::size_t k = 1;
    while (k + 1 < exact_tail.size() && exact_tail[k] > level) ++k;
    const auto at = static_cast<std::int64_t>(k);
    if (std::find(spread.begin(), spread.end(), at) == spread.end()) spread.push_back(at);
  }
  spread.push_back(1);
  for (const std::int64_t at : spread) {
    table.expect_close(program_tail(layout, at), exact_tail[static_cast<std::size_t>(at)],
                       "Kendall lag-1", ties, size, bound, "|S| >= " + std::to_string(at));
  }
}

// Bits the exact route's counts need: the arrangements of the sample it
// deals (the program's blocks), a factor n for a product before its exact
// division, and a word to spare.
double tied_bits(const std::vector<std::int32_t>& dealt) {
  double n = 0.0;
  double log_count = 0.0;
  for (const std::int32_t t : dealt) {
    n += t;
    log_count -= std::lgamma(t + 1.0);
  }
  log_count += std::lgamma(n + 1.0);
  return log_count / std::log(2.0) + std::log2(n) + 64.0;
}

// The lag-1 test of series with ties (so both samples are tied), at each
// tie-table bound (the cells added into, the cells held), at half of it
// (half the work and half the cells) and at half the length, from
// series whose counts go in double (the program's 64-bit counts are exact
// while the arrangements fit) and one whose counts fit 64 bits.
TEST(ExactAccuracy, KendallWithBothSamplesTiedAgainstExactTableCounts) {
  ErrorTable table;
  const TiedFamily families[] = {
      {"both samples, two levels",
       [](std::uint32_t k) { return (k * 7919u) % 13u < 6u ? 0.f : 1.f; }, 117, 98, true},
      {"both samples, three levels, one rare",
       [](std::uint32_t k) {
         const std::uint32_t r = (k * 7919u) % 31u;
         return r < 20u ? 0.f : (r < 29u ? 1.f : 2.f);
       },
       66, 56, true},
      {"both samples, eight levels",
       [](std::uint32_t k) { return static_cast<float>((k * 7919u) % 31u % 8u); }, 17, 16, false},
      {"both samples, one value in 50 apart",
       [](std::uint32_t k) { return (k * 7919u) % 50u == 0u ? 1.f : 0.f; }, 1050, 850, true},
      {"both samples, ten values apart",
       [](std::uint32_t k) { return k % 37u == 7u && k < 370u ? 1.f : 0.f; }, 4556, 2283, true},
  };
  for (const TiedFamily& family : families) {
    // The bound: a value at the length given, none at the next.
    const std::vector<float> longest = series_of(family, family.at_bound);
    const std::vector<float> beyond = series_of(family, family.at_bound + 1);
    ASSERT_TRUE(exact::kendall_exact_p(longest.data(), family.at_bound - 1, longest.data() + 1))
        << family.ties;
    ASSERT_FALSE(exact::kendall_exact_p(beyond.data(), family.at_bound, beyond.data() + 1))
        << family.ties;
    ASSERT_EQ(!exact::multinomial_within(lag_layout(longest).groups, ~std::uint64_t{0}),
              family.double_counts)
        << family.ties;
    ASSERT_TRUE(within(lag_layout(series_of(family, family.at_half)).cost, 0.5)) << family.ties;
    ASSERT_FALSE(within(lag_layout(series_of(family, family.at_half + 1)).cost, 0.5))
        << family.ties;
    const struct {
      std::int32_t n;
      std::string bound;
    } sizes[] = {{family.at_bound, tables_bound(1.0)},
                 {family.at_half, tables_bound(0.5)},
                 {family.at_bound / 2, "half the length at the bound"}};
    for (const auto& [n, bound] : sizes) {
      const std::vector<float> x = series_of(family, n);
      const TiedLayout layout = lag_layout(x);
      char size[96];
      std::snprintf(size, sizeof size, "n = %d (work %.2g, cells %.2g)", n, layout.cost.work,
                    layout.cost.cells);
      const double bits = tied_bits(layout.blocks);
      ASSERT_LT(bits, 17 * 64.0) << family.ties;
      if (bits < 4 * 64) {
        check_tied<4>(table, x, layout, family.ties, size, bound);
      } else if (bits < 8 * 64) {
        check_tied<8>(table, x, layout, family.ties, size, bound);
      } else {
        check_tied<17>(table, x, layout, family.ties, size, bound);
      }
    }
  }
}

// A long series of one value with a few of another: the lag-1 tables are
// a handful of nodes, and the binomials they take stay as few (the number
// of the values' orders in a block was once a square table of the length,
// 2 GB at this one).
TEST(ExactAccuracy, LongSeriesOfOneValueWithFewOthersAgainstExactTableCounts) {
  std::vector<float> x(16000, 0.0f);
  for (const std::size_t k : {1000u, 1001u, 7000u, 12000u, 15998u}) x[k] = 1.0f;
  const auto n = static_cast<std::int32_t>(x.size());
#ifndef _WIN32
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
#endif
  const std::optional<double> p = exact::kendall_exact_p(x.data(), n - 1, x.data() + 1);
#ifndef _WIN32
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes";
#endif
  const TiedLayout layout = lag_layout(x);
  ASSERT_LT(tied_bits(layout.blocks), 4 * 64.0);
  const std::vector<double> exact_tail =
      oracle::tied_tails(oracle::tied_kendall_counts<4>(layout.groups, layout.blocks));
  const std::vector<float> head(x.begin(), x.end() - 1);
  const std::vector<float> tail(x.begin() + 1, x.end());
  const double expected = exact_tail[static_cast<std::size_t>(std::llabs(s_of(head, tail)))];
  ASSERT_TRUE(p.has_value());
  EXPECT_NEAR(*p, expected, 1e-12 * expected);
}

// Two samples tied unlike each other (two values in one, eleven in the
// other): placements that the later groups could not complete are never
// followed, which once made this search run for minutes.
TEST(ExactAccuracy, SamplesTiedUnlikeEachOtherAgainstExactTableCounts) {
  const std::int32_t sizes[] = {7, 10, 13, 16, 19, 22, 25, 28, 31, 34, 11};
  std::vector<float> x, y;
  for (std::size_t g = 0; g < std::size(sizes); ++g) {
    for (std::int32_t k = 0; k < sizes[g]; ++k) {
      y.push_back(static_cast<float>((g * 7) % 11));
      x.push_back(x.size() == 40 || x.size() == 150 ? 1.0f : 0.0f);
    }
  }
  const auto n = static_cast<std::int32_t>(x.size());
  const std::optional<double> p = exact::kendall_exact_p(x.data(), n, y.data());
  // The exact route deals the two-valued sample, whose arrangements are few.
  ASSERT_LT(tied_bits(groups_of(x)), 4 * 64.0);
  const std::vector<double> exact_tail =
      oracle::tied_tails(oracle::tied_kendall_counts<4>(groups_of(y), groups_of(x)));
  const double expected = exact_tail[static_cast<std::size_t>(std::llabs(s_of(x, y)))];
  ASSERT_TRUE(p.has_value());
  EXPECT_NEAR(*p, expected, 1e-12 * expected);
}

// The rank sum without ties: the two groups' q-binomial.
TEST(ExactAccuracy, RankSumWithoutTiesAgainstTheQBinomial) {
  ErrorTable table;
  const std::string bound = "N <= " + std::to_string(exact::kInversionsMaxPairs);
  for (const std::int32_t n : {exact::kInversionsMaxPairs, exact::kInversionsMaxPairs / 2}) {
    for (const std::int32_t n1 : {n / 2, n / 10}) {
      const std::int32_t n2 = n - n1;
      const std::vector<std::int32_t> groups = {n1, n2};
      const std::int64_t pairs = static_cast<std::int64_t>(n1) * n2;
      const std::vector<Count> inversions = q_multinomial(groups, pairs / 2);
      const Count total = multinomial(groups);
      for (const std::int64_t u : {std::int64_t{0}, pairs / 100, pairs / 4, (pairs * 9) / 20}) {
        // The first sub-series holds the ranks that leave u pairs (first,
        // second) with the first above: its values low but for u steps.
        std::vector<std::int64_t> up(static_cast<std::size_t>(n1), 0);
        std::int64_t left = u;
        for (std::size_t k = up.size(); k-- > 0 && left > 0;) {
          up[k] = std::min<std::int64_t>(n2, left);
          left -= up[k];
        }
        std::vector<float> x;
        for (std::size_t k = 0; k < up.size(); ++k) {
          x.push_back(static_cast<float>(static_cast<std::int64_t>(k) + 1 + up[k]));
        }
        std::vector<bool> used(static_cast<std::size_t>(n) + 1, false);
        for (const float v : x) used[static_cast<std::size_t>(v)] = true;
        for (std::int32_t v = 1; v <= n; ++v) {
          if (!used[static_cast<std::size_t>(v)]) x.push_back(static_cast<float>(v));
        }
        const std::int64_t s_kendall = pairs - 2 * u;
        table.expect_close(exact::rank_sum_exact_p(x.data(), n1, x.data() + n1, n2),
                           kendall_tail(inversions, total, pairs, s_kendall), "rank sum", "none",
                           "N = " + std::to_string(n) + ", n1 = " + std::to_string(n1), bound,
                           "U=" + std::to_string(u));
      }
    }
  }
}

// Of all C(N, m) choices of m of the integer scores, the number with each
// sum 0..(the largest m of them add to): the shift algorithm over every
// sum, in exact integers.
using Small = oracle::BigCount<5>;

std::vector<Small> score_sum_counts(const std::vector<std::int64_t>& scores, std::int32_t m) {
  std::vector<std::int64_t> sorted = scores;
  std::sort(sorted.begin(), sorted.end(), std::greater<>());
  std::int64_t most = 0;
  for (std::int32_t k = 0; k < m; ++k) most += sorted[static_cast<std::size_t>(k)];
  const std::size_t width = static_cast<std::size_t>(most) + 1;
  std::vector<Small> f((static_cast<std::size_t>(m) + 1) * width);
  f[0] = Small::of(1);
  for (const std::int64_t a : scores) {
    for (std::size_t j = static_cast<std::size_t>(m); j >= 1; --j) {
      for (std::size_t v = width; v-- > static_cast<std::size_t>(a);) {
        f[j * width + v] += f[(j - 1) * width + v - static_cast<std::size_t>(a)];
      }
    }
  }
  return {f.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(m) * width), f.end()};
}

// Those choices whose sum is at least as far from m * (sum of all) / N as
// `observed`, over all of them.
double score_sum_tail(const std::vector<Small>& counts, const std::vector<std::int64_t>& scores,
                      std::int32_t m, std::int64_t observed) {
  const auto n = static_cast<std::int64_t>(scores.size());
  std::int64_t all = 0;
  for (const std::int64_t a : scores) all += a;
  const std::int64_t centre = m * all;
  const std::int64_t distance = std::llabs(n * observed - centre);
  Small extreme;
  Small total;
  for (std::size_t v = 0; v < counts.size(); ++v) {
    total += counts[v];
    if (std::llabs(n * static_cast<std::int64_t>(v) - centre) >= distance) extreme += counts[v];
  }
  return oracle::quotient(extreme, total);
}

using score_inputs::scores_of;

// The side the shift algorithm counts (the shorter; the first when even).
std::int32_t counted_side(std::int32_t n, std::int32_t n1) {
  return std::min(n1, n - n1);
}

// A series family of the score sums and how it is split.
struct ScoreFamily {
  const char* test;
  const char* ties;
  bool squared;
  std::vector<float> (*series)(std::int32_t n);
  std::int32_t (*split)(std::int32_t n);
};

// Values in tenths from 0 to 3 (nearly all tied), and values all distinct.
std::vector<float> tenths(std::int32_t n) {
  std::vector<float> x(static_cast<std::size_t>(n));
  for (std::size_t k = 0; k < x.size(); ++k) x[k] = static_cast<float>((k * 7919u) % 31u) / 10.0f;
  return x;
}
std::vector<float> distinct(std::int32_t n) {
  std::vector<float> x(static_cast<std::size_t>(n));
  for (std::size_t k = 0; k < x.size(); ++k) {
    x[k] = static_cast<float>((k * 7919u) % 1009u) + 0.5f * static_cast<float>(k % 2);
  }
  return x;
}

// The program's work for a series of the family, as it decides the bound.
double score_work(const ScoreFamily& family, std::int32_t n) {
  const std::vector<float> x = family.series(n);
  const std::int32_t n1 = family.split(n);
  return exact::score_sum_work(scores_of(x, n1, family.squared), counted_side(n, n1),
                               exact::kScoreSumMaxWork);
}

// The score sums of series of each family, at the longest series within the
// bound (the next has no value), the longest within half the bound and half
// that length; the split in halves, at a quarter (the first sub-series
// counted) and at three quarters (the second); from the middle of the
// distribution to the tail by sorting the series in part or whole.
TEST(ExactAccuracy, ScoreSumsAgainstTheShiftAlgorithmInExactIntegers) {
  ErrorTable table;
  const auto half = [](std::int32_t n) { return n / 2; };
  const auto quarter = [](std::int32_t n) { return n / 4; };
  const auto three_quarters = [](std::int32_t n) { return n - n / 4; };
  const ScoreFamily families[] = {
      {"rank sum", "tenths 0 to 3", false, tenths, half},
      {"rank sum", "tenths 0 to 3, split at a quarter", false, tenths, quarter},
      {"rank sum", "tenths 0 to 3, split at three quarters", false, tenths, three_quarters},
      {"squared ranks", "tenths 0 to 3", true, tenths, half},
      {"squared ranks", "tenths 0 to 3, split at three quarters", true, tenths, three_quarters},
      {"squared ranks", "none", true, distinct, half},
      {"squared ranks", "none, split at a quarter", true, distinct, quarter},
  };
  std::mt19937 random(2);
  for (const ScoreFamily& family : families) {
    std::int32_t at_bound = 20;
    while (score_work(family, at_bound + 1) <= exact::kScoreSumMaxWork) ++at_bound;
    std::int32_t at_half = 20;
    while (score_work(family, at_half + 1) <= exact::kScoreSumMaxWork / 2) ++at_half;
    ASSERT_GT(at_half, 20) << family.ties;
    char bound[64];
    std::snprintf(bound, sizeof bound, "work <= %.0e", exact::kScoreSumMaxWork);
    char half_bound[64];
    std::snprintf(half_bound, sizeof half_bound, "work <= %.0e", exact::kScoreSumMaxWork / 2);
    const struct {
      std::int32_t n;
      std::string bound;
    } sizes[] = {
        {at_bound, bound}, {at_half, half_bound}, {at_bound / 2, "half the length at the bound"}};
    for (const auto& [n, bound_name] : sizes) {
      const std::int32_t n1 = family.split(n);
      const std::int32_t n2 = n - n1;
      if (n == at_bound) {
        const std::vector<float> next = family.series(n + 1);
        const std::int32_t next1 = family.split(n + 1);
        const auto beyond =
            family.squared
                ? exact::squared_ranks_exact_p(next.data(), next1, next.data() + next1,
                                               n + 1 - next1)
                : exact::rank_sum_exact_p(next.data(), next1, next.data() + next1, n + 1 - next1);
        ASSERT_FALSE(beyond.has_value()) << family.ties << " N=" << n + 1;
      }
      const std::string size = "N = " + std::to_string(n) + ", n1 = " + std::to_string(n1);
      // Shuffled (the middle), then the first sub-series' place swapped
      // less and less from sorted, and sorted (the tail).
      std::vector<float> x = family.series(n);
      std::vector<float> sorted = x;
      std::sort(sorted.begin(), sorted.end());
      std::vector<std::vector<float>> orders = {x};
      for (const std::int32_t swaps : {n / 4, 2, 0}) {
        std::vector<float> z = sorted;
        for (std::int32_t k = 0; k < swaps; ++k) {
          std::swap(z[random() % static_cast<unsigned>(n1)],
                    z[static_cast<std::size_t>(n1) + random() % static_cast<unsigned>(n2)]);
        }
        orders.push_back(z);
      }
      std::vector<Small> counts;
      std::vector<std::int64_t> counted_scores;
      for (std::size_t order = 0; order < orders.size(); ++order) {
        const std::vector<float>& z = orders[order];
        const auto p = family.squared
                           ? exact::squared_ranks_exact_p(z.data(), n1, z.data() + n1, n2)
                           : exact::rank_sum_exact_p(z.data(), n1, z.data() + n1, n2);
        // The squared ranks' scores change with the sub-series' means, and
        // with them the work: a sorted order may be beyond the bound.
        if (order > 0 && family.squared && !p) continue;
        const std::vector<std::int64_t> scores = scores_of(z, n1, family.squared);
        const std::int32_t m = counted_side(n, n1);
        std::vector<std::int64_t> sorted_scores = scores;
        std::sort(sorted_scores.begin(), sorted_scores.end());
        if (sorted_scores != counted_scores) {
          counts = score_sum_counts(scores, m);
          counted_scores = sorted_scores;
        }
        const std::size_t from = m == n1 ? 0 : static_cast<std::size_t>(n1);
        std::int64_t observed = 0;
        for (std::size_t k = from; k < from + static_cast<std::size_t>(m); ++k)
          observed += scores[k];
        table.expect_close(p, score_sum_tail(counts, scores, m, observed), family.test, family.ties,
                           size, bound_name, "order " + std::to_string(order));
      }
    }
  }
}

}  // namespace
