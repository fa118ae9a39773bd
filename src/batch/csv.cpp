// The CSV table of a batch (RFC 4180: comma, quotes doubled, LF rows).
#include "batch/csv.h"

#include <array>
#include <optional>
#include <string_view>

#include "analysis/analysis.h"
#include "batch/shortest.h"
#include "markup/markup_text.h"

namespace {

using Printer = std::string (*)(const SeriesResult&);

struct Column {
  std::string_view name;
  Printer print;  // the field's text, before quoting
};

std::string optional_year(const std::optional<float>& year) {
  return year ? shortest(*year) : std::string();
}

// The three columns of test T: the statistic and ALFAP as the results file
// rounds them, printed shortest; ALFAP empty where the normal approximation
// was not used.
template <int T>
std::string statistic(const SeriesResult& r) {
  return r.analysed ? shortest(r.outcomes[T].statistic) : std::string();
}
template <int T>
std::string asymptotic(const SeriesResult& r) {
  if (!r.analysed) return {};
  return r.outcomes[T].asymptotic != 0 ? "1" : "0";
}
template <int T>
std::string alfap(const SeriesResult& r) {
  if (!r.analysed || r.outcomes[T].asymptotic == 0) return {};
  return shortest(reported_alfap(r.outcomes[T]));
}

// The exact p-value of test T, empty where beyond its bound.
template <std::optional<double> ExactPValues::*P>
std::string exact_p(const SeriesResult& r) {
  const std::optional<double>& p = r.exact.*P;
  return r.analysed && p ? shortest(*p) : std::string();
}

std::string join_warnings(const SeriesResult& r) {
  std::string text;
  for (const Phrase& warning : r.warnings) {
    if (!text.empty()) text += "; ";
    text += warning.en;
  }
  return text;
}

const Column kColumns[] = {
    {"series", [](const SeriesResult& r) { return r.series; }},
    {"title", [](const SeriesResult& r) { return r.read ? r.title : std::string(); }},
    {"n", [](const SeriesResult& r) { return r.read ? std::to_string(r.n) : std::string(); }},
    {"n1", [](const SeriesResult& r) { return r.n1 ? std::to_string(*r.n1) : std::string(); }},
    {"first_year", [](const SeriesResult& r) { return optional_year(r.first_year); }},
    {"last_year", [](const SeriesResult& r) { return optional_year(r.last_year); }},
    {"autocorrelation_statistic", statistic<0>},
    {"autocorrelation_asymptotic", asymptotic<0>},
    {"autocorrelation_alfap", alfap<0>},
    {"trend_statistic", statistic<1>},
    {"trend_asymptotic", asymptotic<1>},
    {"trend_alfap", alfap<1>},
    {"mean_statistic", statistic<2>},
    {"mean_asymptotic", asymptotic<2>},
    {"mean_alfap", alfap<2>},
    {"variance_statistic", statistic<3>},
    {"variance_asymptotic", asymptotic<3>},
    {"variance_alfap", alfap<3>},
    {"status", [](const SeriesResult& r) { return std::to_string(r.status); }},
    {"message", [](const SeriesResult& r) { return r.message.en; }},
    {"warnings", join_warnings},
    {"autocorrelation_exact_p", exact_p<&ExactPValues::autocorrelation>},
    {"trend_exact_p", exact_p<&ExactPValues::trend>},
    {"mean_exact_p", exact_p<&ExactPValues::mean>},
    {"variance_exact_p", exact_p<&ExactPValues::variance>},
    {"trend_slope",
     [](const SeriesResult& r) {
       return r.analysed && r.trend_slope ? shortest(*r.trend_slope) : std::string();
     }},
    {"station", [](const SeriesResult& r) { return r.station; }},
};

}  // namespace

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string csv_header() {
  std::string row;
  for (const Column& column : kColumns) {
    if (!row.empty()) row += ',';
    row += column.name;
  }
  row += '\n';
  return row;
}

std::string csv_row(const SeriesResult& result) {
  std::string row;
  bool first = true;
  for (const Column& column : kColumns) {
    if (!first) row += ',';
    first = false;
    // Every field is valid UTF-8, whatever the series file's bytes.
    row += csv_field(valid_utf8(column.print(result)));
  }
  row += '\n';
  return row;
}
