// SPDX-License-Identifier: MIT
// The index page of a batch: a table of every series (one row each, in the
// order given), thumbnails linking to the pictures, the failures, and a
// small inline script that sorts and filters the table in place.
#include "index/index_page.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/html_text.h"
#include "index/page_script.h"  // generated from page.js
#include "index/page_style.h"   // generated from page.css
#include "methods/network.h"
#include "wording/numbers.h"
#include "wording/statistic_names.h"

namespace {

// One table cell: its text (already HTML), the number it sorts by (none: the
// cell sorts last) and whether it marks a significant result.
struct Cell {
  std::string html;
  std::optional<double> sort_key;
  bool significant = false;
  std::string_view css_class;
  std::string hover;  // the cell's whole text, when it shows only a part (plain text)
};

struct Column {
  enum class Sort { none, number, text };
  Phrase heading;
  Sort sort;
};
using enum Column::Sort;

// The page's texts and cells, in one language.
class Words {
 public:
  Words(Language language, double alpha) : language_(language), alpha_(alpha) {}
  const std::string& operator()(const Phrase& phrase) const { return phrase.in(language_); }
  Language language() const { return language_; }
  // The level of every mark, count and verdict, and as the page writes it ("5 %").
  double alpha() const { return alpha_; }
  std::string level() const { return level_text(alpha_); }

