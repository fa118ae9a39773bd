// The readable report of one series.
#include "batch/report.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string_view>

#include "batch/shortest.h"
#include "markup/markup_text.h"
#include "tables/annual.h"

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
std::string probability(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

// Four significant digits, as the picture's legend shows it.
std::string slope_per_year(double slope) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4g por ano", slope);
  return text;
}

// Positions first..last of the series, or "vazia" when there are none.
std::string positions(std::int32_t first, std::int32_t last) {
  if (first > last) return "vazia";
  return std::to_string(first) + " a " + std::to_string(last);
}

std::string padded(std::string_view text, std::size_t width) {
  std::string field(text);
  if (field.size() < width) field.resize(width, ' ');
  return field;
}

// A year as read, or as the label of a year that starts after January
// ("1961/62").
std::string year_text(float year, int year_start) {
  if (year_start == 1) return shortest(year);
  return tables::year_label(static_cast<int>(year), year_start);
}

std::string report_text(const SeriesResult& r) {
  std::string out = "Serie: " + series_name(r) + "\n";
  if (!r.analysed) {
    out += "  Nao analisada (" + std::to_string(r.status) + "): " + r.message + "\n\n";
    return out;
  }
  if (!r.reading.empty()) out += "  Leitura: " + r.reading + "\n";
  out += "  Titulo: " + r.title + "\n";
  out += "  N = " + std::to_string(r.n);
  if (r.first_year && r.last_year) {
    out += ", anos " + year_text(*r.first_year, r.year_start) + " a " +
           year_text(*r.last_year, r.year_start);
  }
  out += "\n";
  const std::int32_t n1 = r.n1.value_or(0);
  out += "  Sub-series: " + positions(1, n1) + " e " + positions(n1 + 1, r.n) +
         " (N1 = " + std::to_string(n1) + ", N2 = " + std::to_string(r.n - n1) + ")\n";
  const std::array<std::optional<double>, 4> exact = {r.exact.autocorrelation, r.exact.trend,
                                                      r.exact.mean, r.exact.variance};
  for (std::size_t t = 0; t < kTests.size(); ++t) {
    const TestOutcome& outcome = r.outcomes[t];
    out +=
        "  " + padded(kTests[t].name, 38) + " estatistica " + padded(fixed3(outcome.statistic), 8);
    const std::string exact_text =
        exact[t] ? "p exato " + padded(probability(*exact[t]), 9) + " " : std::string();
    const auto verdict = [&](bool significant) {
      return std::string(significant ? kTests[t].significant : kTests[t].not_significant) +
             " a 5 %\n";
    };
    if (outcome.asymptotic == 0) {
      // The exact value, where there is one, decides in place of the table.
      out += " aproximacao normal: nao  " +
             (exact[t] ? exact_text + verdict(*exact[t] < kLevel)
                       : std::string("sem veredicto (amostra pequena)\n"));
      continue;
    }
    out += " aproximacao normal: sim  ALFAP " + padded(probability(outcome.alfap), 9) + " " +
           exact_text + verdict(outcome.alfap < kLevel);
  }
  out += "  Declive de Theil-Sen: " +
         (r.trend_slope ? slope_per_year(*r.trend_slope) : "sem declive (menos de dois anos)") +
         "\n";
  for (const std::string& warning : r.warnings) out += "  Aviso: " + warning + "\n";
  out += "\n";
  return out;
}

}  // namespace

std::string series_report(const SeriesResult& r) {
  // Valid UTF-8, whatever the series file's bytes.
  return valid_utf8(report_text(r));
}
