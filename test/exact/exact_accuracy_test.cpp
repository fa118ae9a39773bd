// Exact p-values against exact big-integer counts at each size bound and at
// its midpoint, from the middle of the distribution to its far tail:
// Mahonian numbers for Kendall without ties (the trend and the lag-1 test),
// the q-multinomial for Kendall with one sample tied and for the rank sum
// without ties, and the shift algorithm in exact integers for the score sums.
// Each value must be within 1e-12 of the exact quotient, relative, or
// 1e-300 absolute far in the tail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "exact/exact.h"
#include "stats/randomness.h"
#include "support/big_count.h"
#include "support/oracles.h"

namespace {

// 40 words hold 2560 bits: 350! is about 2^2462.
constexpr std::size_t kWords = 40;
using Count = oracle::BigCount<kWords>;

void expect_close(std::optional<double> got, double exact, const std::string& what) {
  ASSERT_TRUE(got.has_value()) << what;
  const double error = std::fabs(*got - exact);
  EXPECT_TRUE(error <= 1e-12 * exact || error <= 1e-300)
      << what << ": " << *got << " against " << exact << " (relative "
      << (exact > 0.0 ? error / exact : error) << ")";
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

// The trend test (the positions against the values) and the lag-1 test of
// a series without ties, at the bound and its midpoint.
TEST(ExactAccuracy, KendallWithoutTiesAgainstMahonianNumbers) {
  for (const std::int32_t n : {exact::kInversionsMaxPairs, exact::kInversionsMaxPairs / 2}) {
    const std::int64_t pairs = static_cast<std::int64_t>(n) * (n - 1) / 2;
    const std::vector<Count> lag_inversions = mahonian(n - 1, pairs / 2);
    std::vector<Count> inversions = lag_inversions;
    times_q_integer(inversions, n);
    const Count total = factorial(n);
    const Count lag_total = factorial(n - 1);
    const std::int64_t lag_pairs = static_cast<std::int64_t>(n - 1) * (n - 2) / 2;
    for (const std::int64_t count : spread_of_inversions(n)) {
      const std::vector<float> y = with_inversions(n, count);
      const std::vector<float> t = positions(n);
      const std::int64_t s = s_of(t, y);
      ASSERT_EQ(s, pairs - 2 * count);
      const std::string what = "n=" + std::to_string(n) + " I=" + std::to_string(count);
      expect_close(exact::kendall_exact_p(t.data(), n, y.data()),
                   kendall_tail(inversions, total, pairs, s), "trend " + what);
      const ExactPValues p = exact_p_values(y.data(), n, n / 2);
      expect_close(p.trend, kendall_tail(inversions, total, pairs, s), "series trend " + what);
      const std::vector<float> head(y.begin(), y.end() - 1);
      const std::vector<float> tail(y.begin() + 1, y.end());
      expect_close(p.autocorrelation,
                   kendall_tail(lag_inversions, lag_total, lag_pairs, s_of(head, tail)),
                   "lag-1 " + what);
    }
  }
}

// One sample tied (a few pairs and triples, and a large group), the other
// the positions: the q-multinomial of the tied sample's groups.
TEST(ExactAccuracy, KendallWithOneSampleTiedAgainstTheQMultinomial) {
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
      std::vector<std::int32_t> groups;
      for (std::size_t k = 0; k < y.size();) {
        std::size_t e = k;
        while (e < y.size() && y[e] == y[k]) ++e;
        groups.push_back(static_cast<std::int32_t>(e - k));
        k = e;
      }
      std::int64_t pairs = static_cast<std::int64_t>(n) * (n - 1) / 2;
      for (const std::int32_t t : groups) pairs -= static_cast<std::int64_t>(t) * (t - 1) / 2;
      const std::vector<Count> inversions = q_multinomial(groups, pairs / 2);
      const Count total = multinomial(groups);
      const std::vector<float> t = positions(n);
      // From sorted (the far tail) towards the middle by random swaps.
      for (const int swaps : {0, n / 8, n, 8 * n}) {
        std::vector<float> z = y;
        for (int k = 0; k < swaps; ++k) {
          std::swap(z[random() % z.size()], z[random() % z.size()]);
        }
        const std::int64_t s = s_of(t, z);
        expect_close(exact::kendall_exact_p(t.data(), n, z.data()),
                     kendall_tail(inversions, total, pairs, s),
                     "n=" + std::to_string(n) + " largest group " + std::to_string(largest) +
                         " swaps " + std::to_string(swaps));
      }
    }
  }
}

// The rank sum without ties: the two groups' q-binomial.
TEST(ExactAccuracy, RankSumWithoutTiesAgainstTheQBinomial) {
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
        expect_close(
            exact::rank_sum_exact_p(x.data(), n1, x.data() + n1, n2),
            kendall_tail(inversions, total, pairs, s_kendall),
            "N=" + std::to_string(n) + " n1=" + std::to_string(n1) + " U=" + std::to_string(u));
      }
    }
  }
}

