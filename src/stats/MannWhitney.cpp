// SPDX-License-Identifier: MIT
// Rank-sum test of homogeneity of the mean between two sub-series (Mann and
// Whitney, Annals of Mathematical Statistics 18(1), 1947), normal approximation.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "stats/checked_math.h"
#include "stats/randomness.h"
#include "stats/sorting.h"
#include "stats/workspace.h"

namespace {

__extension__ typedef unsigned __int128 WideCount;

// Twice the rank sum of the first `count1` pooled values, four times the sum
// of all squared ranks, and the ties indicator.
struct RankSums {
  std::int64_t twice_s = 0;
  WideCount four_q = 0;
  std::int32_t ties = 0;
};

// From the mid-ranks of RankX (any values, NaNs included).
RankSums sums_of_ranks(const float pooled[], std::size_t count, std::size_t count1,
                       work::Scope& scope) {
  RankSums sums;
  float* rank = scope.take<float>(count);
  RankX(pooled, static_cast<std::int32_t>(count), sums.ties, rank);
  for (std::size_t k = 0; k < count1; ++k) {
    sums.twice_s += static_cast<std::int64_t>(2.0 * static_cast<double>(rank[k]));
  }
  for (std::size_t k = 0; k < count; ++k) {
    const WideCount twice_r = static_cast<WideCount>(2.0 * static_cast<double>(rank[k]));
    sums.four_q += twice_r * twice_r;
  }
  return sums;
}

// The same integers a group of equal values at a time (no NaNs): RankX
// gives every value of a group the group's single-precision mid-rank.
std::optional<RankSums> sums_of_groups(const float pooled[], std::size_t count, std::size_t count1,
                                       work::Scope& scope) {
  std::uint32_t* group = scope.take<std::uint32_t>(count);
  const std::optional<sorting::GroupedMidRanks> ranked =
      sorting::grouped_mid_ranks(pooled, count, group, scope);
  if (!ranked) return std::nullopt;
  const sorting::GroupedMidRanks& ranks = *ranked;
  RankSums sums;
  sums.ties = ranks.ties ? 1 : 0;
  for (std::uint32_t d = 0; d < ranks.groups.distinct; ++d) {
    const auto twice_r = static_cast<WideCount>(ranks.twice[d]);
    sums.four_q += ranks.groups.count[d] * twice_r * twice_r;
  }
  for (std::size_t k = 0; k < count1; ++k) {
    sums.twice_s += static_cast<std::int64_t>(ranks.twice[group[k]]);
  }
  return sums;
}

// The same integers from the ranks of the pooled values. With their order
// the groups come one after another along it, so both sums are taken in one
// pass; without it (few groups) twice each group's mid-rank is looked up.
RankSums sums_of_series(const sorting::SeriesRanks& series, std::size_t count1,
                        work::Scope& scope) {
  RankSums sums;
  const sorting::DenseRanks groups = series.view();
  if (series.order.size() == series.rank.size()) {
    sorting::along_groups(groups, series.order.data(), count1,
                          [&](std::uint32_t extent, std::uint64_t twice, std::uint32_t first) {
                            sums.four_q += extent * static_cast<WideCount>(twice) * twice;
                            sums.twice_s += static_cast<std::int64_t>(first * twice);
                            if (extent > 1) sums.ties = 1;
                          });
    return sums;
  }
  auto* twice = scope.take<std::uint64_t>(groups.distinct);
  std::int64_t below = 0;
  for (std::uint32_t r = 0; r < groups.distinct; ++r) {
    const std::uint32_t extent = groups.count[r];
    twice[r] = sorting::twice_mid_rank(below, extent);
    sums.four_q += extent * static_cast<WideCount>(twice[r]) * twice[r];
    if (extent > 1) sums.ties = 1;
    below += extent;
  }
  for (std::size_t p = 0; p < count1; ++p) {
    sums.twice_s += static_cast<std::int64_t>(twice[series.rank[p]]);
  }
  return sums;
}

}  // namespace

