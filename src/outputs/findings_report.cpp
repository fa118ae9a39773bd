// SPDX-License-Identifier: MIT
// The report's lines for the findings of one series and for the network.
#include "outputs/findings_report.h"

#include <array>
#include <cstdio>
#include <optional>

#include "methods/verdict.h"
#include "wording/numbers.h"
#include "wording/shortest.h"

namespace {

std::string g4(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

const Phrase kNone{"no value", "sem valor"};

Phrase or_none(const std::optional<double>& v) {
  return v ? Phrase(probability_text(*v)) : kNone;
}

Phrase statistic_or_none(const std::optional<double>& v) {
  return v ? Phrase(statistic_text(*v)) : kNone;
}

// "z -3.11, p 0.00187", or no value.
Phrase normal_test(const std::optional<double>& z, const std::optional<double>& p) {
  if (!z || !p) return kNone;
  return Phrase("z " + statistic_text(*z) + ", p " + probability_text(*p));
}

const std::array<Phrase, 4> kTestNames = {Phrase{"autocorrelation", "autocorrelacao"},
                                          Phrase{"trend", "tendencia"}, Phrase{"mean", "media"},
                                          Phrase{"variance", "variancia"}};

}  // namespace

std::string findings_report(const SeriesResult& r, double alpha, Language language) {
  const Findings& f = r.findings;
  Phrase out = Phrase("  Change point (Pettitt): ", "  Mudanca (Pettitt): ");
  if (f.change_statistic && f.change_year) {
    out +=
        "K " + std::to_string(*f.change_statistic) + Phrase(", after ", ", apos ") +
        shortest(*f.change_year) + Phrase(", approximate p ", ", p aproximado ") +
        or_none(f.change_approx_p) + Phrase(", permutation p ", ", p de permutacao ") +
        (f.change_permutation_p
             ? Phrase(bounded_probability_text(*f.change_permutation_p, f.change_permutation_floor))
             : Phrase("not computed", "nao calculado"));
  } else {
    out += kNone;
  }
  out += "\n";
  out += Phrase("  Corrected trend (Hamed-Rao): ", "  Tendencia corrigida (Hamed-Rao): ") +
         normal_test(f.hamed_rao_statistic, f.hamed_rao_p) + "\n";
  out += Phrase("  Pre-whitened trend (TFPW): ", "  Tendencia com pre-branqueamento (TFPW): ") +
         normal_test(f.tfpw_statistic, f.tfpw_p) + "\n";
  out += Phrase("  Trend allowing for AR(1) (BCPW and Hamed-Rao): ",
                "  Tendencia que admite AR(1) (BCPW e Hamed-Rao): ") +
         normal_test(f.persistent_trend_statistic, f.persistent_trend_p);
  if (f.persistent_trend_rho) out += ", rho " + statistic_text(*f.persistent_trend_rho);
  out += "\n";
  out += Phrase("  Pre-whitened series", "  Serie pre-branqueada");
  if (f.prewhitening_r1) out += " (r1 " + statistic_text(*f.prewhitening_r1) + ")";
  out +=
      Phrase(": change p ", ": p da mudanca ") +
      (f.change_prewhitened_p
           ? Phrase(bounded_probability_text(*f.change_prewhitened_p, f.change_prewhitened_floor))
           : or_none(f.change_prewhitened_p)) +
      Phrase(", mean p ", ", p da media ") + or_none(f.mean_prewhitened_p) +
      Phrase(", variance p (normal scores) ", ", p da variancia (scores normais) ") +
      or_none(f.variance_prewhitened_p) + "\n";
  if (f.hurst) {
    out += Phrase("  Long memory: H ", "  Memoria longa: H ") + statistic_text(*f.hurst) +
           (f.long_memory ? Phrase(", fGn fits better than AR(1): the verdict's level is not kept",
                                   ", fGn ajusta melhor que AR(1): o nivel do veredicto nao e "
                                   "garantido")
                          : Phrase(", AR(1) fits as well", ", AR(1) ajusta tao bem")) +
           "\n";
  }
  out += Phrase("  95 % interval of the slope: ", "  Intervalo de 95 % do declive: ");
  out += f.slope_lower && f.slope_upper
             ? Phrase(slope_text(*f.slope_lower)) + Phrase(" to ", " a ") +
                   slope_text(*f.slope_upper) + Phrase(" per year", " por ano")
             : kNone;
  out += "\n";
  out += Phrase("  Kendall's tau-b: autocorrelation ", "  Tau-b de Kendall: autocorrelacao ") +
         statistic_or_none(f.autocorrelation_tau) + Phrase(", trend ", ", tendencia ") +
         statistic_or_none(f.trend_tau) + "\n";
  out += Phrase("  Normal p (double precision):", "  p normal (dupla precisao):");
  for (std::size_t t = 0; t < kTestNames.size(); ++t) {
    out += Phrase(t == 0 ? " " : ", ") + kTestNames[t] + " " + or_none(f.normal_p[t]);
  }
  out += "\n";
  out +=
      Phrase("  Verdict at ", "  Veredicto a ") + level_text(alpha) + ": " + f.verdict_text + "\n";
  return out.in(language);
}

std::string network_report(const methods::NetworkSummary& summary, double alpha,
                           Language language) {
  Phrase out = Phrase("Network, level ", "Rede, nivel ") + level_text(alpha) + ":\n";
  const std::array<Phrase, 4> titles = {
      Phrase{"Autocorrelation", "Autocorrelacao"}, Phrase{"Trend", "Tendencia"},
      Phrase{"Homogeneity of the mean", "Homogeneidade da media"},
      Phrase{"Homogeneity of the variance", "Homogeneidade da variancia"}};
  for (std::size_t t = 0; t < summary.size(); ++t) {
    const methods::FieldSummary& s = summary[t];
    out += "  " + titles[t] + ": " + std::to_string(s.significant) + Phrase(" of ", " de ") +
           std::to_string(s.series) + Phrase(" significant (", " significativas (") +
           probability_text(s.expected) +
           Phrase(" expected by chance), ", " esperadas por acaso), ") +
           std::to_string(s.discoveries) + Phrase(" with q <= ", " com q <= ") + g4(alpha);
    if (s.series > 0) {
      out += Phrase("; Walker: smallest p ", "; Walker: menor p ") +
             probability_text(s.smallest_p) + Phrase(" against ", " contra ") +
             probability_text(s.walker_level) + ", " +
             (s.walker_significant ? Phrase("significant", "significativo")
                                   : Phrase("not significant", "nao significativo"));
    }
    out += "\n";
  }
  out += "\n";
  return out.in(language);
}
