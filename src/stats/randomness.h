// SPDX-License-Identifier: MIT
// The four randomness tests and the routines they share.
//
// Every routine is a plain function over arrays and counts: inputs first,
// outputs last, each array followed by its count (the two samples of
// KendallTau share one count, which stands between them). No routine keeps
// state, reads or writes anything outside its arguments, or modifies its
// inputs.
#pragma once

#include <cstdint>

#include "stats/sorting.h"

// Result of one test. `asymptotic` is 1 when the normal approximation was
// applied, 0 when the samples are too small for it. `statistic` is the
// standardised statistic z, or the raw statistic when `asymptotic` is 0.
// `alfap` is the two-sided significance probability, set only when
// `asymptotic` is 1; `z` is the standardised statistic in double precision,
// before it is rounded to `statistic`, likewise set only then.
struct TestOutcome {
  std::int32_t asymptotic = 0;
  float statistic = 0.0f;
  float alfap = 0.0f;
  double z = 0.0;
};

// Whether the homogeneity tests of a series of n values split after n1 have
// two sub-series to compare: neither is empty.
inline bool sub_series_both_filled(std::int32_t n, std::int32_t n1) {
  return n1 > 0 && n1 < n;
}

// Standard normal distribution function (polynomial approximation), p = Phi(x).
void FNred(float x, float& p);

// Kendall rank-correlation test of the pairs (x[i], y[i]), i < n. A negative
// n counts as 0. From 11 pairs on, a variance that is 0 or negative with S != 0
// gives no finite z: the raw S is reported with asymptotic 0.
void KendallTau(const float x[], std::int32_t n, const float y[], std::int32_t& asymptotic,
                float& statistic, float& alfap);

// Kendall rank-correlation test of the values y[i] against their positions
// i + 1, i < n (the trend test): the outcome of KendallTau with x = 1..n, the
// positions taken as exact integers for any n. A negative n counts as 0.
void KendallTrend(const float y[], std::int32_t n, std::int32_t& asymptotic, float& statistic,
                  float& alfap);

// Orders the pairs by ascending x, carrying y along (stable: equal x keep
// their input order; nothing moves across a NaN). u and v receive n values
// each.
void OrdKendall(const float x[], std::int32_t n, const float y[], float u[], float v[]);

// Kendall's S (concordant minus discordant pairs) of the ordered pairs: the
// sum over i < j with u[i] != u[j] of the sign of v[j] - v[i]. Counted in
// n log n; u need not be ordered for the count to hold.
void SKendall(const float u[], std::int32_t n, const float v[], std::int64_t& s);

// Tie groups of both samples: table[k - 1] counts the groups of extent k
// (k = 1..n, so the table has n entries; table[0] stays 0); any_group is 1
// when any group was found. A NaN belongs to no group.
void TieKendall(const float u[], std::int32_t n, const float v[], std::int32_t& any_group,
                std::int32_t table[]);

// Sorts a copy of the values ascending (stable) and records, for each sorted
// value, the 1-based position it came from. The arrangement is that of
// exchange passes over neighbours: a NaN keeps its place and the stretches
// between NaNs are ordered on their own.
void OrdXI(const float value[], std::int32_t n, float sorted[], std::int32_t origin[]);

// Mid-ranks of the values; ties is 1 when at least two values are equal.
void RankX(const float value[], std::int32_t n, std::int32_t& ties, float rank[]);

// Rank-sum test of homogeneity of the mean between two sub-series.
void MannWhitney(const float first[], std::int32_t n1, const float second[], std::int32_t n2,
                 std::int32_t& asymptotic, float& statistic, float& alfap);

// The scores the squared-ranks test ranks: the absolute deviation of every
// value from the mean of its own sub-series, the first sub-series' n1 then the
// second's n2 into deviation[0..n1+n2).
void TVarDeviations(const float first[], std::int32_t n1, const float second[], std::int32_t n2,
                    float deviation[]);

// Squared-ranks test of homogeneity of the variance between two sub-series.
// A zero variance in the normal approximation is reported as z = 0.
void TVar(const float first[], std::int32_t n1, const float second[], std::int32_t n2,
          std::int32_t& asymptotic, float& statistic, float& alfap);

// What a Kendall test counted, for further methods that start from the same
// counts: S over the n pairs, the pairs of pairs tied in x and in y, and the
// sum of t(t - 1)(2t + 5) over the tie groups of y. Set (`counted`) only
// when the test counted on the ranks of all its values (none is a NaN).
struct KendallTally {
  bool counted = false;
  std::int64_t n = 0;
  std::int64_t s = 0;
  std::int64_t tied_x = 0;
  std::int64_t tied_y = 0;
  __extension__ __int128 tie_term_y = 0;
};

// The four tests as above that also store z in double precision, before it
// is rounded to `statistic`, where the normal approximation applies.
void KendallTauZ(const float x[], std::int32_t n, const float y[], std::int32_t& asymptotic,
                 float& statistic, float& alfap, double& z);
void KendallTrendZ(const float y[], std::int32_t n, std::int32_t& asymptotic, float& statistic,
                   float& alfap, double& z);
// The same, with what they counted (positions, the x of the trend test, never tie).
void KendallTauZ(const float x[], std::int32_t n, const float y[], std::int32_t& asymptotic,
                 float& statistic, float& alfap, double& z, KendallTally& tally);
void KendallTrendZ(const float y[], std::int32_t n, std::int32_t& asymptotic, float& statistic,
                   float& alfap, double& z, KendallTally& tally);
void MannWhitneyZ(const float first[], std::int32_t n1, const float second[], std::int32_t n2,
                  std::int32_t& asymptotic, float& statistic, float& alfap, double& z);
void TVarZ(const float first[], std::int32_t n1, const float second[], std::int32_t n2,
           std::int32_t& asymptotic, float& statistic, float& alfap, double& z);

// The autocorrelation, trend and rank-sum tests of one series x[0..N) that
// take the ranks of its values from `ranks` (sorting::series_ranks of
// x[0..N)) instead of ranking them again, with the outcomes of the same
// calls above: the autocorrelation test as KendallTauZ(x, N - 1, x + 1, ...),
// the trend test as KendallTrendZ(x, N, ...), the rank-sum test as
// MannWhitneyZ(x, n1, x + n1, N - n1, ...). A null `ranks`, or calls of other
// samples than those, rank on their own.
void KendallTauZ(const float x[], std::int32_t n, const float y[], std::int32_t& asymptotic,
                 float& statistic, float& alfap, double& z, KendallTally& tally,
                 const sorting::SeriesRanks* ranks);
void KendallTrendZ(const float y[], std::int32_t n, std::int32_t& asymptotic, float& statistic,
                   float& alfap, double& z, KendallTally& tally, const sorting::SeriesRanks* ranks);
void MannWhitneyZ(const float first[], std::int32_t n1, const float second[], std::int32_t n2,
                  std::int32_t& asymptotic, float& statistic, float& alfap, double& z,
                  const sorting::SeriesRanks* ranks);
