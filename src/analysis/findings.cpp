// SPDX-License-Identifier: MIT
// The methods beyond the four tests on one series, each computed once from
// the values in double precision and positions 1..n.
#include "analysis/findings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <future>
#include <limits>

#include "analysis/analysis.h"
#include "exact/exact.h"
#include "methods/corrected_trend.h"
#include "methods/kendall_counts.h"
#include "methods/lag1_null.h"
#include "methods/long_memory.h"
#include "methods/pettitt.h"
#include "methods/prewhitening.h"
#include "methods/slope_interval.h"
#include "methods/theil_sen.h"
#include "parallel/stop_point.h"

namespace {

// Whether the years run 1, 2, 3, ... apart from the first: then slopes per
// year and per position are the same numbers.
bool consecutive_years(std::span<const float> years) {
  for (std::size_t i = 1; i < years.size(); ++i) {
    if (static_cast<double>(years[i]) - static_cast<double>(years[0]) != static_cast<double>(i)) {
      return false;
    }
  }
  return true;
}

// Why a corrected trend test has no value, in both languages.
Phrase missing_reason(std::string_view reason) {
  if (reason == "fewer than 3 values") return {std::string(reason), "menos de 3 valores"};
  if (reason == "fewer than 4 values") return {std::string(reason), "menos de 4 valores"};
  if (reason == "the variance correction factor is not positive") {
    return {std::string(reason), "o fator de correcao da variancia nao e positivo"};
  }
  if (reason == "fewer than 6 values") return {std::string(reason), "menos de 6 valores"};
  if (reason == "the AR(1) fit is singular") {
    return {std::string(reason), "o ajuste AR(1) e singular"};
  }
  if (reason == "the variance of S is not positive") {
    return {std::string(reason), "a variancia de S nao e positiva"};
  }
  return std::string(reason);
}

// Sen's slope on positions 1..n.
double slope_on_positions(std::span<const float> years, std::span<const float> values,
                          std::optional<double> trend_slope) {
  if (trend_slope && consecutive_years(years)) return *trend_slope;
  std::vector<float> positions(values.size());
  for (std::size_t t = 0; t < positions.size(); ++t) positions[t] = static_cast<float>(t + 1);
  return theil_sen_slope(positions, values);
}

// Pettitt's change point: K, its record's year and both p.
// The smallest p of B permutations, 1/(B + 1).
double permutation_floor(std::int32_t permutations) {
  return 1.0 / (static_cast<double>(permutations) + 1.0);
}

struct ChangeFinding {
  std::optional<std::int64_t> statistic;
  std::optional<double> year, approx_p, permutation_p, permutation_floor;
  std::vector<Phrase> notes;
};

// The change point's values in the findings, its notes among `notes`.
void put_change(const ChangeFinding& c, Findings& f, std::vector<Phrase>& notes) {
  notes.insert(notes.end(), c.notes.begin(), c.notes.end());
  f.change_statistic = c.statistic;
  f.change_year = c.year;
  f.change_approx_p = c.approx_p;
  f.change_permutation_p = c.permutation_p;
  f.change_permutation_floor = c.permutation_floor;
}

// Twice the mid-ranks of x: `known` when given (the same ranks), else ranked here.
std::vector<std::int32_t> twice_ranks_of(const std::vector<double>& x,
                                         std::span<const std::int32_t> known) {
  if (!known.empty()) return {known.begin(), known.end()};
  return methods::twice_mid_ranks(x);
}

ChangeFinding change_point(std::span<const float> years, const std::vector<double>& x,
                           std::int32_t permutations, std::span<const std::int32_t> twice) {
  ChangeFinding f;
  const std::vector<std::int32_t> ranks = twice_ranks_of(x, twice);
  const std::optional<methods::ChangePoint> change = methods::pettitt_change(ranks);
  if (!change) {
    f.notes.push_back({"no change point (Pettitt): fewer than 2 values",
                       "sem ponto de mudanca (Pettitt): menos de 2 valores"});
    return f;
  }
  const auto n = static_cast<std::int64_t>(x.size());
  f.statistic = change->statistic;
  f.year = years[static_cast<std::size_t>(change->position - 1)];
  f.approx_p = methods::pettitt_approximate_p(change->statistic, n);
  if (permutation_p_drawn(permutations, x.size())) {
    f.permutation_p = methods::pettitt_permutation_p(ranks, change->statistic, permutations);
    f.permutation_floor = permutation_floor(permutations);
  }
  return f;
}

// Records a corrected trend test; one without a value says why, after its name.
void record(const methods::NormalTest& test, std::optional<double>& statistic,
            std::optional<double>& p, const Phrase& name, std::vector<Phrase>& warnings) {
  statistic = test.statistic;
  p = test.p;
  if (!test.missing.empty()) warnings.push_back(name + missing_reason(test.missing));
}

void slope_interval(const TrendSlopes& slopes, Findings& f, std::vector<Phrase>& warnings) {
  if (!slopes.slope) return;  // the slope's own absence is already shown
  if (!slopes.interval_ranks) {
    warnings.push_back({"no interval of the Theil-Sen slope: too few pairs for its 95 % ranks",
                        "sem intervalo do declive de Theil-Sen: poucos pares para as suas ordens "
                        "a 95 %"});
    return;
  }
  f.slope_lower = slopes.lower;
  f.slope_upper = slopes.upper;
}

// The interval's ranks among `pairs` slopes, when the trend test's counts give them.
std::vector<std::int64_t> interval_ranks(std::int64_t pairs,
                                         const std::optional<methods::KendallCounts>& trend) {
  std::vector<std::int64_t> ranks;
  if (!trend) return ranks;
  const double variance = methods::mann_kendall_variance(*trend);
  if (const auto interval = methods::slope_interval_ranks(pairs, variance)) {
    ranks = {interval->lower, interval->upper};
  }
  return ranks;
}

// The counts of a test's tally.
methods::KendallCounts counts_of(const KendallTally& t) {
  return {t.n, t.s, t.tied_x, t.tied_y, t.tie_term_y};
}

// The trend test's counts when every value is finite: its tally's, or counted again.
std::optional<methods::KendallCounts> finite_trend_counts(std::span<const float> values,
                                                          const KendallTally& tally) {
  if (!std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); })) {
    return std::nullopt;
  }
  if (tally.counted) return counts_of(tally);
  const std::vector<double> x(values.begin(), values.end());
  return methods::kendall_trend_counts(x);
}

