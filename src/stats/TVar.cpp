// SPDX-License-Identifier: MIT
// Squared-ranks test of homogeneity of the variance between two sub-series
// (W. J. Conover, Practical Nonparametric Statistics, Wiley, 1971), normal approximation.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "stats/checked_math.h"
#include "stats/randomness.h"
#include "stats/sorting.h"
#include "stats/workspace.h"

namespace {

__extension__ typedef unsigned __int128 WideCount;

// Up to this many pooled values the sum of the fourth powers of twice the
// ranks fits 128 bits, so the sums of squared and fourth-power ranks are
// exact; beyond it (where single-precision ranks are no longer exact anyway)
// they are summed in double.
constexpr std::size_t kExactSumLimit = std::size_t{1} << 24;

// A deviation rounded to single precision. Observations near the limit of
// single precision can lie further than the largest single value from their
// mean; such a deviation rounds to infinity, written out because the bare
// conversion of an out-of-range value is undefined.
float deviation(float x, double mean) {
  // The largest single value plus half its spacing: from here the nearest is infinity.
  constexpr double kOverflow = 0x1.ffffffp127;
  const double d = std::fabs(static_cast<double>(x) - mean);
  return d >= kOverflow ? std::numeric_limits<float>::infinity() : static_cast<float>(d);
}

double mean_of(const float x[], std::size_t count) {
  double sum = 0.0;
  for (std::size_t k = 0; k < count; ++k) sum += static_cast<double>(x[k]);
  return sum / static_cast<double>(count);
}

// Of the ranks of the pooled deviations: four times T (the sum of the first
// `count1` squared ranks), the ties indicator, and the sums of the squared
// and fourth-power ranks of all. Up to kExactSumLimit values the sums are
// exact integers (as 4 sum2 and 16 sum4) converted at the end; beyond it they
// are summed in double in the order of the values.
struct SquaredRankSums {
  WideCount four_t = 0;
  std::int32_t ties = 0;
  double sum2 = 0.0;
  double sum4 = 0.0;
};

// From the mid-ranks of RankX (any values, NaNs included).
SquaredRankSums sums_of_ranks(const float pooled[], std::size_t count, std::size_t count1,
                              work::Scope& scope) {
  SquaredRankSums sums;
  float* rank = scope.take<float>(count);
  RankX(pooled, static_cast<std::int32_t>(count), sums.ties, rank);
  for (std::size_t k = 0; k < count1; ++k) {
    const WideCount twice_r = static_cast<WideCount>(2.0 * static_cast<double>(rank[k]));
    sums.four_t += twice_r * twice_r;
  }
  if (count <= kExactSumLimit) {
    WideCount four_sum2 = 0;
    WideCount sixteen_sum4 = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const WideCount twice_r = static_cast<WideCount>(2.0 * static_cast<double>(rank[k]));
      const WideCount square = twice_r * twice_r;
      four_sum2 += square;
      sixteen_sum4 += square * square;
    }
    sums.sum2 = static_cast<double>(four_sum2) / 4.0;
    sums.sum4 = static_cast<double>(sixteen_sum4) / 16.0;
  } else {
    for (std::size_t k = 0; k < count; ++k) {
      const double r = rank[k];
      const double square = r * r;
      sums.sum2 += square;
      sums.sum4 += square * square;
    }
  }
  return sums;
}

// The exact sums along the deviations' sorted keys and positions, one group
// after another.
SquaredRankSums sums_along_sorted(const sorting::KeyedPosition sorted[], std::size_t count,
                                  std::size_t count1) {
  SquaredRankSums sums;
  WideCount four_sum2 = 0;
  WideCount sixteen_sum4 = 0;
  sorting::along_sorted_groups(sorted, count, count1,
                               [&](std::uint32_t extent, std::uint64_t twice, std::uint32_t first) {
                                 const WideCount square = static_cast<WideCount>(twice) * twice;
                                 four_sum2 += extent * square;
                                 sixteen_sum4 += extent * (square * square);
                                 sums.four_t += first * square;
                                 if (extent > 1) sums.ties = 1;
                               });
  sums.sum2 = static_cast<double>(four_sum2) / 4.0;
  sums.sum4 = static_cast<double>(sixteen_sum4) / 16.0;
  return sums;
}

