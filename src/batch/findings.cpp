// The methods beyond the four tests on one series, each computed once from
// the values in double precision and positions 1..n.
#include "batch/findings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "beyond/corrected_trend.h"
#include "beyond/kendall_counts.h"
#include "beyond/pettitt.h"
#include "beyond/slope_interval.h"
#include "plot/theil_sen.h"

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

void change_point(std::span<const float> years, std::span<const float> values,
                  const std::vector<double>& x, const Options& options, Findings& f,
                  std::vector<Phrase>& warnings) {
  const std::vector<std::int32_t> ranks = beyond::twice_mid_ranks(x);
  const std::optional<beyond::ChangePoint> change = beyond::pettitt_change(ranks);
  if (!change) {
    warnings.push_back({"no change point (Pettitt): fewer than 2 values",
                        "sem ponto de mudanca (Pettitt): menos de 2 valores"});
    return;
  }
  const auto n = static_cast<std::int64_t>(x.size());
  f.change_statistic = change->statistic;
  f.change_year = years[static_cast<std::size_t>(change->position - 1)];
  f.change_approx_p = beyond::pettitt_approximate_p(change->statistic, n);
  if (options.permutations > 0 && x.size() <= kMostPermutedValues) {
    f.change_permutation_p = beyond::pettitt_permutation_p(
        ranks, change->statistic, options.permutations, beyond::series_seed(values));
  }
}

void corrected_trends(std::span<const float> years, std::span<const float> values,
                      const std::vector<double>& x, std::optional<double> trend_slope,
                      const beyond::KendallCounts& trend, Findings& f,
                      std::vector<Phrase>& warnings) {
  const double beta = x.size() >= 3 ? slope_on_positions(years, values, trend_slope)
                                    : std::numeric_limits<double>::quiet_NaN();
  // A test without a value says why, after its name.
  const auto record = [&](const beyond::NormalTest& test, std::optional<double>& statistic,
                          std::optional<double>& p, const Phrase& name) {
    statistic = test.statistic;
    p = test.p;
    if (!test.missing.empty()) warnings.push_back(name + missing_reason(test.missing));
  };
  record(beyond::hamed_rao_trend(x, beta, trend), f.hamed_rao_statistic, f.hamed_rao_p,
         Phrase("no Hamed-Rao corrected trend test: ",
                "sem teste de tendencia corrigido (Hamed-Rao): "));
  record(beyond::trend_free_prewhitened_trend(x, beta), f.tfpw_statistic, f.tfpw_p,
         Phrase("no trend-free pre-whitened trend test: ",
                "sem teste de tendencia com pre-branqueamento (TFPW): "));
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

}  // namespace

TrendSlopes trend_slopes_of(std::span<const float> years, std::span<const float> values) {
  TrendSlopes out;
  const bool finite =
      std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
  if (finite) {
    const std::vector<double> x(values.begin(), values.end());
    out.trend = beyond::kendall_trend_counts(x);
  }
  const double variance = finite ? beyond::mann_kendall_variance(*out.trend) : 0.0;
  const TheilSenSlopes found = theil_sen_slopes(years, values, [&](std::int64_t pairs) {
    std::vector<std::int64_t> ranks;
    if (!finite) return ranks;
    if (const auto interval = beyond::slope_interval_ranks(pairs, variance)) {
      ranks = {interval->lower, interval->upper};
    }
    return ranks;
  });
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
                     const Options& options) {
  const std::optional<double> trend_slope = slopes.slope;
  Findings f;
  for (std::size_t t = 0; t < outcomes.size(); ++t) {
    if (outcomes[t].asymptotic != 0) f.normal_p[t] = beyond::two_sided_normal_p(outcomes[t].z);
  }
  for (const float v : values) {
    if (!std::isfinite(v)) return f;  // no rank or slope orders a value that is not a number
  }
  const std::vector<double> x(values.begin(), values.end());
  // Too short a series is already the subject of a warning of its own.
  std::vector<Phrase> ignored;
  std::vector<Phrase>& notes = x.size() >= 3 ? f.notes : ignored;
  change_point(years, values, x, options, f, notes);
  const beyond::KendallCounts& trend = *slopes.trend;
  corrected_trends(years, values, x, trend_slope, trend, f, notes);
  f.trend_tau = beyond::tau_b(trend);
  if (x.size() >= 2) {
    f.autocorrelation_tau = beyond::tau_b(beyond::kendall_counts(
        std::span<const double>(x).first(x.size() - 1), std::span<const double>(x).subspan(1)));
  }
  slope_interval(slopes, f, notes);
  return f;
}

std::array<std::optional<double>, 4> network_p(const SeriesResult& r) {
  const std::array<std::optional<double>, 4> exact = {r.exact.autocorrelation, r.exact.trend,
                                                      r.exact.mean, r.exact.variance};
  std::array<std::optional<double>, 4> p;
  if (!r.analysed) return p;
  for (std::size_t t = 0; t < p.size(); ++t) p[t] = exact[t] ? exact[t] : r.findings.normal_p[t];
  return p;
}

beyond::Verdict series_verdict(const SeriesResult& r, double alpha) {
  const std::array<std::optional<double>, 4> p = network_p(r);
  const Findings& f = r.findings;
  beyond::VerdictInputs in;
  in.autocorrelation_p = p[0];
  in.trend_p = p[1];
  in.corrected_trend_p = f.hamed_rao_p;
  // The sign of S is that of the trend test's statistic (z, or S itself for "(N)").
  in.trend_direction = static_cast<double>(r.outcomes[1].statistic);
  in.change_p = f.change_permutation_p ? f.change_permutation_p : f.change_approx_p;
  in.change_year = f.change_year;
  in.mean_p = p[2];
  in.variance_p = p[3];
  return beyond::verdict_of(in, alpha);
}
