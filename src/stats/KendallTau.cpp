// SPDX-License-Identifier: MIT
// Kendall's rank-correlation test with the variance corrected for ties
// (M. G. Kendall, Rank Correlation Methods, Griffin, 1948, ch. 3 and 4), for
// two samples and for one sample against its positions.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "stats/checked_math.h"
#include "stats/randomness.h"
#include "stats/sorting.h"
#include "stats/workspace.h"

namespace {

__extension__ typedef __int128 Wide;

// The continuity-corrected z goes to FNred as |z| rounded to single, and the
// two-sided probability is (1 - p) * 2 in double, stored in single.
void set_asymptotic(double z, std::int32_t& asymptotic, float& statistic, float& alfap,
                    double* z_out) {
  asymptotic = 1;
  if (z_out != nullptr) *z_out = z;
  statistic = static_cast<float>(z);
  float p = 0.0f;
  FNred(static_cast<float>(std::fabs(z)), p);
  alfap = static_cast<float>((1.0 - static_cast<double>(p)) * 2.0);
}

// Sum over the tie groups of one sample of t(t - 1)(2t + 5), t the extent.
Wide tie_term(const sorting::DenseRanks& ranks) {
  Wide term = 0;
  for (std::uint32_t r = 0; r < ranks.distinct; ++r) {
    const Wide t = ranks.count[r];
    if (t >= 2) term += t * (t - 1) * (2 * t + 5);
  }
  return term;
}

// The outcome from S and the tie terms of both samples (only read from 11
// pairs on).
void kendall_outcome(std::int32_t n, std::int64_t s, Wide ties, std::int32_t& asymptotic,
                     float& statistic, float& alfap, double* z_out) {
  // Fewer than 11 pairs: the exact distribution is required; S as it stands.
  if (n <= 10) {
    asymptotic = 0;
    statistic = static_cast<float>(s);
    return;
  }

  // n(n-1)(2n+5) and the tie term, exact integers (128 bits: no overflow for
  // any count), converted to double for the division by 18.
  const Wide wn = n;
  const Wide numerator = wn * (wn - 1) * (2 * wn + 5) - ties;
  const double variance = static_cast<double>(numerator) / 18.0;

  // S = 0: z is 0 whatever V is, and V is not used.
  if (s == 0) {
    set_asymptotic(0.0, asymptotic, statistic, alfap, z_out);
    return;
  }

  // S != 0 with V <= 0 (both samples heavily tied, as in the autocorrelation
  // test of ten zeros followed by 1 and 2): no finite z exists, so the raw S
  // is reported as for a small sample and the exact distribution is required.
  if (!(variance > 0.0)) {
    asymptotic = 0;
    statistic = static_cast<float>(s);
    return;
  }

  const double sd = checked_sqrt(variance);
  const double sd_s = static_cast<double>(s);
  const double z = s > 0 ? (sd_s - 1.0) / sd : (sd_s + 1.0) / sd;
  set_asymptotic(z, asymptotic, statistic, alfap, z_out);
}

// The routines one after the other: the ordering, S, the tie groups. Holds
// for NaNs too, which order only within the stretches between them.
void kendall_by_ordering(const float x[], std::int32_t n, const float y[], std::int32_t& asymptotic,
                         float& statistic, float& alfap, double* z_out) {
  const std::size_t count = static_cast<std::size_t>(n);
  std::vector<float> u(count);
  std::vector<float> v(count);
  OrdKendall(x, n, y, u.data(), v.data());
  std::int64_t s = 0;
  SKendall(u.data(), n, v.data(), s);
  Wide ties = 0;
  if (n > 10) {
    std::vector<std::int32_t> table(count);
    std::int32_t any_group = 0;
    TieKendall(u.data(), n, v.data(), any_group, table.data());
    for (std::size_t k = 2; k <= count && any_group != 0; ++k) {
      const Wide t = static_cast<Wide>(k);
      ties += table[k - 1] * t * (t - 1) * (2 * t + 5);
    }
  }
  kendall_outcome(n, s, ties, asymptotic, statistic, alfap, z_out);
}

}  // namespace