// From each value's group and the groups' mid-ranks.
SquaredRankSums sums_from_groups(const sorting::GroupedMidRanks& ranks, const std::uint32_t group[],
                                 std::size_t count, std::size_t count1, work::Scope& scope) {
  const sorting::DenseRanks& groups = ranks.groups;
  SquaredRankSums sums;
  sums.ties = ranks.ties ? 1 : 0;
  // Held here: read through `ranks`, the pointer is loaded again after every
  // store to square[] (a quarter slower at 80 values).
  const std::uint64_t* twice = ranks.twice;
  WideCount* square = scope.take<WideCount>(groups.distinct);
  WideCount four_sum2 = 0;
  WideCount sixteen_sum4 = 0;
  for (std::uint32_t d = 0; d < groups.distinct; ++d) {
    const WideCount twice_r = twice[d];
    square[d] = twice_r * twice_r;
    four_sum2 += groups.count[d] * square[d];
    sixteen_sum4 += groups.count[d] * (square[d] * square[d]);
  }
  for (std::size_t k = 0; k < count1; ++k) sums.four_t += square[group[k]];
  if (count <= kExactSumLimit) {
    sums.sum2 = static_cast<double>(four_sum2) / 4.0;
    sums.sum4 = static_cast<double>(sixteen_sum4) / 16.0;
  } else {
    for (std::size_t k = 0; k < count; ++k) {
      const double r = ranks.mid[group[k]];
      const double sq = r * r;
      sums.sum2 += sq;
      sums.sum4 += sq * sq;
    }
  }
  return sums;
}

// The same sums a group of equal deviations at a time (no NaNs): RankX
// gives every value of a group the group's single-precision mid-rank. Many
// distinct deviations, whose sums are exact, are summed along their sorted
// order instead (no value's group is looked up); the memory of the attempt
// to group them is given back first.
std::optional<SquaredRankSums> sums_of_groups(const float pooled[], std::size_t count,
                                              std::size_t count1, work::Scope& scope) {
  if (count <= kExactSumLimit) {
    {
      work::Scope attempt;
      std::uint32_t* group = attempt.take<std::uint32_t>(count);
      sorting::GroupedMidRanks ranks;
      switch (sorting::few_grouped_mid_ranks(pooled, count, group, attempt, ranks)) {
        case sorting::Grouping::grouped:
          return sums_from_groups(ranks, group, count, count1, attempt);
        case sorting::Grouping::nan:
          return std::nullopt;
        case sorting::Grouping::too_many:
          break;
      }
    }
    const sorting::KeyedPosition* sorted = sorting::sorted_positions(pooled, count, scope);
    if (sorted == nullptr) return std::nullopt;
    return sums_along_sorted(sorted, count, count1);
  }
  std::uint32_t* group = scope.take<std::uint32_t>(count);
  const std::optional<sorting::GroupedMidRanks> ranked =
      sorting::grouped_mid_ranks(pooled, count, group, scope);
  if (!ranked) return std::nullopt;
  return sums_from_groups(*ranked, group, count, count1, scope);
}

}  // namespace

// Deviations: the difference in double, its absolute value in single. An
// empty sub-series has no mean and needs none.
void TVarDeviations(const float first[], std::int32_t n1, const float second[], std::int32_t n2,
                    float deviation_out[]) {
  const std::size_t count1 = n1 > 0 ? static_cast<std::size_t>(n1) : 0;
  const std::size_t count2 = n2 > 0 ? static_cast<std::size_t>(n2) : 0;
  if (count1 > 0) {
    const double m1 = mean_of(first, count1);
    for (std::size_t k = 0; k < count1; ++k) deviation_out[k] = deviation(first[k], m1);
  }
  if (count2 > 0) {
    const double m2 = mean_of(second, count2);
    for (std::size_t k = 0; k < count2; ++k) deviation_out[count1 + k] = deviation(second[k], m2);
  }
}

