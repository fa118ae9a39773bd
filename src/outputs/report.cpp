// SPDX-License-Identifier: MIT
// The readable report of one series, in Portuguese without diacritics (as
// the dialogue writes) or in English.
#include "outputs/report.h"

#include <array>
#include <optional>
#include <string_view>

#include "markup/markup_text.h"
#include "outputs/findings_report.h"
#include "reading/annual.h"
#include "wording/numbers.h"
#include "wording/shortest.h"
#include "wording/statistic_names.h"

namespace {

struct TestWords {
  Phrase name;
  Phrase significant;  // the verdict when the probability is below the level
  Phrase not_significant;
};

const std::array<TestWords, 4>& test_words() {
  static const std::array<TestWords, 4> words = {{
      {{"Autocorrelation (Kendall)", "Autocorrelacao (Kendall)"},
       {"significant autocorrelation", "autocorrelacao significativa"},
       {"no significant autocorrelation", "sem autocorrelacao significativa"}},
      {{"Trend (Kendall)", "Tendencia (Kendall)"},
       {"significant trend", "tendencia significativa"},
       {"no significant trend", "sem tendencia significativa"}},
      {{"Homogeneity of the mean (Mann-Whitney)", "Homogeneidade da media (Mann-Whitney)"},
       {"means differ", "medias diferentes"},
       {"no significant difference of the means", "sem diferenca significativa das medias"}},
      {{"Homogeneity of the variance", "Homogeneidade da variancia"},
       {"variances differ", "variancias diferentes"},
       {"no significant difference of the variances",
        "sem diferenca significativa das variancias"}},
  }};
  return words;
}

// Positions first..last of the series, or "empty" when there are none.
Phrase positions(std::int32_t first, std::int32_t last) {
  if (first > last) return {"empty", "vazia"};
  const std::string a = std::to_string(first);
  const std::string b = std::to_string(last);
  return {a + " to " + b, a + " a " + b};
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

// A test's statistic with its name: in English its symbol (z, or the small
// samples' own statistic, "W 16.000"); in Portuguese as the results file's
// readers know it.
std::string statistic_part(std::size_t test, const TestOutcome& outcome, Language language) {
  const std::string value = statistic_text(outcome.statistic);
  if (language != Language::english) return "estatistica " + padded(value, 8);
  return padded(std::string(statistic_symbol(test, outcome.asymptotic != 0)) + " " + value, 18);
}

std::string report_text(const SeriesResult& r, Language language, double alpha) {
  const auto say = [language](const Phrase& phrase) { return phrase.in(language); };
  std::string out = say({"Series: ", "Serie: "}) + series_name(r) + "\n";
  if (!r.analysed) {
    out += say({"  Not analysed (", "  Nao analisada ("}) + std::to_string(r.status) +
           "): " + say(r.message) + "\n";
    for (const Phrase& warning : r.warnings)
      out += say({"  Warning: ", "  Aviso: "}) + say(warning) + "\n";
    out += "\n";
    return out;
  }
  if (!r.reading.empty()) out += say(Phrase("  Reading: ", "  Leitura: ") + r.reading) + "\n";
  out += say({"  Title: ", "  Titulo: "}) + r.title + "\n";
  out += "  N = " + std::to_string(r.n);
  if (r.first_year && r.last_year) {
    out += say(Phrase(", years ", ", anos ") + year_text(*r.first_year, r.year_start) +
               Phrase(" to ", " a ") + year_text(*r.last_year, r.year_start));
  }
  out += "\n";
  const std::int32_t n1 = r.n1.value_or(0);
  out += say(Phrase("  Sub-series: ", "  Sub-series: ") + positions(1, n1) +
             Phrase(" and ", " e ") + positions(n1 + 1, r.n)) +
         " (N1 = " + std::to_string(n1) + ", N2 = " + std::to_string(r.n - n1) + ")\n";
  const std::array<std::optional<double>, 4> exact = r.exact.by_test();
  for (std::size_t t = 0; t < test_words().size(); ++t) {
    const TestWords& words = test_words()[t];
    const TestOutcome& outcome = r.outcomes[t];
    const methods::TestVerdict decided = r.test_verdicts[t];
    out += "  " + padded(say(words.name), 38) + " ";
    if (decided == methods::TestVerdict::not_applicable) {
      out += say({"not applicable (an empty sub-series)\n", "nao aplicavel (sub-serie vazia)\n"});
      continue;
    }
    out += statistic_part(t, outcome, language);
    const std::string exact_text =
        exact[t] ? say({"exact p ", "p exato "}) + padded(probability_text(*exact[t]), 9) + " "
                 : std::string();
    const std::string verdict =
        decided == methods::TestVerdict::none
            ? say({"no verdict (small sample)\n", "sem veredicto (amostra pequena)\n"})
            : say(decided == methods::TestVerdict::significant ? words.significant
                                                               : words.not_significant) +
                  say(Phrase(" at ", " a ") + level_text(alpha) + "\n");
    if (outcome.asymptotic == 0) {
      // The exact value, where there is one, decides in place of the table.
      // In English, what the small samples' own statistic is.
      out += language == Language::english
                 ? " normal approximation: no (" + std::string(statistic_symbol(t, false)) + ": " +
                       std::string(statistic_meaning(t, false)) + ")  "
                 : std::string(" aproximacao normal: nao  ");
      out += exact_text;
      out += verdict;
      continue;
    }
    out += say({" normal approximation: yes  p-value ", " aproximacao normal: sim  ALFAP "});
    out += padded(probability_text(outcome.alfap), 9);
    out += ' ';
    out += exact_text;
    out += verdict;
  }
  out += say({"  Theil-Sen slope: ", "  Declive de Theil-Sen: "}) +
         (r.trend_slope
              ? slope_text(*r.trend_slope) + say({" per year", " por ano"})
              : say({"no slope (fewer than two years)", "sem declive (menos de dois anos)"})) +
         "\n";
  out += findings_report(r, alpha, language);
  for (const Phrase& warning : shown_warnings(r))
    out += say({"  Warning: ", "  Aviso: "}) + say(warning) + "\n";
  out += "\n";
  return out;
}

}  // namespace

std::string series_report(const SeriesResult& r, Language language, double alpha) {
  // Valid UTF-8 whatever the series file's bytes, and what comes from the
  // file or its name shown harmlessly: no control character of theirs reaches
  // a terminal (a title's escape sequence, a line end in a name).
  SeriesResult shown = r;
  shown.series = shown_text(r.series);
  shown.title = shown_text(r.title);
  shown.station = shown_text(r.station);
  shown.message = Phrase(shown_text(r.message.en), shown_text(r.message.pt));
  shown.reading = Phrase(shown_text(r.reading.en), shown_text(r.reading.pt));
  for (Phrase& warning : shown.warnings)
    warning = Phrase(shown_text(warning.en), shown_text(warning.pt));
  for (Phrase& note : shown.findings.notes) note = Phrase(shown_text(note.en), shown_text(note.pt));
  return valid_utf8(report_text(shown, language, alpha));
}