// Without NaNs the ordering is ascending x, so S is the sum over the pairs
// with x_i < x_j of sgn(y_j - y_i), whatever the order within equal x: it is
// counted on the dense ranks of both samples, which also give the tie groups.
namespace {

void kendall_tau(const float x[], std::int32_t n, const float y[], std::int32_t& asymptotic,
                 float& statistic, float& alfap, double* z, KendallTally* tally,
                 const sorting::SeriesRanks* given) {
  // No pairs at all (the autocorrelation test of an empty series passes -1).
  if (n < 0) n = 0;
  const std::size_t count = static_cast<std::size_t>(n);
  work::Scope scope(4 * work::bytes_for<std::uint32_t>(count));
  if (count > 0 && y == x + 1) {
    // The lag-1 pairs of one series: one ranking of its count + 1 values
    // serves both samples, each leaving out one end.
    if (given != nullptr && given->rank.size() != count + 1) given = nullptr;
    std::optional<sorting::DenseRanks> all;
    const std::uint32_t* rank = nullptr;
    if (given != nullptr) {
      all = given->view();
      rank = given->rank.data();
    } else {
      std::uint32_t* own = scope.take<std::uint32_t>(count + 1);
      all = sorting::dense_ranks(x, count + 1, own, scope);
      rank = own;
    }
    if (!all) {
      kendall_by_ordering(x, n, y, asymptotic, statistic, alfap, z);
      return;
    }
    std::uint32_t* x_count = scope.take<std::uint32_t>(all->distinct);
    std::uint32_t* y_count = scope.take<std::uint32_t>(all->distinct);
    for (std::uint32_t r = 0; r < all->distinct; ++r) x_count[r] = y_count[r] = all->count[r];
    --x_count[rank[count]];
    --y_count[rank[0]];
    const sorting::DenseRanks x_ranks{all->distinct, x_count};
    const sorting::DenseRanks y_ranks{all->distinct, y_count};
    const std::int64_t s = given != nullptr
                               ? sorting::lag1_kendall_s(*given, x_ranks, y_ranks)
                               : sorting::kendall_s(rank, x_ranks, rank + 1, y_ranks, count);
    if (tally != nullptr) {
      *tally = KendallTally{true,
                            n,
                            s,
                            sorting::tied_pairs(x_ranks),
                            sorting::tied_pairs(y_ranks),
                            tie_term(y_ranks)};
    }
    kendall_outcome(n, s, tie_term(x_ranks) + tie_term(y_ranks), asymptotic, statistic, alfap, z);
    return;
  }
  std::uint32_t* x_rank = scope.take<std::uint32_t>(count);
  std::uint32_t* y_rank = scope.take<std::uint32_t>(count);
  const std::optional<sorting::DenseRanks> x_ranks = sorting::dense_ranks(x, count, x_rank, scope);
  const std::optional<sorting::DenseRanks> y_ranks =
      x_ranks ? sorting::dense_ranks(y, count, y_rank, scope) : std::nullopt;
  if (!x_ranks || !y_ranks) {
    kendall_by_ordering(x, n, y, asymptotic, statistic, alfap, z);
    return;
  }
  const std::int64_t s = sorting::kendall_s(x_rank, *x_ranks, y_rank, *y_ranks, count);
  if (tally != nullptr) {
    *tally = KendallTally{true,
                          n,
                          s,
                          sorting::tied_pairs(*x_ranks),
                          sorting::tied_pairs(*y_ranks),
                          tie_term(*y_ranks)};
  }
  kendall_outcome(n, s, tie_term(*x_ranks) + tie_term(*y_ranks), asymptotic, statistic, alfap, z);
}

// The positions are distinct and ascending: S is the sign sum of the values
// in their order, NaNs aside, and only the values have tie groups.
void kendall_trend(const float y[], std::int32_t n, std::int32_t& asymptotic, float& statistic,
                   float& alfap, double* z, KendallTally* tally,
                   const sorting::SeriesRanks* given) {
  if (n < 0) n = 0;
  const std::size_t count = static_cast<std::size_t>(n);
  if (given != nullptr && given->rank.size() == count) {
    const sorting::DenseRanks ranks = given->view();
    const std::int64_t s = sorting::sign_sum(given->rank.data(), ranks, count);
    if (tally != nullptr) {
      *tally = KendallTally{true, n, s, 0, sorting::tied_pairs(ranks), tie_term(ranks)};
    }
    kendall_outcome(n, s, tie_term(ranks), asymptotic, statistic, alfap, z);
    return;
  }
  work::Scope scope(3 * work::bytes_for<std::uint32_t>(count));
  std::uint32_t* rank = scope.take<std::uint32_t>(count);
  std::size_t kept = count;
  std::optional<sorting::DenseRanks> ranks = sorting::dense_ranks(y, count, rank, scope);
  if (!ranks) {
    // NaNs are in no pair and no group: the others are ranked on their own.
    float* numbers = scope.take<float>(count);
    kept = 0;
    for (std::size_t k = 0; k < count; ++k) {
      if (!std::isnan(y[k])) numbers[kept++] = y[k];
    }
    ranks = sorting::dense_ranks(numbers, kept, rank, scope);
  }
  const std::int64_t s = sorting::sign_sum(rank, *ranks, kept);
  if (tally != nullptr && kept == count) {
    *tally = KendallTally{true, n, s, 0, sorting::tied_pairs(*ranks), tie_term(*ranks)};
  }
  kendall_outcome(n, s, tie_term(*ranks), asymptotic, statistic, alfap, z);
}

}  // namespace