// Squared-ranks test on the absolute deviations from each sub-series' mean.
// Ranks are whole numbers or halves: twice a rank is an integer, and the sums
// of squared ranks are accumulated exactly (as 4T, 4 sum2 and 16 sum4) and
// converted where they are used; for every short series this is the value a
// single- or double-precision sum gives. Counts and their products are 64-bit.
namespace {

void tvar(const float first[], std::int32_t n1, const float second[], std::int32_t n2,
          std::int32_t& asymptotic, float& statistic, float& alfap, double* z_out) {
  // n1 >= 0 and n2 >= 0 are preconditions (the run guarantees them).
  const std::size_t count1 = static_cast<std::size_t>(n1);
  const std::size_t count2 = static_cast<std::size_t>(n2);
  const std::size_t count = count1 + count2;
  const std::int64_t n = static_cast<std::int64_t>(n1) + n2;

  work::Scope scope(3 * work::bytes_for<float>(count));
  float* pooled = scope.take<float>(count);
  TVarDeviations(first, n1, second, n2, pooled);

  std::optional<SquaredRankSums> grouped = sums_of_groups(pooled, count, count1, scope);
  const SquaredRankSums sums = grouped ? *grouped : sums_of_ranks(pooled, count, count1, scope);
  const std::int32_t ties = sums.ties;
  const double t = static_cast<double>(sums.four_t) / 4.0;

  // Both sub-series of at most 10 values and no tie: the exact distribution.
  if (ties == 0 && n1 <= 10 && n2 <= 10) {
    asymptotic = 0;
    statistic = static_cast<float>(t);
    return;
  }

  const double n1n2 = static_cast<double>(static_cast<std::int64_t>(n1) * n2);
  float e = 0.0f;
  double variance = 0.0;
  if (ties == 0) {
    const double two_n_plus_1 = static_cast<double>(n) * 2.0 + 1.0;
    const double eight_n_plus_11 = static_cast<double>(n) * 8.0 + 11.0;
    const double n_plus_1 = static_cast<double>(n) + 1.0;
    e = static_cast<float>(
        (static_cast<double>(static_cast<std::int64_t>(n1) * (n + 1)) * two_n_plus_1) / 6.0);
    variance = (eight_n_plus_11 * (two_n_plus_1 * (n_plus_1 * n1n2))) / 180.0;
  } else {
    const double sum2 = sums.sum2;
    const double sum4 = sums.sum4;
    const double m = sum2 / static_cast<double>(n);  // mean squared rank
    e = static_cast<float>(static_cast<double>(n1) * m);
    variance = (sum4 * n1n2) / static_cast<double>(n * (n - 1)) -
               (m * (m * n1n2)) / static_cast<double>(n - 1);
  }

  float p = 0.0f;
  asymptotic = 1;
  // A zero variance (an empty sub-series, or all pooled deviations equal,
  // e.g. both sub-series constant or N1 = N2 = 1) leaves (T - E)/sqrt(Var)
  // undefined: reported as z = 0, with the probability of z = 0. Checked
  // before the square root, so rounding below zero cannot reach it either.
  if (!(variance > 0.0)) {
    if (z_out != nullptr) *z_out = 0.0;
    statistic = 0.0f;
    FNred(0.0f, p);
    alfap = static_cast<float>((1.0 - static_cast<double>(p)) * 2.0);
    return;
  }

  const double sd = checked_sqrt(variance);
  const double z = (t - static_cast<double>(e)) / sd;  // no continuity correction
  if (z_out != nullptr) *z_out = z;
  statistic = static_cast<float>(z);
  FNred(static_cast<float>(std::fabs(z)), p);
  alfap = static_cast<float>((1.0 - static_cast<double>(p)) * 2.0);
}

}  // namespace

void TVar(const float first[], std::int32_t n1, const float second[], std::int32_t n2,
          std::int32_t& asymptotic, float& statistic, float& alfap) {
  tvar(first, n1, second, n2, asymptotic, statistic, alfap, nullptr);
}

void TVarZ(const float first[], std::int32_t n1, const float second[], std::int32_t n2,
           std::int32_t& asymptotic, float& statistic, float& alfap, double& z) {
  tvar(first, n1, second, n2, asymptotic, statistic, alfap, &z);
}