// tau-b of the lag-1 pairs (x_t, x_t+1): from the lag-1 test's tally, or counted again.
std::optional<double> lag1_tau(const std::vector<double>& x, const KendallTally& tally) {
  if (tally.counted) return methods::tau_b(counts_of(tally));
  return methods::tau_b(methods::kendall_counts(std::span<const double>(x).first(x.size() - 1),
                                                std::span<const double>(x).subspan(1)));
}

// Up to this many values the pre-whitened test runs beside Hamed and Rao's;
// after it beyond, so that fewer of their arrays are held at once.
constexpr std::size_t kTogetherValues = std::size_t{1} << 22;

// From this many values on the Theil-Sen selection runs its passes on
// threads of its own: the median and the interval's ends are then found in
// one selection (which shares its first rounds among them), below it in
// three selections at once.
constexpr std::size_t kOneSelectionValues = std::size_t{1} << 15;

// Abandons the parts still running when the series fails on this thread.
class AbandonOnFailure {
 public:
  explicit AbandonOnFailure(SeriesParts& parts)
      : parts_(parts), failures_(std::uncaught_exceptions()) {}
  ~AbandonOnFailure() {
    if (std::uncaught_exceptions() > failures_) parts_.abandon();
  }
  AbandonOnFailure(const AbandonOnFailure&) = delete;
  AbandonOnFailure& operator=(const AbandonOnFailure&) = delete;

 private:
  SeriesParts& parts_;
  int failures_;
};

