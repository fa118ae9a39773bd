// SPDX-License-Identifier: MIT
// The CSV table of a batch (RFC 4180: comma, quotes doubled, LF rows).
#include "outputs/csv.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "analysis/analysis.h"
#include "markup/markup_text.h"
#include "wording/shortest.h"

namespace {

using Printer = std::string (*)(const SeriesResult&);

struct Column {
  std::string_view name;
  Printer print;      // the field's text, before quoting
  bool text = false;  // words rather than a number (empty where undefined)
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
  for (const Phrase& warning : shown_warnings(r)) {
    if (!text.empty()) text += "; ";
    text += warning.en;
  }
  return text;
}

// A finding, shortest, empty where it is not defined.
template <typename T, std::optional<T> Findings::*F>
std::string finding(const SeriesResult& r) {
  const std::optional<T>& v = r.findings.*F;
  return r.analysed && v ? shortest(*v) : std::string();
}
template <std::optional<double> Findings::*F>
std::string finding_of(const SeriesResult& r) {
  return finding<double, F>(r);
}

template <int T>
std::string normal_p(const SeriesResult& r) {
  return r.analysed && r.findings.normal_p[T] ? shortest(*r.findings.normal_p[T]) : std::string();
}
template <int T>
std::string q_value(const SeriesResult& r) {
  return r.analysed && r.findings.q[T] ? shortest(*r.findings.q[T]) : std::string();
}

const Column kColumns[] = {
    {"series", [](const SeriesResult& r) { return r.series; }, true},
    {"title", [](const SeriesResult& r) { return r.read ? r.title : std::string(); }, true},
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
    {"message", [](const SeriesResult& r) { return r.message.en; }, true},
    {"warnings", join_warnings, true},
    {"autocorrelation_exact_p", exact_p<&ExactPValues::autocorrelation>},
    {"trend_exact_p", exact_p<&ExactPValues::trend>},
    {"mean_exact_p", exact_p<&ExactPValues::mean>},
    {"variance_exact_p", exact_p<&ExactPValues::variance>},
    {"trend_slope",
     [](const SeriesResult& r) {
       return r.analysed && r.trend_slope ? shortest(*r.trend_slope) : std::string();
     }},
    {"station", [](const SeriesResult& r) { return r.station; }, true},
    {"change_year", finding_of<&Findings::change_year>},
    {"change_statistic", finding<std::int64_t, &Findings::change_statistic>},
    {"change_approx_p", finding_of<&Findings::change_approx_p>},
    {"change_permutation_p", finding_of<&Findings::change_permutation_p>},
    {"trend_hamed_rao_statistic", finding_of<&Findings::hamed_rao_statistic>},
    {"trend_hamed_rao_p", finding_of<&Findings::hamed_rao_p>},
    {"trend_tfpw_statistic", finding_of<&Findings::tfpw_statistic>},
    {"trend_tfpw_p", finding_of<&Findings::tfpw_p>},
    {"trend_slope_lower", finding_of<&Findings::slope_lower>},
    {"trend_slope_upper", finding_of<&Findings::slope_upper>},
    {"autocorrelation_tau", finding_of<&Findings::autocorrelation_tau>},
    {"trend_tau", finding_of<&Findings::trend_tau>},
    {"autocorrelation_normal_p", normal_p<0>},
    {"trend_normal_p", normal_p<1>},
    {"mean_normal_p", normal_p<2>},
    {"variance_normal_p", normal_p<3>},
    {"autocorrelation_q", q_value<0>},
    {"trend_q", q_value<1>},
    {"mean_q", q_value<2>},
    {"variance_q", q_value<3>},
    {"verdict",
     [](const SeriesResult& r) {
       return r.analysed ? methods::verdict_codes(r.findings.verdict) : std::string();
     },
     true},
    {"trend_persistent_statistic", finding_of<&Findings::persistent_trend_statistic>},
    {"trend_persistent_p", finding_of<&Findings::persistent_trend_p>},
    {"trend_persistent_rho", finding_of<&Findings::persistent_trend_rho>},
    {"prewhitening_r1", finding_of<&Findings::prewhitening_r1>},
    {"change_prewhitened_statistic",
     finding<std::int64_t, &Findings::change_prewhitened_statistic>},
    {"change_prewhitened_p", finding_of<&Findings::change_prewhitened_p>},
    {"mean_prewhitened_p", finding_of<&Findings::mean_prewhitened_p>},
    {"variance_prewhitened_p", finding_of<&Findings::variance_prewhitened_p>},
    {"autocorrelation_permutation_p", finding_of<&Findings::autocorrelation_permutation_p>},
    {"hurst", finding_of<&Findings::hurst>},
};

// Where the q-values stand: the first of four columns from autocorrelation_q.
std::size_t q_column() {
  for (std::size_t c = 0; c < std::size(kColumns); ++c) {
    if (kColumns[c].name == "autocorrelation_q") return c;
  }
  return std::size(kColumns);
}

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

std::string csv_row_with_q(std::string_view row, const std::array<std::optional<double>, 4>& q) {
  // The separator before the q column's field, counted outside quotes.
  const std::size_t wanted = q_column();
  std::size_t commas = 0;
  bool quoted = false;
  std::size_t at = 0;
  for (; at < row.size() && commas < wanted; ++at) {
    if (row[at] == '"') quoted = !quoted;
    if (row[at] == ',' && !quoted) ++commas;
  }
  // The four fields are empty as csv_row wrote them: at..at+3 are their separators.
  if (commas < wanted || row.substr(at, 3) != ",,,") return std::string(row);
  std::string filled(row.substr(0, at));
  for (std::size_t k = 0; k < q.size(); ++k) {
    if (k > 0) filled += ',';
    if (q[k]) filled += shortest(*q[k]);
  }
  filled += row.substr(at + 3);
  return filled;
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

std::vector<CsvColumn> csv_columns() {
  std::vector<CsvColumn> columns;
  for (const Column& column : kColumns) columns.push_back({column.name, column.text});
  return columns;
}

std::vector<std::string> csv_fields(const SeriesResult& result) {
  std::vector<std::string> fields;
  fields.reserve(std::size(kColumns));
  for (const Column& column : kColumns) {
    // Every field is valid UTF-8, whatever the series file's bytes; plain
    // ASCII goes as it is.
    std::string text = column.print(result);
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    fields.push_back(ascii ? std::move(text) : valid_utf8(text));
  }
  return fields;
}

std::string csv_row(const SeriesResult& result) {
  std::string row;
  bool first = true;
  for (const std::string& field : csv_fields(result)) {
    if (!first) row += ',';
    first = false;
    row += csv_field(field);
  }
  row += '\n';
  return row;
}