 private:
  Language language_;
  double alpha_;
};

const std::array<Phrase, 4>& test_names() {
  static const std::array<Phrase, 4> names = {{{"Autocorrelation", "Autocorrelacao"},
                                               {"Trend", "Tendencia"},
                                               {"Mean", "Media"},
                                               {"Variance", "Variancia"}}};
  return names;
}

// The series' columns, then each test's; the trend's slope follows the trend's.
const std::array<Column, 8>& series_columns() {
  static const std::array<Column, 8> columns = {{{"#", number},
                                                 {{"Picture", "Imagem"}, none},
                                                 {{"File", "Ficheiro"}, text},
                                                 {{"Title", "Titulo"}, text},
                                                 {{"Status", "Estado"}, number},
                                                 {"N", number},
                                                 {{"Years", "Anos"}, number},
                                                 {"N1", number}}};
  return columns;
}
const std::array<Column, 3>& test_columns() {
  static const std::array<Column, 3> columns = {{{{"z", "Estat."}, number},
                                                 {{"p-value", "ALFAP"}, number},
                                                 {{"exact p", "p exato"}, number}}};
  return columns;
}
const std::array<Column, 2>& finding_columns() {
  static const std::array<Column, 2> columns = {
      {{{"Change", "Mudanca"}, number}, {{"Verdict", "Veredicto"}, text}}};
  return columns;
}
const Column& slope_column() {
  static const Column column = {{"Slope per year", "Declive por ano"}, number};
  return column;
}

// A filter of the rows: a check box that keeps only the rows of a class.
// More filters are more entries here and a class given in row_classes().
struct RowFilter {
  std::string_view row_class;
  Phrase label;
};

const std::vector<RowFilter>& row_filters() {
  static const std::vector<RowFilter> filters = {
      {"sig-autocorrelation", {"significant autocorrelation", "autocorrelacao significativa"}},
      {"sig-trend", {"significant trend", "tendencia significativa"}},
      {"sig-mean", {"means differ", "medias diferentes"}},
      {"sig-variance", {"variances differ", "variancias diferentes"}},
      {"rising", {"rising trend", "tendencia crescente"}},
      {"falling", {"falling trend", "tendencia decrescente"}},
      {"warned", {"with warnings", "com avisos"}},
      {"failed", {"not analysed", "nao analisadas"}},
      {"verdict-change", {"a change (Pettitt)", "mudanca (Pettitt)"}},
      {"verdict-trend_up", {"verdict: rising trend", "veredicto: tendencia crescente"}},
      {"verdict-trend_down", {"verdict: falling trend", "veredicto: tendencia decrescente"}},
      {"verdict-none", {"verdict: no change", "veredicto: nenhuma alteracao"}},
  };
  return filters;
}

constexpr std::array<std::string_view, 4> kTestClasses = {"sig-autocorrelation", "sig-trend",
                                                          "sig-mean", "sig-variance"};

// Shortest text that reads back as the same double; none for NaN and
// infinities, which then sort with the empty cells.
std::optional<std::string> number_text(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string year_text(float year) {
  const double value = year;
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e9) {
    return std::to_string(static_cast<long long>(value));
  }
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string finite_or_word(double value, const std::string& shown) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return shown;
}

Cell count_cell(std::int64_t value) {
  return {std::to_string(value), static_cast<double>(value), false, {}, {}};
}

// A probability in the report's three significant digits, marked below the
// level.
Cell p_cell(std::optional<double> p, double alpha) {
  if (!p) return {};
  return {finite_or_word(*p, probability_text(*p)), *p, *p < alpha, {}, {}};
}

// A text cut to three lines, whole on hover.
Cell text_cell(std::string_view text, std::string_view css_class) {
  return {"<div class=\"clip\">" + html_text(text) + "</div>", std::nullopt, false, css_class,
          std::string(text)};
}

// A file name on one line, never broken: a name too long for its column is cut
// at its start (the end names the file and the station), whole on hover. The
// name is isolated so that its own direction holds inside the cut.
Cell name_cell(std::string_view name) {
  return {"<div class=\"name\"><bdi>" + html_text(name) + "</bdi></div>", std::nullopt, false,
          "file", std::string(name)};
}

// A text shown whole, wrapped only between its words.
Cell words_cell(std::string_view text, std::string_view css_class) {
  return {html_text(text), std::nullopt, false, css_class, {}};
}

Cell picture_cell(const IndexEntry& entry, const Words& say) {
  if (entry.picture.empty()) return {};
  const std::string link = html_text(relative_link(entry.picture));
  const std::string alt = html_text(say({"picture of ", "imagem de "}) + entry.series);
  return {"<a href=\"" + link + "\"><img src=\"" + link + "\" alt=\"" + alt +
              "\" width=\"64\" loading=\"lazy\" decoding=\"async\"></a>",
          std::nullopt,
          false,
          "picture",
          {}};
}

Cell years_cell(const IndexEntry& entry) {
  if (!entry.first_year) return {};
  std::string text = year_text(*entry.first_year);
  if (entry.last_year && *entry.last_year != *entry.first_year) {
    // May break after the dash, so that the column stays narrow.
    text += "&ndash;<wbr>" + year_text(*entry.last_year);
  }
  return {text, *entry.first_year, false, "years", {}};
}

std::optional<double> exact_p(const ExactPValues& exact, std::size_t test) {
  switch (test) {
    case 0:
      return exact.autocorrelation;
    case 1:
      return exact.trend;
    case 2:
      return exact.mean;
    default:
      return exact.variance;
  }
}

std::string failure_id(std::size_t index) {
  return "failed-" + std::to_string(index + 1);
}
std::string warnings_id(std::size_t index) {
  return "warnings-" + std::to_string(index + 1);
}

bool homogeneity_applies(const IndexEntry& entry, std::size_t test) {
  return entry.test_verdicts[test] != methods::TestVerdict::not_applicable;
}

// The test's verdict at the level, as the report gives it.
bool significant(const IndexEntry& entry, std::size_t test) {
  return entry.status == 0 && entry.test_verdicts[test] == methods::TestVerdict::significant;
}

// The classes of an entry's row, which the filters keep or hide.
std::vector<std::string> row_classes(const IndexEntry& entry) {
  std::vector<std::string> classes;
  if (entry.status != 0) classes.push_back("failed");
  if (!entry.warnings.empty()) classes.push_back("warned");
  if (entry.status == 0) {
    for (std::size_t test = 0; test < kTestClasses.size(); ++test) {
      if (significant(entry, test)) classes.emplace_back(kTestClasses[test]);
    }
    const float trend = entry.outcomes[1].statistic;
    if (trend > 0.0f) classes.emplace_back("rising");
    if (trend < 0.0f) classes.emplace_back("falling");
    // The verdict's codes, for its filters: verdict-change, verdict-trend_up, ...
    for (std::size_t begin = 0; begin < entry.verdict.size();) {
      std::size_t end = entry.verdict.find(';', begin);
      if (end == std::string::npos) end = entry.verdict.size();
      classes.push_back("verdict-" + entry.verdict.substr(begin, end - begin));
      begin = end + 1;
    }
  }
  return classes;
}

// The status cell: analysed or not, and a mark linking to the warnings.
Cell status_cell(const IndexEntry& entry, std::size_t index, const Words& say) {
  Cell cell;
  cell.css_class = "status";
  cell.sort_key = static_cast<double>(entry.status);
  if (entry.status == 0) {
    cell.html = say({"analysed", "analisada"});
  } else {
    cell.html = "<a href=\"#" + failure_id(index) + "\">" +
                say({"not analysed (", "nao analisada ("}) + std::to_string(entry.status) + ")</a>";
  }
  if (!entry.warnings.empty()) {
    std::string all;
    for (const std::string& warning : entry.warnings) all += (all.empty() ? "" : "\n") + warning;
    cell.html += " <a class=\"warn\" href=\"#" + warnings_id(index) + "\" title=\"" +
                 html_text(all) + "\">&#9888;&nbsp;" + std::to_string(entry.warnings.size()) +
                 "</a>";
  }
  return cell;
}

// The cells of one entry's row, in column order; a failed series shows only
// its file, its title and its status.
std::vector<Cell> row_cells(const IndexEntry& entry, std::size_t index, const Words& say) {
  const bool analysed = entry.status == 0;
  std::vector<Cell> cells;
  cells.push_back(count_cell(static_cast<std::int64_t>(index) + 1));
  cells.push_back(analysed ? picture_cell(entry, say) : Cell{});
  cells.push_back(name_cell(entry.series));
  cells.push_back(text_cell(entry.title, "title"));
  cells.push_back(status_cell(entry, index, say));
  if (analysed) {
    cells.push_back(count_cell(entry.n));
    cells.push_back(years_cell(entry));
    cells.push_back(count_cell(entry.n1));
  } else {
    cells.resize(cells.size() + 3);
  }
  for (std::size_t test = 0; test < test_names().size(); ++test) {
    if (analysed && !homogeneity_applies(entry, test)) {
      const std::string dash =
          "<span title=\"" +
          say({"not applicable (an empty sub-series)", "nao aplicavel (sub-serie vazia)"}) +
          "\">&ndash;</span>";
      for (std::size_t c = 0; c < test_columns().size(); ++c)
        cells.push_back({dash, {}, false, {}, {}});
    } else if (analysed) {
      const TestOutcome& outcome = entry.outcomes[test];
      const bool approximated = outcome.asymptotic != 0;
      // (N) after a statistic whose test has no normal approximation.
      // The mark may go below the number, so that the column stays narrow.
      Cell statistic = {finite_or_word(outcome.statistic, statistic_text(outcome.statistic)),
                        outcome.statistic,
                        false,
                        approximated ? "" : "raw",
                        {}};
      // In English the mark names the small samples' own statistic, (S), (W) or (T).
      if (!approximated) {
        statistic.html += " <span class=\"exact-only\">(" +
                          say(Phrase(std::string(statistic_symbol(test, false)), "N")) + ")</span>";
      }
      cells.push_back(statistic);
      // Without the approximation there is no ALFAP; the exact p stands for it.
      cells.push_back(approximated ? p_cell(outcome.alfap, say.alpha()) : Cell{});
      cells.push_back(p_cell(exact_p(entry.exact, test), say.alpha()));
    } else {
      cells.resize(cells.size() + test_columns().size());
    }
    if (test == 1) {
      cells.push_back(analysed && entry.trend_slope
                          ? Cell{finite_or_word(*entry.trend_slope, slope_text(*entry.trend_slope)),
                                 *entry.trend_slope,
                                 false,
                                 {},
                                 {}}
                          : Cell{});
    }
  }
  cells.push_back(analysed && entry.change_year
                      ? Cell{year_text(static_cast<float>(*entry.change_year)),
                             *entry.change_year,
                             false,
                             {},
                             {}}
                      : Cell{});
  cells.push_back(analysed ? words_cell(entry.verdict_text, "verdict") : Cell{});
  return cells;
}

void append_cell(std::string& page, const Cell& cell, const Words& say) {
  page += "<td";
  std::string classes(cell.css_class);
  if (cell.significant) classes += classes.empty() ? "sig" : " sig";
  if (!classes.empty()) page += " class=\"" + classes + "\"";
  if (cell.sort_key) {
    if (const auto key = number_text(*cell.sort_key)) page += " data-v=\"" + *key + "\"";
  }
  if (!cell.hover.empty()) page += " title=\"" + html_text(cell.hover) + "\"";
  page += ">";
  page += cell.html;
  if (cell.significant) {
    page += "<span class=\"mark\" title=\"" +
            say(Phrase("significant at ", "significativo a ") + say.level()) + "\">*</span>";
  }
  page += "</td>";
}

void append_heading(std::string& page, const Column& column, int index, bool spans_two_rows,
                    const Words& say) {
  page += "<th scope=\"col\"";
  if (spans_two_rows) page += " rowspan=\"2\"";
  if (column.sort != none) {
    page += " data-col=\"" + std::to_string(index) + "\" data-type=\"";
    page += column.sort == number ? "num" : "text";
    page += "\"";
  }
  page += ">";
  page += say(column.heading);  // the program's own text
  page += "</th>";
}

void append_table_head(std::string& page, const Words& say) {
  page += "<thead><tr>";
  int index = 0;
  for (const Column& column : series_columns()) append_heading(page, column, index++, true, say);
  for (std::size_t test = 0; test < test_names().size(); ++test) {
    const std::size_t span = test_columns().size() + (test == 1 ? 1 : 0);
    page += "<th scope=\"colgroup\" colspan=\"" + std::to_string(span) + "\">";
    page += say(test_names()[test]);
    page += "</th>";
  }
  page += "</tr>\n<tr>";
  for (std::size_t test = 0; test < test_names().size(); ++test) {
    for (const Column& column : test_columns()) append_heading(page, column, index++, false, say);
    if (test == 1) append_heading(page, slope_column(), index++, false, say);
  }
  page += "</tr></thead>\n";
  // The findings' columns come last in each row; their headings span both rows.
  std::string& head = page;
  const std::size_t second_row = head.rfind("</tr>\n<tr>");
  std::string findings;
  for (const Column& column : finding_columns()) {
    append_heading(findings, column, index++, true, say);
  }
  head.insert(second_row, findings);
}

// One entry's row of the series' table.
void append_row(std::string& page, const IndexEntry& entry, std::size_t index, const Words& say) {
  page += "<tr";
  std::string classes;
  for (const std::string& c : row_classes(entry)) {
    if (!classes.empty()) classes += ' ';
    classes += c;
  }
  if (!classes.empty()) page += " class=\"" + classes + "\"";
  page += ">";
  for (const Cell& cell : row_cells(entry, index, say)) append_cell(page, cell, say);
  page += "</tr>\n";
}

// A failed entry's line in the failures' table.
void append_failure(std::string& page, const IndexEntry& entry, std::size_t index) {
  if (entry.status == 0) return;
  page += "<tr id=\"" + failure_id(index) + "\"><td class=\"file\">";
  append_html_text(page, entry.series);
  page += "</td><td>" + std::to_string(entry.status) + "</td><td class=\"message\">";
  append_html_text(page, entry.message);
  page += "</td></tr>\n";
}

// The failures' heading, and their table's head when there are any.
void append_failures_head(std::string& page, const IndexSummary& summary, const Words& say) {
  page += "<h2>" + say({"Series not analysed", "Series nao analisadas"}) + "</h2>\n";
  if (summary.failed == 0) {
    page +=
        "<p>" +
        say({"None: every series was analysed.", "Nenhuma: todas as series foram analisadas."}) +
        "</p>\n";
    return;
  }
  page += "<table id=\"failures\">\n<thead><tr><th scope=\"col\">" + say({"File", "Ficheiro"}) +
          "</th><th scope=\"col\">" + say({"Status", "Estado"}) + "</th><th scope=\"col\">" +
          say({"Message", "Mensagem"}) + "</th></tr></thead>\n<tbody>\n";
}

// Every series' warnings, one list per series, each linked from its row:
// an entry's list, and the heading with the table's head when any has one.
void append_warning(std::string& page, const IndexEntry& entry, std::size_t index) {
  if (entry.warnings.empty()) return;
  page += "<tr id=\"" + warnings_id(index) + "\"><td class=\"file\">";
  append_html_text(page, entry.series);
  page += "</td><td class=\"message\"><ul>";
  for (const std::string& warning : entry.warnings) {
    page += "<li>";
    append_html_text(page, warning);
    page += "</li>";
  }
  page += "</ul></td></tr>\n";
}

void append_warnings_head(std::string& page, const IndexSummary& summary, const Words& say) {
  page += "<h2>" + say({"Warnings", "Avisos"}) + "</h2>\n";
  if (summary.warned == 0) {
    page += "<p>" + say({"None.", "Nenhum."}) + "</p>\n";
    return;
  }
  page += "<table id=\"warnings\">\n<thead><tr><th scope=\"col\">" + say({"File", "Ficheiro"}) +
          "</th><th scope=\"col\">" + say({"Warnings", "Avisos"}) + "</th></tr></thead>\n<tbody>\n";
}

void append_summary(std::string& page, const IndexSummary& summary, const Words& say) {
  const std::size_t failed = summary.failed;
  const std::size_t warned = summary.warned;
  const methods::NetworkSummary& counts = summary.network;
  const std::size_t count = summary.series;
  page += "<p id=\"summary\">" + std::to_string(count) + " series; " +
          say({"analysed: ", "analisadas: "}) + std::to_string(count - failed) + "; " +
          say({"not analysed: ", "nao analisadas: "}) + std::to_string(failed) + "; " +
          say({"with warnings: ", "com avisos: "}) + std::to_string(warned) + ". " +
          say(Phrase("Significant at ", "Significativas a ") + say.level() + ": ");
  for (std::size_t test = 0; test < counts.size(); ++test) {
    if (test > 0) page += ", ";
    page += say(test_names()[test]);
    page += " " + std::to_string(counts[test].significant);
  }
  page += ".</p>\n";
}

// The network: per test, over the series with a p, how many are significant, how many chance
// gives, how many keep q <= the level, and Walker's test of the smallest p. Its rows stand
// without a tbody of their own: the page's tbody is the series'.
void append_network(std::string& page, const IndexSummary& summary, const Words& say) {
  page += "<table id=\"network\">\n<caption>" + say(Phrase("Network, level ", "Rede, nivel ")) +
          say.level() + "</caption>\n<tr>";
  const Phrase headings[] = {{"Test", "Teste"},
                             {"Series", "Series"},
                             {"Significant", "Significativas"},
                             {"Expected by chance", "Esperadas por acaso"},
                             {"With q &lt;= level", "Com q &lt;= nivel"},
                             {"Walker: smallest p", "Walker: menor p"},
                             {"against", "contra"},
                             {"Walker", "Walker"}};
  for (const Phrase& heading : headings) page += "<th scope=\"col\">" + say(heading) + "</th>";
  page += "</tr>\n";
  for (std::size_t test = 0; test < test_names().size(); ++test) {
    const methods::FieldSummary& s = summary.network[test];
    page += "<tr><td>" + say(test_names()[test]) + "</td><td>" + std::to_string(s.series) +
            "</td><td>" + std::to_string(s.significant) + "</td><td>" +
            probability_text(s.expected) + "</td><td>" + std::to_string(s.discoveries) + "</td>";
    if (s.series > 0) {
      page += "<td>" + probability_text(s.smallest_p) + "</td><td>" +
              probability_text(s.walker_level) + "</td><td>" +
              say(s.walker_significant ? Phrase("significant", "significativo")
                                       : Phrase("not significant", "nao significativo")) +
              "</td>";
    } else {
      page += "<td></td><td></td><td></td>";
    }
    page += "</tr>\n";
  }
  page += "</table>\n";
}

// The filters' check boxes, which work by the style rules below with or
// without scripts.
void append_filters(std::string& page, const Words& say) {
  page += "<fieldset id=\"filters\"><legend>" +
          say({"Show only the series with", "Mostrar so as series com"}) + "</legend>";
  for (const RowFilter& filter : row_filters()) {
    page += "<label><input type=\"checkbox\" id=\"only-" + std::string(filter.row_class) +
            "\" data-row-class=\"" + std::string(filter.row_class) + "\"> " + say(filter.label) +
            "</label> ";
  }
  page += "</fieldset>\n";
}

std::string filter_style() {
  std::string style;
  for (const RowFilter& filter : row_filters()) {
    const std::string_view name = filter.row_class;
    style += "body:has(#only-";
    style += name;
    style += ":checked) #series tbody tr:not(.";
    style += name;
    style += "){display:none}\n";
  }
  return style;
}

Phrase legend() {
  return {
      "<p id=\"legend\">Autocorrelation: Kendall's correlation of each value with the next; "
      "trend: of the values with their order; mean and variance: homogeneity between the two "
      "sub-series (Mann-Whitney and squared-ranks tests). N1: the last position of the first "
      "sub-series. z: the test's standardised statistic, of the normal approximation; where "
      "the samples are too small for the approximation, the test's own statistic instead, "
      "marked (S) for Kendall's S, (W) for the rank sum of the first sub-series, (T) for the "
      "sum of its squared ranks, and then no p-value. p-value: the two-sided p-value of the "
      "normal approximation. exact p: the exact two-sided permutation p-value, empty beyond its "
      "size bounds. A probability below 5 % is marked <span class=\"sig\">"
      "&nbsp;so<span class=\"mark\">*</span>&nbsp;</span>; &#9888; marks a series with "
      "warnings (listed below). A click on a column title sorts by it (another click: the "
      "other way); # brings back the order given; point at a file or title cut short to read "
      "it whole.</p>\n",
      "<p id=\"legend\">Autocorrelacao: correlacao de Kendall de cada valor com o seguinte; "
      "tendencia: dos valores com a sua ordem; media e variancia: homogeneidade entre as duas "
      "sub-series (testes de Mann-Whitney e dos quadrados das ordens). N1: ultima posicao da "
      "primeira sub-serie. Estat.: a estatistica do teste; (N) depois dela: amostras "
      "pequenas demais para a aproximacao normal, sem ALFAP. ALFAP: probabilidade de "
      "significancia bilateral da aproximacao normal. p exato: probabilidade bilateral exata "
      "de permutacao, vazia fora dos seus limites de dimensao. Uma probabilidade abaixo de "
      "5 % fica marcada <span class=\"sig\">&nbsp;assim<span class=\"mark\">*</span>"
      "&nbsp;</span>; &#9888; marca uma serie com avisos (listados abaixo). Um clique no "
      "titulo de uma coluna ordena por ela (outro clique: ao contrario); # repoe a ordem "
      "dada; aponte para um ficheiro ou titulo cortado para o ler inteiro.</p>\n"};
}

// The legend at the page's level, with the findings' columns and the network explained.
std::string legend_at(const Words& say) {
  std::string text = say(legend());
  for (const std::string_view five : {"below 5 %", "abaixo de 5 %"}) {
    const std::size_t at = text.find(five);
    if (at != std::string::npos) {
      text.replace(at, five.size(), std::string(five.substr(0, five.size() - 3)) + say.level());
    }
  }
  text.insert(text.rfind("</p>"),
              say({" Change: the last year before Pettitt's change point; Verdict: what the "
                   "tests find at the level, the trend corrected for autocorrelation "
                   "(Hamed-Rao) in an autocorrelated series. The network: Benjamini-Hochberg "
                   "q over the series with a p (the exact one where there is one, else the "
                   "normal one) and Walker's test.",
                   " Mudanca: o ultimo ano antes do ponto de mudanca de Pettitt; Veredicto: o "
                   "que os testes acham ao nivel, com a tendencia corrigida da autocorrelacao "
                   "(Hamed-Rao) numa serie autocorrelacionada. A rede: q de Benjamini-Hochberg "
                   "sobre as series com p (o exato onde ha, senao o normal) e o teste de "
                   "Walker."}));
  return text;
}

}  // namespace

