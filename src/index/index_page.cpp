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

namespace {

// One table cell: its text (already HTML), the number it sorts by (none: the
// cell sorts last) and whether it marks a significant result.
struct Cell {
  std::string html;
  std::optional<double> sort_key;
  bool significant = false;
  std::string_view css_class;
};

struct Column {
  enum class Sort { none, number, text };
  std::string_view heading;
  Sort sort;
};
using enum Column::Sort;

constexpr std::array<std::string_view, 4> kTestNames = {"Autocorrelacao", "Tendencia", "Media",
                                                        "Variancia"};

// The series' columns, then each test's; the trend's slope follows the trend's.
constexpr std::array<Column, 8> kSeriesColumns = {{{"#", number},
                                                   {"Imagem", none},
                                                   {"Ficheiro", text},
                                                   {"Titulo", text},
                                                   {"Estado", number},
                                                   {"N", number},
                                                   {"Anos", number},
                                                   {"N1", number}}};
constexpr std::array<Column, 4> kTestColumns = {
    {{"Estatistica", number}, {"(Y)/(N)", text}, {"ALFAP", number}, {"p exato", number}}};
constexpr Column kSlopeColumn = {"Declive por ano", number};

std::string fixed(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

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

Cell number_cell(double value, int decimals) {
  return {fixed(value, decimals), value, false, {}};
}

// A probability with four decimals; one that would show as 0.0000 as <0.0001.
Cell p_cell(std::optional<double> p) {
  if (!p) return {};
  Cell cell = number_cell(*p, 4);
  if (*p >= 0.0 && *p < 0.00005) cell.html = "&lt;0.0001";
  cell.significant = *p < kSignificanceLevel;
  return cell;
}

Cell text_cell(std::string_view text, std::string_view css_class) {
  return {html_text(text), std::nullopt, false, css_class};
}

Cell picture_cell(const IndexEntry& entry) {
  if (entry.picture.empty()) return {};
  const std::string link = html_text(relative_link(entry.picture));
  const std::string alt = html_text("imagem de " + entry.series);
  return {"<a href=\"" + link + "\"><img src=\"" + link + "\" alt=\"" + alt +
              "\" width=\"120\" loading=\"lazy\" decoding=\"async\"></a>",
          std::nullopt, false, "picture"};
}

Cell years_cell(const IndexEntry& entry) {
  if (!entry.first_year) return {};
  std::string text = year_text(*entry.first_year);
  if (entry.last_year && *entry.last_year != *entry.first_year) {
    text += "&ndash;" + year_text(*entry.last_year);
  }
  return {text, *entry.first_year, false, {}};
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

std::string row_id(std::size_t index) {
  return "failed-" + std::to_string(index + 1);
}

// The cells of one entry's row, in column order; a failed series shows only
// its file, its title and its status.
std::vector<Cell> row_cells(const IndexEntry& entry, std::size_t index) {
  const bool analysed = entry.status == 0;
  std::vector<Cell> cells;
  cells.push_back({std::to_string(index + 1), static_cast<double>(index + 1), false, {}});
  cells.push_back(analysed ? picture_cell(entry) : Cell{});
  cells.push_back(text_cell(entry.series, "file"));
  cells.push_back(text_cell(entry.title, "title"));
  if (analysed) {
    cells.push_back({"analisada", 0.0, false, "status"});
  } else {
    cells.push_back({"<a href=\"#" + row_id(index) + "\">nao&nbsp;analisada&nbsp;(" +
                         std::to_string(entry.status) + ")</a>",
                     static_cast<double>(entry.status), false, "status"});
  }
  if (analysed) {
    cells.push_back({std::to_string(entry.n), static_cast<double>(entry.n), false, {}});
    cells.push_back(years_cell(entry));
    cells.push_back({std::to_string(entry.n1), static_cast<double>(entry.n1), false, {}});
  } else {
    cells.resize(cells.size() + 3);
  }
  for (std::size_t test = 0; test < kTestNames.size(); ++test) {
    if (analysed) {
      const TestOutcome& outcome = entry.outcomes[test];
      const bool approximated = outcome.asymptotic != 0;
      cells.push_back(number_cell(outcome.statistic, 3));
      cells.push_back({approximated ? "(Y)" : "(N)", std::nullopt, false, {}});
      // Without the approximation there is no ALFAP; the exact p stands for it.
      cells.push_back(approximated ? p_cell(outcome.alfap) : Cell{});
      cells.push_back(p_cell(exact_p(entry.exact, test)));
    } else {
      cells.resize(cells.size() + kTestColumns.size());
    }
    if (test == 1) {
      cells.push_back(analysed && entry.trend_slope ? number_cell(*entry.trend_slope, 3) : Cell{});
    }
  }
  return cells;
}

void append_cell(std::string& page, const Cell& cell) {
  page += "<td";
  std::string classes(cell.css_class);
  if (cell.significant) classes += classes.empty() ? "sig" : " sig";
  if (!classes.empty()) page += " class=\"" + classes + "\"";
  if (cell.sort_key) {
    if (const auto key = number_text(*cell.sort_key)) page += " data-v=\"" + *key + "\"";
  }
  page += ">";
  page += cell.html;
  if (cell.significant) page += "<span class=\"mark\" title=\"significativo a 5 %\">*</span>";
  page += "</td>";
}

void append_heading(std::string& page, const Column& column, int index, bool spans_two_rows) {
  page += "<th scope=\"col\"";
  if (spans_two_rows) page += " rowspan=\"2\"";
  if (column.sort != none) {
    page += " data-col=\"" + std::to_string(index) + "\" data-type=\"";
    page += column.sort == number ? "num" : "text";
    page += "\"";
  }
  page += ">";
  page += column.heading;  // the program's own text
  page += "</th>";
}

void append_table_head(std::string& page) {
  page += "<thead><tr>";
  int index = 0;
  for (const Column& column : kSeriesColumns) append_heading(page, column, index++, true);
  for (std::size_t test = 0; test < kTestNames.size(); ++test) {
    const std::size_t span = kTestColumns.size() + (test == 1 ? 1 : 0);
    page += "<th scope=\"colgroup\" colspan=\"" + std::to_string(span) + "\">";
    page += kTestNames[test];
    page += "</th>";
  }
  page += "</tr>\n<tr>";
  for (std::size_t test = 0; test < kTestNames.size(); ++test) {
    for (const Column& column : kTestColumns) append_heading(page, column, index++, false);
    if (test == 1) append_heading(page, kSlopeColumn, index++, false);
  }
  page += "</tr></thead>\n";
}

void append_table(std::string& page, std::span<const IndexEntry> entries) {
  page += "<table id=\"series\">\n";
  append_table_head(page);
  page += "<tbody>\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    page += entries[i].status == 0 ? "<tr>" : "<tr class=\"failed\">";
    for (const Cell& cell : row_cells(entries[i], i)) append_cell(page, cell);
    page += "</tr>\n";
  }
  page += "</tbody>\n</table>\n";
}

void append_failures(std::string& page, std::span<const IndexEntry> entries) {
  std::string items;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const IndexEntry& entry = entries[i];
    if (entry.status == 0) continue;
    items += "<tr id=\"" + row_id(i) + "\"><td class=\"file\">";
    append_html_text(items, entry.series);
    items += "</td><td>" + std::to_string(entry.status) + "</td><td class=\"message\">";
    append_html_text(items, entry.message);
    items += "</td></tr>\n";
  }
  page += "<h2>Series nao analisadas</h2>\n";
  if (items.empty()) {
    page += "<p>Nenhuma: todas as series foram analisadas.</p>\n";
    return;
  }
  page +=
      "<table id=\"failures\">\n<thead><tr><th scope=\"col\">Ficheiro</th>"
      "<th scope=\"col\">Estado</th><th scope=\"col\">Mensagem</th></tr></thead>\n<tbody>\n";
  page += items;
  page += "</tbody>\n</table>\n";
}

// Whether a test's result on the entry is significant by ALFAP or by the
// exact p.
bool significant(const IndexEntry& entry, std::size_t test) {
  const TestOutcome& outcome = entry.outcomes[test];
  const std::optional<double> exact = exact_p(entry.exact, test);
  return (outcome.asymptotic != 0 && outcome.alfap < kSignificanceLevel) ||
         (exact && *exact < kSignificanceLevel);
}

void append_summary(std::string& page, std::span<const IndexEntry> entries) {
  std::size_t failed = 0;
  std::array<std::size_t, 4> counts{};
  for (const IndexEntry& entry : entries) {
    if (entry.status != 0) {
      ++failed;
      continue;
    }
    for (std::size_t test = 0; test < counts.size(); ++test)
      counts[test] += significant(entry, test);
  }
  page += "<p id=\"summary\">" + std::to_string(entries.size()) +
          " series; analisadas: " + std::to_string(entries.size() - failed) +
          "; nao analisadas: " + std::to_string(failed) + ". Significativas a 5 %: ";
  for (std::size_t test = 0; test < counts.size(); ++test) {
    if (test > 0) page += ", ";
    page += kTestNames[test];
    page += " " + std::to_string(counts[test]);
  }
  page += ".</p>\n";
}

constexpr std::string_view kStyle = R"(
body{font:13px/1.35 system-ui,sans-serif;margin:1em;color:#111;background:#fff}
h1{font-size:1.4em;margin:0 0 .3em}h2{font-size:1.15em;margin:1.2em 0 .4em}
#controls{margin:.6em 0}#controls input{font:inherit;padding:.2em .4em;width:20em}
table{border-collapse:collapse}
th,td{border:1px solid #bbb;padding:.15em .35em;vertical-align:middle}
thead th{background:#eef1f5}
#series thead{position:sticky;top:0;z-index:1}
td[data-v]{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
td.status{white-space:nowrap;text-align:left}
td.title{max-width:24em}td.message{white-space:pre-wrap;font-family:monospace}
td.picture img{display:block;border:1px solid #ddd;background:#fff}
th button{font:inherit;font-weight:bold;border:0;background:none;padding:0;cursor:pointer;color:inherit}
th[aria-sort=ascending] button::after{content:" \25B2"}
th[aria-sort=descending] button::after{content:" \25BC"}
td.sig{background:#fbd5cf;color:#7a0000;font-weight:bold}
.mark{margin-left:.15em}
tr.failed td{background:#f3f3f3;color:#555}tr.failed td.status{color:#7a0000;font-weight:bold}
tr[hidden]{display:none}
@media print{#controls{display:none}#series thead{position:static}}
)";

constexpr std::string_view kScript = R"(
(function () {
  "use strict";
  var table = document.getElementById("series");
  var body = table.tBodies[0];
  var rows = Array.prototype.slice.call(body.rows);
  var keys = rows.map(function (row) {
    return (row.querySelector(".file").textContent + "\n" +
            row.querySelector(".title").textContent).toLowerCase();
  });

  var controls = document.getElementById("controls");
  var label = document.createElement("label");
  label.textContent = "Filtrar por ficheiro ou titulo: ";
  var box = document.createElement("input");
  box.type = "search";
  box.id = "filter";
  box.autocomplete = "off";
  label.appendChild(box);
  var shown = document.createElement("span");
  shown.id = "shown";
  shown.setAttribute("aria-live", "polite");
  controls.appendChild(label);
  controls.appendChild(shown);
  function filter() {
    var query = box.value.trim().toLowerCase();
    var count = 0;
    rows.forEach(function (row, i) {
      row.hidden = query !== "" && keys[i].indexOf(query) < 0;
      if (!row.hidden) count += 1;
    });
    shown.textContent = " mostradas: " + count + " de " + rows.length;
  }
  box.addEventListener("input", filter);
  filter();

  // Numbers sort by their data-v, texts in the reader's language with digits
  // as numbers; empty cells go last either way, ties keep the given order.
  var collator = new Intl.Collator(undefined, {numeric: true, sensitivity: "base"});
  var headings = Array.prototype.slice.call(table.querySelectorAll("th[data-col]"));
  function key(row, column, numeric) {
    var cell = row.cells[column];
    if (numeric) {
      var value = cell.getAttribute("data-v");
      return value === null ? null : Number(value);
    }
    var text = cell.textContent.trim();
    return text === "" ? null : text;
  }
  function sortBy(heading) {
    var column = Number(heading.getAttribute("data-col"));
    var numeric = heading.getAttribute("data-type") === "num";
    var direction = heading.getAttribute("aria-sort") === "ascending" ? -1 : 1;
    headings.forEach(function (h) { h.removeAttribute("aria-sort"); });
    heading.setAttribute("aria-sort", direction > 0 ? "ascending" : "descending");
    var keyed = rows.map(function (row, i) {
      return {row: row, index: i, key: key(row, column, numeric)};
    });
    keyed.sort(function (a, b) {
      if (a.key === null || b.key === null) {
        if (a.key === b.key) return a.index - b.index;
        return a.key === null ? 1 : -1;
      }
      var order = numeric ? a.key - b.key : collator.compare(a.key, b.key);
      return order !== 0 ? direction * order : a.index - b.index;
    });
    var fragment = document.createDocumentFragment();
    keyed.forEach(function (k) { fragment.appendChild(k.row); });
    body.appendChild(fragment);
  }
  headings.forEach(function (heading) {
    var button = document.createElement("button");
    button.type = "button";
    button.title = "Ordenar por esta coluna";
    while (heading.firstChild) button.appendChild(heading.firstChild);
    heading.appendChild(button);
    button.addEventListener("click", function () { sortBy(heading); });
  });
})();
)";

constexpr std::string_view kLegend =
    "<p id=\"legend\">Autocorrelacao: correlacao de Kendall de cada valor com o seguinte; "
    "tendencia: dos valores com a sua ordem; media e variancia: homogeneidade entre as duas "
    "sub-series (testes de Mann-Whitney e dos quadrados das ordens). N1: ultima posicao da "
    "primeira sub-serie. (Y): foi usada a aproximacao normal e ALFAP e a sua probabilidade de "
    "significancia bilateral; (N): amostras pequenas demais para ela, sem ALFAP. p exato: "
    "probabilidade bilateral exata de permutacao, vazia fora dos seus limites de dimensao. "
    "Uma probabilidade abaixo de 5 % fica marcada <span class=\"sig\">&nbsp;assim<span "
    "class=\"mark\">*</span>&nbsp;</span>. Um clique no titulo de uma coluna ordena por ela "
    "(outro clique: ao contrario); # repoe a ordem dada.</p>\n";

}  // namespace

std::string render_index_html(std::span<const IndexEntry> entries) {
  std::string page;
  page.reserve(4096 + entries.size() * 1024);
  const std::string count = std::to_string(entries.size());
  page += "<!DOCTYPE html>\n<html lang=\"pt\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  page += "<link rel=\"icon\" href=\"data:,\">\n";
  page += "<title>hydrorand: " + count + " series</title>\n<style>";
  page += kStyle;
  page += "</style>\n</head>\n<body>\n<h1>hydrorand: testes de aleatoriedade de " + count +
          " series</h1>\n";
  append_summary(page, entries);
  page += "<div id=\"controls\"></div>\n";
  append_table(page, entries);
  page += kLegend;
  append_failures(page, entries);
  page += "<script>";
  page += kScript;
  page += "</script>\n</body>\n</html>\n";
  return page;
}