// The slope, its interval and the findings, each independent part started
// on `parts` (the longest first) before `before` and `meanwhile` run on this
// thread.
SeriesFindings findings_in_parts(std::span<const float> years, std::span<const float> values,
                                 const std::array<TestOutcome, 4>& outcomes,
                                 const SerialTallies& tallies,
                                 const std::shared_future<void>& counted, std::int32_t permutations,
                                 SeriesParts& parts, const std::function<void()>& before,
                                 const std::function<void()>& meanwhile,
                                 std::span<const std::int32_t> twice) {
  using Counts = std::optional<methods::KendallCounts>;
  SeriesFindings out;
  Findings& f = out.findings;
  const bool finite =
      std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
  const std::vector<double> x =
      finite ? std::vector<double>(values.begin(), values.end()) : std::vector<double>();
  // The tallies once the serial tests have counted.
  const std::shared_future<Counts> trend = SeriesParts::later([&, counted] {
    counted.get();
    return finite_trend_counts(values, tallies.trend);
  });
  const std::shared_future<std::optional<double>> lag1 = SeriesParts::later([&, counted] {
    counted.get();
    return lag1_tau(x, tallies.lag1);
  });
  // The median and the interval's ends in one selection, once the trend
  // test's counts give the ranks.
  const auto slopes_of = [&, counted] {
    counted.get();
    return trend_slopes_of(years, values, tallies.trend);
  };
  const auto median_of = [&] {
    return theil_sen_slopes(years, values, [](std::int64_t) { return std::vector<std::int64_t>(); })
        .median;
  };
  // An end of the interval (0 lower, 1 upper) by a selection of its own;
  // none when the interval has no ranks.
  const auto end_of = [&, trend](std::size_t end) {
    const std::int64_t pairs = theil_sen_pair_count(years, values);
    if (pairs == 0) return std::vector<double>();
    const std::vector<std::int64_t> ranks = interval_ranks(pairs, trend.get());
    if (ranks.empty()) return std::vector<double>();
    return theil_sen_ranked_slopes(years, values, std::vector<std::int64_t>{ranks[end]});
  };
  const bool one_selection = values.size() >= kOneSelectionValues;
  const bool together = x.size() <= kTogetherValues;
  const auto change = [&] { return change_point(years, x, permutations, twice); };
  const bool permuted = finite && permutation_p_drawn(permutations, x.size());
  // Sen's slope on positions, when it is not the slope per year.
  const bool own_positions = finite && x.size() >= 3 && !consecutive_years(years);
  const auto positions = [&] {
    std::vector<float> at(values.size());
    for (std::size_t t = 0; t < at.size(); ++t) at[t] = static_cast<float>(t + 1);
    return theil_sen_slope(at, values);
  };
  double beta = std::numeric_limits<double>::quiet_NaN();
  // After Hamed and Rao's test, the pre-whitened test's count has the threads.
  const auto prewhitened = [&] {
    return methods::trend_free_prewhitened_trend(x, beta,
                                                 together ? methods::Spread() : parts.spread());
  };
  std::shared_future<TrendSlopes> slopes_part;
  std::shared_future<double> median_part;
  std::shared_future<std::vector<double>> lower_part, upper_part;
  std::shared_future<ChangeFinding> change_part;
  std::shared_future<double> positions_part;
  std::shared_future<methods::NormalTest> tfpw;
  // Declared after the parts, so that a failure here gives them up before
  // their ends are waited for.
  const AbandonOnFailure abandon(parts);
  if (permuted) change_part = parts.start(change);
  if (one_selection) {
    slopes_part = parts.start(slopes_of);
  } else {
    if (finite) {
      lower_part = parts.start([&] { return end_of(0); });
      upper_part = parts.start([&] { return end_of(1); });
    }
    median_part = parts.start(median_of);
  }
  if (!permuted && finite) change_part = parts.start(change);
  if (own_positions) positions_part = parts.start(positions);
  before();
  meanwhile();
  TrendSlopes slopes;
  if (one_selection) {
    slopes = slopes_part.get();
  } else {
    const double median = median_part.get();
    if (!std::isnan(median)) slopes.slope = median;
    if (finite && slopes.slope) {
      const std::vector<double>& lower = lower_part.get();
      if (!lower.empty()) {
        slopes.interval_ranks = true;
        slopes.lower = lower[0];
        slopes.upper = upper_part.get().at(0);
      }
    }
  }
  for (std::size_t t = 0; t < outcomes.size(); ++t) {
    if (outcomes[t].asymptotic != 0) f.normal_p[t] = methods::two_sided_normal_p(outcomes[t].z);
  }
  out.trend_slope = slopes.slope;
  if (!finite) return out;  // no rank or slope orders a value that is not a number

  // Too short a series is already the subject of a warning of its own.
  std::vector<Phrase> ignored;
  std::vector<Phrase>& notes = x.size() >= 3 ? f.notes : ignored;
  if (x.size() >= 3) beta = own_positions ? positions_part.get() : *slopes.slope;
  tfpw = together ? parts.start(prewhitened) : SeriesParts::later(prewhitened);
  const methods::NormalTest hamed_rao =
      methods::hamed_rao_trend(x, beta, *trend.get(), parts.spread());
  tfpw.wait();

  put_change(change_part.get(), f, notes);
  record(hamed_rao, f.hamed_rao_statistic, f.hamed_rao_p,
         Phrase("no Hamed-Rao corrected trend test: ",
                "sem teste de tendencia corrigido (Hamed-Rao): "),
         notes);
  record(tfpw.get(), f.tfpw_statistic, f.tfpw_p,
         Phrase("no trend-free pre-whitened trend test: ",
                "sem teste de tendencia com pre-branqueamento (TFPW): "),
         notes);
  f.trend_tau = methods::tau_b(*trend.get());
  if (x.size() >= 2) f.autocorrelation_tau = lag1.get();
  slope_interval(slopes, f, notes);
  return out;
}

}  // namespace

