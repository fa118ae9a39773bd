// The readable report of one series.
#include "batch/report.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "batch/shortest.h"

namespace {

constexpr float kLevel = 0.05f;

struct TestWords {
  std::string_view name;
  std::string_view significant;  // the verdict when ALFAP is below the level
  std::string_view not_significant;
};

constexpr std::array<TestWords, 4> kTests = {{
    {"Autocorrelacao (Kendall)", "autocorrelacao significativa",
     "sem autocorrelacao significativa"},
    {"Tendencia (Kendall)", "tendencia significativa", "sem tendencia significativa"},
    {"Homogeneidade da media (Mann-Whitney)", "medias diferentes",
     "sem diferenca significativa das medias"},
    {"Homogeneidade da variancia", "variancias diferentes",
     "sem diferenca significativa das variancias"},
}};

std::string fixed3(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(value));
  return text;
}

// Three significant digits, so that a small probability is not shown as 0.
std::string probability(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3g", static_cast<double>(value));
  return text;
}

// Four significant digits, as the picture's legend shows it.
std::string slope_per_year(double slope) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4g por ano", slope);
  return text;
}

std::string padded(std::string_view text, std::size_t width) {
  std::string field(text);
  if (field.size() < width) field.resize(width, ' ');
  return field;
}

}  // namespace

std::string series_report(const SeriesResult& r) {
  std::string out = "Serie: " + r.series + "\n";
  if (!r.analysed) {
    out += "  Nao analisada (" + std::to_string(r.status) + "): " + r.message + "\n\n";
    return out;
  }
  out += "  Titulo: " + r.title + "\n";
  out += "  N = " + std::to_string(r.n);
  if (r.first_year && r.last_year) {
    out += ", anos " + shortest(*r.first_year) + " a " + shortest(*r.last_year);
  }
  out += "\n";
  const std::int32_t n1 = r.n1.value_or(0);
  out += "  Sub-series: 1 a " + std::to_string(n1) + " e " + std::to_string(n1 + 1) + " a " +
         std::to_string(r.n) + " (N1 = " + std::to_string(n1) +
         ", N2 = " + std::to_string(r.n - n1) + ")\n";
  for (std::size_t t = 0; t < kTests.size(); ++t) {
    const TestOutcome& outcome = r.outcomes[t];
    out +=
        "  " + padded(kTests[t].name, 38) + " estatistica " + padded(fixed3(outcome.statistic), 8);
    if (outcome.asymptotic == 0) {
      out += " aproximacao normal: nao  sem veredicto (amostra pequena)\n";
      continue;
    }
    out += " aproximacao normal: sim  ALFAP " + padded(probability(outcome.alfap), 9) + " " +
           std::string(outcome.alfap < kLevel ? kTests[t].significant : kTests[t].not_significant) +
           " a 5 %\n";
  }
  out += "  Declive de Theil-Sen: " +
         (r.trend_slope ? slope_per_year(*r.trend_slope) : "sem declive (menos de dois anos)") +
         "\n";
  for (const std::string& warning : r.warnings) out += "  Aviso: " + warning + "\n";
  out += "\n";
  return out;
}