// Rank-sum test. The ranks are whole numbers or halves, so twice a rank is an
// integer: the rank sum S and the sum of squared ranks are accumulated
// exactly in integers (as 2S and 4Q) and converted where they are used; for
// every short series this is the value a single- or double-precision sum
// gives. Counts and their products are 64-bit integers.
namespace {

void mann_whitney(const float first[], std::int32_t n1, const float second[], std::int32_t n2,
                  std::int32_t& asymptotic, float& statistic, float& alfap, double* z_out,
                  const sorting::SeriesRanks* given) {
  // n1 >= 0 and n2 >= 0 are preconditions (the run guarantees them).
  const std::size_t count1 = static_cast<std::size_t>(n1);
  const std::size_t count = count1 + static_cast<std::size_t>(n2);
  const std::int64_t n = static_cast<std::int64_t>(n1) + n2;

  work::Scope scope(3 * work::bytes_for<float>(count));
  // Two halves of one series are pooled where they stand.
  const float* pooled = first;
  if (count1 == 0 || second != first + count1) {
    float* copy = scope.take<float>(count);
    for (std::size_t k = 0; k < count1; ++k) copy[k] = first[k];
    for (std::size_t k = count1; k < count; ++k) copy[k] = second[k - count1];
    pooled = copy;
  }

  const bool ranked = given != nullptr && pooled == first && given->rank.size() == count;
  std::optional<RankSums> grouped =
      ranked ? sums_of_series(*given, count1, scope) : sums_of_groups(pooled, count, count1, scope);
  const RankSums sums = grouped ? *grouped : sums_of_ranks(pooled, count, count1, scope);
  const std::int64_t twice_s = sums.twice_s;
  const std::int32_t ties = sums.ties;
  const double s = static_cast<double>(twice_s) * 0.5;

  // Both sub-series of at most 10 values and no tie: the exact distribution.
  if (ties == 0 && n1 <= 10 && n2 <= 10) {
    asymptotic = 0;
    statistic = static_cast<float>(s);
    return;
  }

  // E = N1 (N + 1) / 2: the integer product halved exactly.
  const std::int64_t twice_e = static_cast<std::int64_t>(n1) * (n + 1);
  const double e = static_cast<double>(twice_e) * 0.5;
  const double n1n2 = static_cast<double>(static_cast<std::int64_t>(n1) * n2);
  const double n_plus_1 = static_cast<double>(n) + 1.0;

  double variance = 0.0;
  if (ties == 0) {
    variance = (n1n2 * n_plus_1) / 12.0;
  } else {
    const double q = static_cast<double>(sums.four_q) / 4.0;
    variance = (q * n1n2) / static_cast<double>(n * (n - 1)) -
               (n_plus_1 * (n_plus_1 * n1n2)) / (static_cast<double>(n - 1) * 4.0);
  }

  // Continuity correction toward E. S = E gives z = 0 without dividing (and
  // without the square root: the variance may be 0 there).
  double z = 0.0;
  if (twice_s != twice_e) {
    const double sd = checked_sqrt(variance);
    z = twice_s > twice_e ? ((s - 0.5) - e) / sd : ((s + 0.5) - e) / sd;
  }

  asymptotic = 1;
  if (z_out != nullptr) *z_out = z;
  statistic = static_cast<float>(z);
  float p = 0.0f;
  FNred(static_cast<float>(std::fabs(z)), p);
  alfap = static_cast<float>((1.0 - static_cast<double>(p)) * 2.0);
}

}  // namespace

void MannWhitney(const float first[], std::int32_t n1, const float second[], std::int32_t n2,
                 std::int32_t& asymptotic, float& statistic, float& alfap) {
  mann_whitney(first, n1, second, n2, asymptotic, statistic, alfap, nullptr, nullptr);
}

void MannWhitneyZ(const float first[], std::int32_t n1, const float second[], std::int32_t n2,
                  std::int32_t& asymptotic, float& statistic, float& alfap, double& z) {
  mann_whitney(first, n1, second, n2, asymptotic, statistic, alfap, &z, nullptr);
}

void MannWhitneyZ(const float first[], std::int32_t n1, const float second[], std::int32_t n2,
                  std::int32_t& asymptotic, float& statistic, float& alfap, double& z,
                  const sorting::SeriesRanks* ranks) {
  mann_whitney(first, n1, second, n2, asymptotic, statistic, alfap, &z, ranks);
}