bool permutation_p_drawn(std::int32_t permutations, std::size_t n) {
  return permutations > 0 && n <= kMostPermutedValues;
}

TrendSlopes trend_slopes_of(std::span<const float> years, std::span<const float> values,
                            const KendallTally& trend) {
  TrendSlopes out;
  out.trend = finite_trend_counts(values, trend);
  const TheilSenSlopes found = theil_sen_slopes(
      years, values, [&](std::int64_t pairs) { return interval_ranks(pairs, out.trend); });
  if (std::isnan(found.median)) return out;
  out.slope = found.median;
  if (found.ranked.size() == 2) {
    out.interval_ranks = true;
    out.lower = found.ranked[0];
    out.upper = found.ranked[1];
  }
  return out;
}

Findings findings_of(std::span<const float> years, std::span<const float> values,
                     const std::array<TestOutcome, 4>& outcomes, const TrendSlopes& slopes,
                     const KendallTally& lag1, std::int32_t permutations,
                     std::span<const std::int32_t> twice) {
  const std::optional<double> trend_slope = slopes.slope;
  Findings f;
  for (std::size_t t = 0; t < outcomes.size(); ++t) {
    if (outcomes[t].asymptotic != 0) f.normal_p[t] = methods::two_sided_normal_p(outcomes[t].z);
  }
  for (const float v : values) {
    if (!std::isfinite(v)) return f;  // no rank or slope orders a value that is not a number
  }
  const std::vector<double> x(values.begin(), values.end());
  // Too short a series is already the subject of a warning of its own.
  std::vector<Phrase> ignored;
  std::vector<Phrase>& notes = x.size() >= 3 ? f.notes : ignored;
  put_change(change_point(years, x, permutations, twice), f, notes);
  const methods::KendallCounts& trend = *slopes.trend;
  const double beta = x.size() >= 3 ? slope_on_positions(years, values, trend_slope)
                                    : std::numeric_limits<double>::quiet_NaN();
  record(methods::hamed_rao_trend(x, beta, trend), f.hamed_rao_statistic, f.hamed_rao_p,
         Phrase("no Hamed-Rao corrected trend test: ",
                "sem teste de tendencia corrigido (Hamed-Rao): "),
         notes);
  record(methods::trend_free_prewhitened_trend(x, beta), f.tfpw_statistic, f.tfpw_p,
         Phrase("no trend-free pre-whitened trend test: ",
                "sem teste de tendencia com pre-branqueamento (TFPW): "),
         notes);
  f.trend_tau = methods::tau_b(trend);
  if (x.size() >= 2) f.autocorrelation_tau = lag1_tau(x, lag1);
  slope_interval(slopes, f, notes);
  return f;
}