methods::NetworkSummary network_of(std::span<const IndexEntry> entries, double alpha) {
  methods::NetworkP p;
  p.reserve(entries.size());
  for (const IndexEntry& entry : entries) p.push_back(entry.network_p);
  return methods::network_summary(p, alpha);
}

void IndexSummary::add(const IndexEntry& entry) {
  ++series;
  warned += !entry.warnings.empty();
  failed += entry.status != 0;
}

std::string index_page_item(IndexPart part, const IndexEntry& entry, std::size_t index,
                            Language language, double alpha) {
  const Words say(language, alpha);
  std::string item;
  switch (part) {
    case IndexPart::rows:
      append_row(item, entry, index, say);
      break;
    case IndexPart::warnings:
      append_warning(item, entry, index);
      break;
    case IndexPart::failures:
      append_failure(item, entry, index);
      break;
  }
  return item;
}

std::string index_page_frame(std::size_t before, const IndexSummary& summary, Language language,
                             double alpha) {
  const Words say(language, alpha);
  std::string page;
  if (before == 0) {
    const std::string count = std::to_string(summary.series);
    page += "<!DOCTYPE html>\n<html lang=\"";
    page += language == Language::english ? "en" : "pt";
    page += "\">\n<head>\n<meta charset=\"utf-8\">\n";
    page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    // The page runs its own inline script and style and shows its pictures;
    // nothing else loads or runs.
    page +=
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src 'self' data: file:\">\n";
    page += "<link rel=\"icon\" href=\"data:,\">\n";
    page += "<title>hydrorand: " + count + " series</title>\n<style>\n";
    page += kPageStyle;
    page += filter_style();
    page += "</style>\n</head>\n<body>\n<h1>" +
            say(Phrase("hydrorand: randomness tests of " + count + " series",
                       "hydrorand: testes de aleatoriedade de " + count + " series")) +
            "</h1>\n";
    if (summary.stopped_of > 0) {
      const std::string done = std::to_string(summary.series);
      const std::string asked = std::to_string(summary.stopped_of);
      page += "<p id=\"incomplete\"><strong>" +
              say(Phrase("Incomplete: the batch was stopped after " + done + " of " + asked +
                             " series; this page shows those " + done +
                             " and the pictures written for them.",
                         "Incompleta: o lote foi parado depois de " + done + " de " + asked +
                             " series; esta pagina mostra essas " + done +
                             " e as imagens escritas para elas.")) +
              "</strong></p>\n";
    }
    append_summary(page, summary, say);
    append_network(page, summary, say);
    append_filters(page, say);
    page += "<div id=\"controls\" data-filter-label=\"" +
            say({"Filter by file or title: ", "Filtrar por ficheiro ou titulo: "}) +
            "\" data-shown=\"" + say({" shown: {0} of {1}", " mostradas: {0} de {1}"}) +
            "\" data-sort-title=\"" + say({"Sort by this column", "Ordenar por esta coluna"}) +
            "\"></div>\n";
    page += "<table id=\"series\">\n";
    append_table_head(page, say);
    page += "<tbody>\n";
  } else if (before == 1) {
    page += "</tbody>\n</table>\n";
    page += legend_at(say);
    append_warnings_head(page, summary, say);
  } else if (before == 2) {
    if (summary.warned > 0) page += "</tbody>\n</table>\n";
    append_failures_head(page, summary, say);
  } else {
    if (summary.failed > 0) page += "</tbody>\n</table>\n";
    page += "<script>\n";
    page += kPageScript;
    page += "</script>\n</body>\n</html>\n";
  }
  return page;
}

std::string render_index_html(std::span<const IndexEntry> entries, Language language,
                              double alpha) {
  IndexSummary summary;
  for (const IndexEntry& entry : entries) summary.add(entry);
  summary.network = network_of(entries, alpha);
  std::string page = index_page_frame(0, summary, language, alpha);
  std::size_t before = 1;
  for (const IndexPart part : {IndexPart::rows, IndexPart::warnings, IndexPart::failures}) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      page += index_page_item(part, entries[i], i, language, alpha);
    }
    page += index_page_frame(before++, summary, language, alpha);
  }
  return page;
}