// Of all C(N, m) choices of m of the integer scores, those whose sum is at
// least as far from m * (sum of all) / N as `observed`: the shift algorithm
// over every sum, in exact integers.
double score_sum_tail(const std::vector<std::int64_t>& scores, std::int32_t m,
                      std::int64_t observed) {
  const std::int64_t most = [&] {
    std::vector<std::int64_t> s = scores;
    std::sort(s.begin(), s.end(), std::greater<>());
    std::int64_t sum = 0;
    for (std::int32_t k = 0; k < m; ++k) sum += s[static_cast<std::size_t>(k)];
    return sum;
  }();
  const std::size_t width = static_cast<std::size_t>(most) + 1;
  using Small = oracle::BigCount<5>;
  std::vector<Small> f((static_cast<std::size_t>(m) + 1) * width);
  f[0] = Small::of(1);
  for (const std::int64_t a : scores) {
    for (std::size_t j = static_cast<std::size_t>(m); j >= 1; --j) {
      for (std::size_t v = width; v-- > static_cast<std::size_t>(a);) {
        f[j * width + v] += f[(j - 1) * width + v - static_cast<std::size_t>(a)];
      }
    }
  }
  const auto n = static_cast<std::int64_t>(scores.size());
  std::int64_t all = 0;
  for (const std::int64_t a : scores) all += a;
  const std::int64_t centre = m * all;
  const std::int64_t distance = std::llabs(n * observed - centre);
  Small extreme;
  Small total;
  for (std::size_t v = 0; v < width; ++v) {
    const Small& c = f[static_cast<std::size_t>(m) * width + v];
    total += c;
    if (std::llabs(n * static_cast<std::int64_t>(v) - centre) >= distance) extreme += c;
  }
  return oracle::quotient(extreme, total);
}

// Scores as the tests form them: twice the mid-ranks, and four times the
// squared mid-ranks of the deviations from each sub-series' mean.
std::vector<std::int64_t> twice_ranks(const std::vector<float>& v) {
  std::vector<float> rank(v.size());
  std::int32_t ties = 0;
  RankX(v.data(), static_cast<std::int32_t>(v.size()), ties, rank.data());
  std::vector<std::int64_t> twice(v.size());
  for (std::size_t k = 0; k < v.size(); ++k) twice[k] = static_cast<std::int64_t>(2.0f * rank[k]);
  return twice;
}

// The largest series of a family whose score sums are computed, and the one
// at half its length, from the middle of the distribution to the tail.
TEST(ExactAccuracy, ScoreSumsAgainstTheShiftAlgorithmInExactIntegers) {
  using Family = std::function<std::vector<float>(std::int32_t)>;
  // Values in tenths from 0 to 3 (nearly all tied), shuffled or sorted.
  const Family tied = [](std::int32_t n) {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (std::size_t k = 0; k < x.size(); ++k) {
      x[k] = static_cast<float>((k * 7919u) % 31u) / 10.0f;
    }
    return x;
  };
  for (const bool squared : {false, true}) {
    std::int32_t largest = 0;
    for (std::int32_t n = 20; n <= 400; ++n) {
      const std::vector<float> x = tied(n);
      const auto p =
          squared ? exact::squared_ranks_exact_p(x.data(), n / 2, x.data() + n / 2, n - n / 2)
                  : exact::rank_sum_exact_p(x.data(), n / 2, x.data() + n / 2, n - n / 2);
      if (p) largest = n;
    }
    ASSERT_GT(largest, 20);
    for (const std::int32_t n : {largest, largest / 2}) {
      const std::int32_t n1 = n / 2;
      std::vector<float> x = tied(n);
      for (const bool sorted : {false, true}) {
        if (sorted) std::sort(x.begin(), x.end());  // the first sub-series low: the tail
        std::vector<std::int64_t> scores;
        if (squared) {
          std::vector<float> d(x.size());
          TVarDeviations(x.data(), n1, x.data() + n1, n - n1, d.data());
          scores = twice_ranks(d);
          for (std::int64_t& a : scores) a *= a;
        } else {
          scores = twice_ranks(x);
        }
        std::int64_t observed = 0;
        for (std::int32_t k = 0; k < n1; ++k) observed += scores[static_cast<std::size_t>(k)];
        const auto p = squared ? exact::squared_ranks_exact_p(x.data(), n1, x.data() + n1, n - n1)
                               : exact::rank_sum_exact_p(x.data(), n1, x.data() + n1, n - n1);
        // Sorted, the deviations of the squared ranks change, and with them
        // the work: that series may be beyond the bound.
        if (sorted && !p) continue;
        expect_close(p, score_sum_tail(scores, n1, observed),
                     std::string(squared ? "squared ranks" : "rank sum") +
                         " N=" + std::to_string(n) + (sorted ? " sorted" : ""));
      }
    }
  }
}

}  // namespace