SeriesFindings findings_of(std::span<const float> years, std::span<const float> values,
                           const std::array<TestOutcome, 4>& outcomes, const SerialTallies& tallies,
                           const std::shared_future<void>& counted, std::int32_t permutations,
                           SeriesParts& parts, const std::function<void()>& before,
                           const std::function<void()>& meanwhile,
                           std::span<const std::int32_t> twice) {
  if (parts.spare()) {
    return findings_in_parts(years, values, outcomes, tallies, counted, permutations, parts, before,
                             meanwhile, twice);
  }
  before();
  meanwhile();
  const TrendSlopes slopes = trend_slopes_of(years, values, tallies.trend);
  stop_point();
  return {slopes.slope,
          findings_of(years, values, outcomes, slopes, tallies.lag1, permutations, twice)};
}

namespace {

// Up to this many values the rank sum's variance, when not zero, is far
// above its rounding errors.
constexpr std::int32_t kOneTestValues = 4096;

// The two-sided p of the homogeneity test `test` (2 the rank sum, 3 the
// squared ranks) of y's first `n1` values against the rest.
std::optional<double> prewhitened_homogeneity(const std::vector<double>& y, std::int32_t n1,
                                              std::size_t test) {
  const auto n = static_cast<std::int32_t>(y.size());
  if (!sub_series_both_filled(n, n1)) return std::nullopt;
  const std::vector<float> yf(y.begin(), y.end());
  std::array<TestOutcome, 4> outcomes{};
  // The test asked for alone, unless the other could fail the series (a
  // value out of single precision, or a series long enough for the rank
  // sum's variance to round below zero), which then fails as with both.
  const bool both = n > kOneTestValues ||
                    !std::all_of(yf.begin(), yf.end(), [](float v) { return std::isfinite(v); });
  if (both) {
    run_sub_series_tests(yf.data(), n, n1, outcomes);
  } else if (test == 2) {
    run_mean_test(yf.data(), n, n1, outcomes);
  } else {
    run_variance_test(yf.data(), n, n1, outcomes);
  }
  if (outcomes[test].asymptotic != 0) return methods::two_sided_normal_p(outcomes[test].z);
  const float* second = yf.data() + static_cast<std::size_t>(n1);
  return test == 2 ? exact::rank_sum_exact_p(yf.data(), n1, second, n - n1)
                   : exact::squared_ranks_exact_p(yf.data(), n1, second, n - n1);
}

}  // namespace