void KendallTau(const float x[], std::int32_t n, const float y[], std::int32_t& asymptotic,
                float& statistic, float& alfap) {
  kendall_tau(x, n, y, asymptotic, statistic, alfap, nullptr, nullptr, nullptr);
}

void KendallTauZ(const float x[], std::int32_t n, const float y[], std::int32_t& asymptotic,
                 float& statistic, float& alfap, double& z) {
  kendall_tau(x, n, y, asymptotic, statistic, alfap, &z, nullptr, nullptr);
}

void KendallTauZ(const float x[], std::int32_t n, const float y[], std::int32_t& asymptotic,
                 float& statistic, float& alfap, double& z, KendallTally& tally) {
  tally = {};
  kendall_tau(x, n, y, asymptotic, statistic, alfap, &z, &tally, nullptr);
}

void KendallTrend(const float y[], std::int32_t n, std::int32_t& asymptotic, float& statistic,
                  float& alfap) {
  kendall_trend(y, n, asymptotic, statistic, alfap, nullptr, nullptr, nullptr);
}

void KendallTrendZ(const float y[], std::int32_t n, std::int32_t& asymptotic, float& statistic,
                   float& alfap, double& z) {
  kendall_trend(y, n, asymptotic, statistic, alfap, &z, nullptr, nullptr);
}

void KendallTrendZ(const float y[], std::int32_t n, std::int32_t& asymptotic, float& statistic,
                   float& alfap, double& z, KendallTally& tally) {
  tally = {};
  kendall_trend(y, n, asymptotic, statistic, alfap, &z, &tally, nullptr);
}

void KendallTauZ(const float x[], std::int32_t n, const float y[], std::int32_t& asymptotic,
                 float& statistic, float& alfap, double& z, KendallTally& tally,
                 const sorting::SeriesRanks* ranks) {
  tally = {};
  kendall_tau(x, n, y, asymptotic, statistic, alfap, &z, &tally, ranks);
}

void KendallTrendZ(const float y[], std::int32_t n, std::int32_t& asymptotic, float& statistic,
                   float& alfap, double& z, KendallTally& tally,
                   const sorting::SeriesRanks* ranks) {
  tally = {};
  kendall_trend(y, n, asymptotic, statistic, alfap, &z, &tally, ranks);
}