void add_persistence_findings(SeriesResult& r, std::span<const float> values,
                              std::int32_t permutations, double alpha,
                              std::span<const std::int32_t> twice,
                              const KendallTally* trend_tally) {
  if (!r.analysed) return;
  // The lag-1 test's exact p is that of the series' own permutation null.
  r.exact.autocorrelation.reset();
  if (values.size() < 3) return;
  if (!std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); })) return;
  Findings& f = r.findings;
  const std::vector<double> x(values.begin(), values.end());
  const std::vector<std::int32_t> x_ranks = twice_ranks_of(x, twice);
  {
    const std::vector<std::int32_t>& ranks = x_ranks;
    r.exact.autocorrelation = methods::lag1_exact_p(ranks);
    if (!r.exact.autocorrelation && permutation_p_drawn(permutations, x.size())) {
      f.autocorrelation_permutation_p = methods::lag1_permutation_p(ranks, permutations);
    }
  }
  stop_point();
  const methods::PrewhitenedTrend trend = methods::persistent_trend(
      x, trend_tally != nullptr && trend_tally->counted ? counts_of(*trend_tally)
                                                        : methods::kendall_trend_counts(x));
  record(trend.test, f.persistent_trend_statistic, f.persistent_trend_p,
         Phrase("no trend test allowing for an AR(1) correlation: ",
                "sem teste de tendencia que admite uma correlacao AR(1): "),
         f.notes);
  f.persistent_trend_rho = trend.removed;
  stop_point();
  // The change and homogeneity tests see y_t = x_t - r1 x_(t-1), t = 2..n:
  // its first sub-series is t <= N1. Each array goes once it is read, so that
  // a long series holds few at a time.
  const double r1 = methods::lag1_correlation(x);
  f.prewhitening_r1 = r1;
  {
    const std::vector<double> y = methods::prewhitened(x, r1);
    {
      const std::vector<std::int32_t> ranks = methods::twice_mid_ranks(y);
      if (const std::optional<methods::ChangePoint> change = methods::pettitt_change(ranks)) {
        f.change_prewhitened_statistic = change->statistic;
        const bool drawn = permutation_p_drawn(permutations, y.size());
        f.change_prewhitened_p =
            drawn ? methods::pettitt_permutation_p(ranks, change->statistic, permutations)
                  : methods::pettitt_approximate_p(change->statistic,
                                                   static_cast<std::int64_t>(y.size()));
        if (drawn) f.change_prewhitened_floor = permutation_floor(permutations);
      }
    }
    stop_point();
    if (r.n1) f.mean_prewhitened_p = prewhitened_homogeneity(y, *r.n1 - 1, 2);
  }
  if (r.n1) {
    std::vector<double> scores = methods::normal_scores_of_ranks(x_ranks);
    const double scores_r1 = methods::lag1_correlation(scores);
    scores = methods::prewhitened(scores, scores_r1);
    f.variance_prewhitened_p = prewhitened_homogeneity(scores, *r.n1 - 1, 3);
  }
  // Long memory only matters to a finding, whose level it would not keep.
  const auto found = [alpha](const std::optional<double>& p) { return p && *p < alpha; };
  if (r1 > 0.0 && (found(f.persistent_trend_p) || found(f.change_prewhitened_p) ||
                   found(f.mean_prewhitened_p))) {
    stop_point();
    if (const std::optional<methods::LongMemoryFit> fit = methods::long_memory_fit(x)) {
      f.hurst = fit->hurst;
      f.long_memory = fit->long_memory;
    }
  }
}

namespace {

// The p each test is judged by before its normal p: the exact p, and for the
// lag-1 test its permutation p where there is no exact one.
std::array<std::optional<double>, 4> exact_or_permuted(const SeriesResult& r) {
  std::array<std::optional<double>, 4> p = r.exact.by_test();
  if (!p[0]) p[0] = r.findings.autocorrelation_permutation_p;
  return p;
}

}  // namespace

std::array<std::optional<double>, 4> network_p(const SeriesResult& r) {
  const std::array<std::optional<double>, 4> exact = exact_or_permuted(r);
  std::array<std::optional<double>, 4> p;
  if (!r.analysed) return p;
  for (std::size_t t = 0; t < p.size(); ++t) p[t] = exact[t] ? exact[t] : r.findings.normal_p[t];
  return p;
}

methods::Verdict series_verdict(const SeriesResult& r, double alpha) {
  const std::array<std::optional<double>, 4> p = network_p(r);
  const Findings& f = r.findings;
  methods::VerdictInputs in;
  in.autocorrelation_p = p[0];
  in.trend_p = f.persistent_trend_p;
  in.trend_direction = f.persistent_trend_statistic.value_or(0.0);
  // The change is tested on the pre-whitened series and placed on the series itself.
  in.change_p = f.change_prewhitened_p;
  in.change_year = f.change_year;
  in.mean_p = f.mean_prewhitened_p;
  in.variance_p = f.variance_prewhitened_p;
  in.long_memory = f.long_memory;
  return methods::verdict_of(in, alpha);
}

void decide(SeriesResult& r, double alpha) {
  r.test_verdicts =
      methods::test_verdicts(r.outcomes, exact_or_permuted(r), r.n, r.n1.value_or(0), alpha);
  r.findings.verdict = series_verdict(r, alpha);
  r.findings.verdict_text = {methods::verdict_sentence_english(r.findings.verdict),
                             methods::verdict_sentence(r.findings.verdict)};
}
