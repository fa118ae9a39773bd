// SPDX-License-Identifier: MIT
// Delimited tables: the layout recognised from a sample of lines, then the
// rows read one at a time into series.
#include "reading/table.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>

#include "markup/markup_text.h"
#include "parallel/for_each_part.h"
#include "parallel/stop_point.h"

namespace tables {
namespace {

constexpr double kFloatMax = static_cast<double>(std::numeric_limits<float>::max());

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// A line that holds no row: blank, a comment starting with '#' or "//",
// or delimiters alone (a spreadsheet's empty row, ";;;").
bool is_skipped(std::string_view line) {
  const std::string_view text = trimmed(line);
  if (text.empty() || text.front() == '#' || text.starts_with("//")) return true;
  return text.find_first_not_of(";,\t ") == std::string_view::npos;
}

std::string_view without_mark(std::string_view line) {
  if (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
  return line;
}

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A field of the sample, held.
struct SampleField {
  std::string text;
  bool quoted = false;
};

// A row of the sample: its line number and fields.
struct SampleRow {
  std::int64_t line = 0;
  std::string text;
  std::vector<SampleField> fields;
};

// A field beyond kLongestField on the row that starts at `line`.
TableError field_too_long(std::int64_t line, std::string_view row, bool joined) {
  const std::string bytes = std::to_string(kLongestField);
  Phrase what("a field holds more than " + bytes + " bytes (1 MiB)",
              "um campo tem mais de " + bytes + " bytes (1 MiB)");
  if (joined) {
    what += Phrase(": a quote opened on this line and never closed?",
                   ": uma aspa aberta nesta linha que nunca fecha?");
  }
  return TableError(line, std::string(row), what);
}

// The sample's rows split at the delimiter (rows joined across a quoted line
// end); nothing when a quoted field does not end within the sample or a
// field is too long (`too_long` then tells the row).
std::optional<std::vector<SampleRow>> split_sample(
    const std::vector<std::pair<std::int64_t, std::string_view>>& lines, Delimiter delimiter,
    std::optional<TableError>& too_long) {
  std::vector<SampleRow> rows;
  RowSplitter splitter(delimiter);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::int64_t line = lines[i].first;
    RowSplitter::Result result = splitter.start(lines[i].second);
    while (result == RowSplitter::Result::open) {
      // A quote open at the end of the sample: the row is counted as if
      // closed there (its reading refuses it when the file ends so).
      if (i + 1 == lines.size()) {
        result = splitter.close_open_field();
        if (result == RowSplitter::Result::open) return {};
        break;
      }
      ++i;
      result = splitter.resume(lines[i].second);
    }
    if (result == RowSplitter::Result::field_too_long) {
      if (!too_long) too_long = field_too_long(line, splitter.row(), lines[i].first != line);
      return {};
    }
    SampleRow row{line, std::string(splitter.row()), {}};
    for (const Field& field : splitter.fields()) {
      row.fields.push_back({std::string(field.text), field.quoted});
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The character of a delimiter other than blanks.
char delimiter_char(Delimiter delimiter) {
  return delimiter == Delimiter::semicolon ? ';' : delimiter == Delimiter::comma ? ',' : '\t';
}

bool any_holds(const std::vector<std::pair<std::int64_t, std::string_view>>& lines, char c) {
  return std::any_of(lines.begin(), lines.end(), [c](const auto& line) {
    return line.second.find(c) != std::string_view::npos;
  });
}

// The number of fields most rows have (of two widths as common, that of the
// later rows), and how many rows have it.
std::pair<std::size_t, std::size_t> usual_width(const std::vector<std::size_t>& widths) {
  std::map<std::size_t, std::size_t> counts;
  for (const std::size_t width : widths) ++counts[width];
  std::pair<std::size_t, std::size_t> best{0, 0};
  for (auto width = widths.rbegin(); width != widths.rend(); ++width) {
    const std::size_t count = counts[*width];
    if (count > best.second) best = {*width, count};
  }
  return best;
}

bool is_missing(std::string_view text, const std::vector<std::string>& tokens) {
  text = trimmed(text);
  if (is_common_missing_token(text)) return true;
  for (const std::string& token : tokens) {
    if (text == token) return true;
    // A number given as a token matches the same number however written.
    const auto number = parse_double(token, false);
    if (number && parse_double(text, true) == number) return true;
  }
  return false;
}

// What the sample's fields of one column are.
struct ColumnKinds {
  std::size_t numbers = 0;        // numbers with the table's decimal mark
  std::size_t comma_numbers = 0;  // numbers only with a decimal comma
  std::size_t missing = 0;        // missing-value tokens
  std::size_t grouped = 0;        // numbers only with a thousands separator
  std::size_t year_fields = 0;    // years, dates or labels (slash dates either way)
  std::size_t other = 0;          // anything else
  std::size_t fields = 0;
  // Numbers, with no more other fields than numbers (a wrong field is
  // refused when the row is read).
  bool numeric() const { return numbers > 0 && other + comma_numbers <= numbers; }
  bool years() const { return year_fields > 0 && year_fields == fields; }
};

bool is_year_text(std::string_view text, bool months) {
  return parse_year_field(text, DateOrder::day_first, months) ||
         parse_year_field(text, DateOrder::month_first, months);
}

// A field that makes its column look like the year column: a date, a
// label, or a whole number from 1000 to 2999 (smaller numbers are values).
bool looks_like_year(std::string_view text, bool months) {
  auto field = parse_year_field(text, DateOrder::day_first, months);
  if (!field) field = parse_year_field(text, DateOrder::month_first, months);
  if (!field) return false;
  return field->kind != YearField::Kind::year || (field->year >= 1000 && field->year <= 2999);
}

// The title line cut to kTitleBytes (never inside a UTF-8 character).
std::string bounded_title(std::string_view line) {
  if (line.size() <= kTitleBytes) return std::string(line);
  return std::string(utf8_prefix(line, kTitleBytes)) + "...";
}

// A column's name as a message shows it: a long one as a bounded excerpt.
std::string bounded_name(const std::string& name) {
  return name.size() <= kExcerptBytes ? name : quoted_excerpt(name);
}

// The column named by an option: its header (in any case, with or without
// accents) or its number from 1.
std::size_t resolve_column(std::string_view chosen, const Layout& layout, std::string_view option,
                           std::int64_t line, std::string_view text) {
  if (all_digits(chosen)) {
    std::size_t number = 0;
    for (const char c : chosen) number = std::min<std::size_t>(number * 10 + (c - '0'), 1u << 20);
    if (number >= 1 && number <= layout.columns) return number - 1;
  } else {
    const std::string wanted = normalized_name(chosen);
    for (std::size_t c = 0; c < layout.names.size(); ++c) {
      if (normalized_name(layout.names[c]) == wanted) return c;
    }
  }
  // The first names, each bounded, so that a table of 10^5 columns gives a
  // message of a line.
  constexpr std::size_t kListed = 12;
  std::string names;
  for (std::size_t c = 0; c < layout.names.size() && c < kListed; ++c) {
    names += (c > 0 ? ", " : "") + bounded_name(layout.names[c]);
  }
  if (layout.names.size() > kListed) names += ", ...";
  const std::string count = std::to_string(layout.columns);
  throw TableError(line, std::string(text),
                   std::string(option) + " " + std::string(chosen) +
                       Phrase(": no such column (the " + count + " columns are ",
                              ": nao ha tal coluna (as " + count + " colunas sao ") +
                       names + ")");
}

// Whether the slash dates all have 01 first and run through the twelve
// months of a year second (01/01/1961 ... 01/12/1961): monthly records on
// the 1st, since month-first they would be the first twelve days of
// January alone.
bool months_on_the_first(const std::vector<SampleRow>& rows, std::size_t first,
                         std::size_t column) {
  std::array<bool, 13> seen{};
  int year = 0, count = 0;
  bool all_twelve = false;
  for (std::size_t r = first; r < rows.size(); ++r) {
    if (column >= rows[r].fields.size()) continue;
    const auto date = parse_slash_date(rows[r].fields[column].text);
    if (!date) continue;
    if (date->first != 1 || date->second > 12) return false;
    if (date->year != year) year = date->year, count = 0, seen.fill(false);
    if (!seen[static_cast<std::size_t>(date->second)]) ++count;
    seen[static_cast<std::size_t>(date->second)] = true;
    all_twelve = all_twelve || count == 12;
  }
  return all_twelve;
}

// The order of the day and month in the year column's slash dates, from the
// values: a first part above 12 is a day, a second part above 12 a day.
DateOrder decide_date_order(const std::vector<SampleRow>& rows, std::size_t first,
                            std::size_t column, const TableOptions& options) {
  if (options.date_order != DateOrder::undecided) return options.date_order;
  bool day_first = false, month_first = false, slash_dates = false;
  std::int64_t line = 0;
  std::string text;
  for (std::size_t r = first; r < rows.size(); ++r) {
    if (column >= rows[r].fields.size()) continue;
    const auto date = parse_slash_date(rows[r].fields[column].text);
    if (!date) continue;
    if (!slash_dates) line = rows[r].line, text = rows[r].text;
    slash_dates = true;
    if (date->first > 12) day_first = true;
    if (date->second > 12) month_first = true;
  }
  if (!slash_dates) return DateOrder::undecided;
  if (!day_first && !month_first && months_on_the_first(rows, first, column)) {
    return DateOrder::day_first;
  }
  if (day_first && month_first) {
    throw TableError(line, text,
                     Phrase("the dates of the year column are day-first on some rows and "
                            "month-first on others (use --date-format DMY|MDY)",
                            "as datas da coluna do ano tem o dia primeiro nalgumas linhas e o mes "
                            "primeiro noutras (use --date-format DMY|MDY)"));
  }
  if (!day_first && !month_first) {
    throw TableError(line, text,
                     Phrase("the dates of the year column read both day-first and month-first (no "
                            "day above 12 decides it): use --date-format DMY or --date-format MDY",
                            "as datas da coluna do ano leem-se com o dia ou com o mes primeiro "
                            "(nenhum dia acima de 12 o decide): use --date-format DMY ou "
                            "--date-format MDY"));
  }
  return day_first ? DateOrder::day_first : DateOrder::month_first;
}

// The token a header comment declares for a missing value ("# missing
// values are indicated by -999.000", as GRDC files say), or empty.
std::string declared_missing(std::string_view line) {
  static constexpr std::string_view kDeclaration = "missing values are indicated by";
  std::string lowered(line);
  for (char& c : lowered) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  const std::size_t at = lowered.find(kDeclaration);
  if (at == std::string::npos) return {};
  std::string_view rest = trimmed(line.substr(at + kDeclaration.size()));
  const std::size_t end = rest.find_first_of(" \t;,");
  rest = rest.substr(0, end);
  while (!rest.empty() && rest.back() == '.' && !parse_double(rest, false)) rest.remove_suffix(1);
  return parse_double(rest, false) ? std::string(rest) : std::string();
}

// A field that is a number, a missing value or an agency's word for none.
bool holds_value(std::string_view text, const std::vector<std::string>& missing) {
  return parse_double(text, true) || ungrouped(text, '.') || ungrouped(text, ',') ||
         is_missing(text, missing) || is_agency_no_value_word(text);
}

// The column of a row that looks like one of data: a year or a date
// beside a value; nothing when the row does not.
std::optional<std::size_t> data_year_column(const std::vector<SampleField>& fields,
                                            const std::vector<std::string>& missing) {
  for (std::size_t y = 0; y < fields.size(); ++y) {
    if (!looks_like_year(fields[y].text, true)) continue;
    for (std::size_t c = 0; c < fields.size(); ++c) {
      if (c != y && holds_value(fields[c].text, missing)) return y;
    }
  }
  return std::nullopt;
}

bool looks_like_data(const SampleRow& row, const std::vector<std::string>& missing) {
  return data_year_column(row.fields, missing).has_value();
}

// Whether the row's text, split at any of the delimiters, looks like data:
// such a row is never passed over, even of another width (a row that mixes
// delimiters is refused where it stands).
bool looks_like_data_split_any_way(const SampleRow& row, const std::vector<std::string>& missing) {
  if (looks_like_data(row, missing)) return true;
  for (const Delimiter delimiter :
       {Delimiter::semicolon, Delimiter::tab, Delimiter::comma, Delimiter::blanks}) {
    RowSplitter splitter(delimiter);
    if (splitter.start(row.text) != RowSplitter::Result::complete) continue;
    std::vector<SampleField> fields;
    for (const Field& field : splitter.fields()) {
      fields.push_back({std::string(field.text), field.quoted});
    }
    if (data_year_column(fields, missing)) return true;
  }
  return false;
}

// The column-format line an RDB file has under its header: "5s 15s 10d".
bool is_format_row(const SampleRow& row) {
  return std::all_of(row.fields.begin(), row.fields.end(), [](const SampleField& field) {
    const std::string_view text = field.text;
    return text.size() >= 2 && all_digits(text.substr(0, text.size() - 1)) &&
           std::string_view("sdnSDN").find(text.back()) != std::string_view::npos;
  });
}

// A header of a year column and the months numbered 1 to 12.
bool names_numbered_months(const SampleRow& row) {
  if (row.fields.empty() || !names_year_column(row.fields[0].text)) return false;
  std::size_t month = 0;
  for (std::size_t c = 1; c < row.fields.size() && month < 12; ++c) {
    if (trimmed(row.fields[c].text) == std::to_string(month + 1)) ++month;
  }
  return month == 12;
}

// A row whose fields could name columns: none a number or a year, one at
// least not empty (or the months numbered).
bool could_be_header(const SampleRow& row, std::size_t columns) {
  if (row.fields.size() != columns) return false;
  if (names_numbered_months(row)) return true;
  bool named = false;
  for (const SampleField& field : row.fields) {
    const std::string_view text = trimmed(field.text);
    if (text.empty()) continue;
    if (parse_double(text, true) || is_year_text(text, true)) return false;
    named = true;
  }
  return named;
}

// Where the table starts below what stands before it.
struct Preamble {
  bool found = false;
  std::size_t first = 0;                     // the header's row, else the first data row
  std::size_t format_row = std::size_t(-1);  // the RDB column-format row
};

// The first row of the table's width that looks like data; the header the
// row above it (above an RDB format row) when its fields could name the
// columns; found only when nothing above looks like data, since rows of data
// are never passed over.
Preamble find_preamble(const std::vector<SampleRow>& rows, std::size_t columns,
                       const std::vector<std::string>& missing) {
  Preamble preamble;
  std::size_t data = 0;
  while (data < rows.size() &&
         !(rows[data].fields.size() == columns && looks_like_data(rows[data], missing))) {
    ++data;
  }
  if (data == rows.size()) return preamble;
  const std::size_t year = *data_year_column(rows[data].fields, missing);
  std::size_t first = data;
  if (first > 1 && is_format_row(rows[first - 1]) && could_be_header(rows[first - 2], columns)) {
    preamble.format_row = first - 1;
    first -= 2;
  } else if (first > 0 && could_be_header(rows[first - 1], columns)) {
    first -= 1;
  }
  // A row above with a number or a year where the data have their years is
  // one of data (with a wrong field), not metadata.
  for (std::size_t r = 0; r < first; ++r) {
    if (looks_like_data_split_any_way(rows[r], missing)) return preamble;
    if (year < rows[r].fields.size()) {
      const std::string_view text = trimmed(rows[r].fields[year].text);
      if (parse_double(text, true) || is_year_text(text, true)) return preamble;
    }
  }
  preamble.found = true;
  preamble.first = first;
  return preamble;
}

// A trailing delimiter on every row (as spreadsheets write it) adds an
// empty column: it is no column.
void drop_trailing_empty_column(std::vector<SampleRow>& rows, std::size_t& columns) {
  if (columns < 3) return;
  bool any = false;
  for (const SampleRow& row : rows) {
    if (row.fields.size() != columns) continue;
    if (!trimmed(row.fields.back().text).empty()) return;
    any = true;
  }
  if (!any) return;
  for (SampleRow& row : rows) {
    if (row.fields.size() == columns) row.fields.pop_back();
  }
  --columns;
}

// Whether a value column of the sample holds a number with a decimal comma.
bool holds_decimal_comma(const std::vector<SampleRow>& rows, std::size_t first,
                         std::size_t column) {
  for (std::size_t r = first; r < rows.size(); ++r) {
    if (column >= rows[r].fields.size()) continue;
    const std::string_view text = rows[r].fields[column].text;
    if (text.find(',') != std::string_view::npos && parse_double(text, true)) return true;
  }
  return false;
}

// No column holds years: the first row that is neither the header nor a
// row of data is named, else the year column is asked for.
[[noreturn]] void refuse_no_year_column(const std::vector<SampleRow>& rows, std::size_t first,
                                        std::size_t columns,
                                        const std::vector<std::string>& missing) {
  for (std::size_t r = first; r < rows.size(); ++r) {
    if (rows[r].fields.size() == columns && looks_like_data(rows[r], missing)) continue;
    // A footer row is understood.
    if (std::any_of(rows[r].fields.begin(), rows[r].fields.end(),
                    [](const SampleField& f) { return is_footer_word(f.text); })) {
      continue;
    }
    const std::string skip = std::to_string(rows[r].line - 1);
    const Phrase hint =
        could_be_header(rows[r], columns)
            ? Phrase(" (a header? use --skip " + skip + " to start the table at it)",
                     " (um cabecalho? use --skip " + skip + " para comecar a tabela nela)")
            : Phrase(
                  " (use --skip N to pass over the lines before the table, or --year-column "
                  "NAME|N)",
                  " (use --skip N para passar as linhas antes da tabela, ou --year-column "
                  "NOME|N)");
    throw TableError(rows[r].line, rows[r].text,
                     Phrase("this line is neither a header nor a row of data (a year or a date "
                            "beside values), and no column holds years or dates",
                            "esta linha nao e um cabecalho nem uma linha de dados (um ano ou uma "
                            "data ao lado de valores), e nenhuma coluna tem anos ou datas") +
                         hint);
  }
  const std::size_t at = std::min(first, rows.size() - 1);
  throw TableError(rows[at].line, rows[at].text,
                   Phrase("no column holds years or dates (use --year-column NAME|N)",
                          "nenhuma coluna tem anos ou datas (use --year-column NOME|N)"));
}

// Whether the sample's rows from `first` hold 1, 2, 3, ... (or 0, 1, 2, ...)
// in the column: the row numbers R and pandas write.
bool counts_rows(const std::vector<SampleRow>& rows, std::size_t first, std::size_t column,
                 std::size_t columns) {
  std::optional<double> expected;
  std::size_t counted = 0;
  for (std::size_t r = first; r < rows.size(); ++r) {
    if (rows[r].fields.size() != columns) continue;
    const auto value = parse_double(rows[r].fields[column].text, false);
    if (!value) return false;
    if (!expected) {
      if (*value != 0.0 && *value != 1.0) return false;
      expected = *value;
    }
    if (*value != *expected) return false;
    expected = *expected + 1.0;
    ++counted;
  }
  return counted > 0;
}

// A value column's separator of thousands, and the one still possible.
struct Thousands {
  char separator = '\0';
  char open = '\0';
};

// A field's value read with the column's decimal mark and no thousands
// separator, or with `separator` separating thousands.
std::optional<double> value_with(std::string_view text, bool decimal_comma, char separator) {
  if (separator == '\0') return parse_double(text, decimal_comma);
  const auto plain = ungrouped(text, separator);
  if (!plain) return std::nullopt;
  return parse_double(*plain, false);
}

// "1.234", or "1234": how a value column reads, for the messages.
std::string shown(double value) {
  char text[40];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

Phrase thousands_name(char separator) {
  return separator == '.' ? Phrase("'.' separating thousands", "'.' a separar os milhares")
                          : Phrase("',' separating thousands", "',' a separar os milhares");
}

// The thousands separator of a value column, from the whole column of the
// sample: a reading fits when every field reads under it (after a separator
// always three digits); with the table's decimal mark and none, or with the
// other mark separating thousands ('.' beside a decimal comma, ',' beside a
// decimal point). One reading that fits is taken; two that fit and read
// some field otherwise are refused, naming the option for each.
Thousands decide_thousands(const std::vector<SampleRow>& rows, std::size_t first, std::size_t c,
                           const Layout& layout, const TableOptions& options) {
  const char other = layout.decimal_comma ? '.' : ',';
  if (options.thousands) {
    for (std::size_t r = first; r < rows.size(); ++r) {
      if (c >= rows[r].fields.size()) continue;
      const std::string_view text = trimmed(rows[r].fields[c].text);
      if (is_missing(text, layout.missing) ||
          value_with(text, layout.decimal_comma, *options.thousands))
        continue;
      const Phrase with = *options.thousands == '\0'
                              ? Phrase("without a thousands separator", "sem separador de milhares")
                              : thousands_name(*options.thousands);
      throw TableError(rows[r].line, rows[r].text,
                       quoted_excerpt(text) +
                           Phrase(" in the value column ", " na coluna de valores ") +
                           bounded_name(layout.names[c]) +
                           Phrase(" is no number with ", " nao e um numero com ") + with);
    }
    return {*options.thousands, '\0'};
  }
  // A header that writes its missing value with a decimal point ("-999.000")
  // says what a point is.
  const bool point_declared = layout.declared_missing.find('.') != std::string::npos;
  bool plain = true, grouped = other != '.' || !point_declared, comma = !layout.decimal_comma;
  const SampleRow* differs = nullptr;
  const SampleRow* comma_differs = nullptr;
  double plain_value = 0.0, grouped_value = 0.0, comma_value = 0.0;
  for (std::size_t r = first; r < rows.size(); ++r) {
    if (c >= rows[r].fields.size() || rows[r].fields.size() != layout.columns) continue;
    const std::string_view text = trimmed(rows[r].fields[c].text);
    if (is_missing(text, layout.missing)) continue;
    const auto p = parse_double(text, layout.decimal_comma);
    const auto g = grouped ? value_with(text, layout.decimal_comma, other) : std::nullopt;
    std::optional<double> d;  // not a conditional expression: GCC 12 takes its empty side as unset
    if (comma) d = parse_double(text, true);
    plain = plain && p;
    grouped = grouped && g;
    comma = comma && d;
    if (g && p && *g != *p && !differs) differs = &rows[r], plain_value = *p, grouped_value = *g;
    if (g && d && *g != *d && !comma_differs) {
      comma_differs = &rows[r], comma_value = *d, grouped_value = *g;
    }
  }
  const std::string_view field = differs         ? trimmed(differs->fields[c].text)
                                 : comma_differs ? trimmed(comma_differs->fields[c].text)
                                                 : "";
  const Phrase in_column = quoted_excerpt(field) +
                           Phrase(" in the value column ", " na coluna de valores ") +
                           bounded_name(layout.names[c]);
  if (plain && grouped && differs) {
    const std::string option(1, other);
    throw TableError(
        differs->line, differs->text,
        in_column +
            Phrase(" reads " + shown(plain_value) + ", or " + shown(grouped_value) + " with ",
                   " le-se " + shown(plain_value) + ", ou " + shown(grouped_value) + " com ") +
            thousands_name(other) +
            Phrase(
                ", and the column does not decide it (use --thousands none or --thousands " +
                    option + ")",
                ", e a coluna nao o decide (use --thousands none ou --thousands " + option + ")"));
  }
  if (plain) return {'\0', grouped ? other : '\0'};
  if (grouped && comma && comma_differs) {
    throw TableError(comma_differs->line, comma_differs->text,
                     in_column +
                         Phrase(" reads " + shown(grouped_value) + " with ",
                                " le-se " + shown(grouped_value) + " com ") +
                         thousands_name(other) +
                         Phrase(", or " + shown(comma_value) +
                                    " with a decimal comma, and the column does not decide it (use "
                                    "--thousands , or --decimal-comma)",
                                ", ou " + shown(comma_value) +
                                    " com virgula decimal, e a coluna nao o decide (use "
                                    "--thousands , ou --decimal-comma)"));
  }
  if (grouped) return {other, '\0'};
  if (comma) {
    throw TableError(rows[first].line, rows[first].text,
                     Phrase("column ", "a coluna ") + bounded_name(layout.names[c]) +
                         Phrase(" holds numbers with a decimal comma (use --decimal-comma)",
                                " tem numeros com virgula decimal (use --decimal-comma)"));
  }
  // No reading fits every field: the row is refused where it stands.
  return {'\0', '\0'};
}

// The ANA Hidroweb layout from its header: Vazao01..Vazao31 (or Chuva,
// Cota), NivelConsistencia and Data; the year column is Data.
void find_day_columns(Layout& layout) {
  std::optional<std::size_t> level, date;
  for (std::size_t c = 0; c < layout.columns; ++c) {
    const std::string name = normalized_name(layout.names[c]);
    if (name == "nivelconsistencia") level = c;
    if (name == "data") date = c;
  }
  if (!level || !date) return;
  for (const std::string_view prefix : {"vazao", "chuva", "cota"}) {
    std::vector<std::size_t> days;
    for (int day = 1; day <= 31; ++day) {
      const std::string wanted = std::string(prefix) + (day < 10 ? "0" : "") + std::to_string(day);
      for (std::size_t c = 0; c < layout.columns; ++c) {
        if (normalized_name(layout.names[c]) == wanted) days.push_back(c);
      }
    }
    if (days.size() == 31) {
      layout.day_columns = std::move(days);
      layout.level_column = *level;
      layout.year_column = *date;
      return;
    }
  }
}

// The columns whose headers name January to December, each once, in the
// months' order; empty unless all twelve are there.
std::vector<std::size_t> month_columns_of(const Layout& layout) {
  std::vector<std::size_t> columns(12, layout.columns);
  for (std::size_t c = 0; c < layout.columns; ++c) {
    if (c == layout.year_column) continue;
    const int month = month_of_name(layout.names[c]);
    if (month == 0) continue;
    if (columns[static_cast<std::size_t>(month - 1)] != layout.columns) return {};
    columns[static_cast<std::size_t>(month - 1)] = c;
  }
  for (const std::size_t c : columns) {
    if (c == layout.columns) return {};
  }
  return columns;
}

std::string column_list(const Layout& layout, const std::vector<std::size_t>& columns) {
  std::string text;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    text += (i > 0 ? ", " : "") + bounded_name(layout.names[columns[i]]);
  }
  return text;
}

// "3 fields where the table has 2".
Phrase fields_where(std::size_t width, std::size_t columns) {
  const std::string fields = std::to_string(width);
  const std::string count = std::to_string(columns);
  return Phrase(fields + " fields where the table has " + count,
                fields + " campos onde a tabela tem " + count);
}

// The cause of a row of another width when another delimiter splits it
// into the table's columns: the rows mix delimiters. Empty otherwise.
Phrase mixed_delimiter(std::string_view row, Delimiter delimiter, std::size_t columns) {
  // In the order of Delimiter.
  static constexpr std::array<std::string_view, 4> kEnglish = {"';'", "','", "tabs", "blanks"};
  static constexpr std::array<std::string_view, 4> kPortuguese = {"';'", "','", "tabulacoes",
                                                                  "espacos"};
  for (const Delimiter other :
       {Delimiter::semicolon, Delimiter::tab, Delimiter::comma, Delimiter::blanks}) {
    if (other == delimiter) continue;
    RowSplitter splitter(other);
    if (splitter.start(row) == RowSplitter::Result::complete &&
        splitter.fields().size() == columns) {
      const auto at = static_cast<std::size_t>(other);
      const auto table = static_cast<std::size_t>(delimiter);
      return Phrase("; split at " + std::string(kEnglish[at]) + " it has the table's " +
                        std::to_string(columns) + ": the rows mix delimiters (the table's is " +
                        std::string(kEnglish[table]) + ")",
                    "; dividida em " + std::string(kPortuguese[at]) + " tem as " +
                        std::to_string(columns) +
                        " da tabela: as linhas misturam separadores (o da tabela e " +
                        std::string(kPortuguese[table]) + ")");
    }
  }
  return {};
}

// A file that is no text the readers take: UTF-16 (its byte-order mark or
// its NUL bytes), or line ends of carriage returns alone, which make the
// whole file one line (a line with carriage returns inside it, two or more).
std::optional<TableError> unreadable_text(std::span<const std::string> first_lines) {
  if (first_lines.empty()) return {};
  const std::string& first = first_lines.front();
  if (first.starts_with("\xFF\xFE") || first.starts_with("\xFE\xFF")) {
    return TableError(0, "",
                      Phrase("the file is UTF-16 text (its byte-order mark): save it as UTF-8 or "
                             "ASCII",
                             "o ficheiro e texto UTF-16 (a sua marca de ordem dos bytes): grave-o "
                             "como UTF-8 ou ASCII"));
  }
  for (std::size_t i = 0; i < first_lines.size(); ++i) {
    const std::string& line = first_lines[i];
    const auto number = static_cast<std::int64_t>(i + 1);
    if (line.find('\0') != std::string::npos) {
      return TableError(number, line,
                        Phrase("a NUL byte: the file is UTF-16 text or no text at all (save it "
                               "as UTF-8 or ASCII)",
                               "um byte NUL: o ficheiro e texto UTF-16 ou nem e texto (grave-o "
                               "como UTF-8 ou ASCII)"));
    }
    // Two or more inside one line: a lone one may be a stray byte.
    const std::size_t cr = line.find('\r');
    const std::size_t next = cr == std::string::npos ? cr : line.find('\r', cr + 1);
    if (next != std::string::npos && next + 1 < line.size()) {
      return TableError(number, line,
                        Phrase("a carriage return inside the line: the file's line ends are "
                               "carriage returns alone (convert them to line feeds)",
                               "um retorno do carro dentro da linha: os fins de linha do "
                               "ficheiro sao so retornos do carro (converta-os em mudancas de "
                               "linha)"));
    }
  }
  return {};
}

// Why a sample whose first or second row is a header naming the year column
// (split at ';', tab or ',') found no delimiter: the first row of another
// width. Nothing when no such header is there.
std::optional<TableError> header_without_rows(
    const std::vector<std::pair<std::int64_t, std::string_view>>& lines) {
  for (std::size_t h = 0; h < lines.size() && h < 2; ++h) {
    for (const Delimiter delimiter : {Delimiter::semicolon, Delimiter::tab, Delimiter::comma}) {
      RowSplitter splitter(delimiter);
      if (splitter.start(lines[h].second) != RowSplitter::Result::complete) continue;
      const std::vector<Field>& names = splitter.fields();
      const std::size_t width = names.size();
      if (width < 2 || std::none_of(names.begin(), names.end(), [](const Field& field) {
            return names_year_column(field.text);
          })) {
        continue;
      }
      for (std::size_t i = h + 1; i < lines.size(); ++i) {
        const std::int64_t line = lines[i].first;
        auto result = splitter.start(lines[i].second);
        while (result == RowSplitter::Result::open && i + 1 < lines.size()) {
          result = splitter.resume(lines[++i].second);
        }
        // A quote left open is refused by the reading of the rows.
        if (result != RowSplitter::Result::complete) break;
        if (splitter.fields().size() != width) {
          const std::string text(splitter.row());
          return TableError(line, text,
                            fields_where(splitter.fields().size(), width) +
                                mixed_delimiter(text, delimiter, width));
        }
      }
    }
  }
  return {};
}

}  // namespace

bool TextLines::next(std::string_view& line) {
  if (position_ >= text_.size()) return false;
  const std::size_t end = text_.find('\n', position_);
  const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
  line = text_.substr(position_, stop - position_);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  position_ = end == std::string_view::npos ? text_.size() : end + 1;
  return true;
}

std::vector<std::string> sample_lines(LineSource& lines) {
  std::vector<std::string> sample;
  std::string_view line;
  while (sample.size() < kSampleLines && lines.next(line)) sample.emplace_back(line);
  return sample;
}

namespace {

// Whether every line but a first (a title) and blank or comment ones starts
// with a water-year label, and one does.
bool led_by_water_years(std::span<const std::string> first_lines) {
  bool any = false, first = true;
  for (const std::string& line : first_lines) {
    const std::string_view text = trimmed(line);
    if (is_skipped(text)) continue;
    const auto field =
        parse_year_field(text.substr(0, text.find_first_of(" \t;,")), DateOrder::undecided, false);
    const bool label = field && field->kind == YearField::Kind::water_year;
    // A header naming the year column makes a table of its own.
    if (first && !label && names_year_column(text.substr(0, text.find_first_of("\t;,")))) {
      return false;
    }
    if (!label && !first) return false;
    any = any || label;
    first = false;
  }
  return any;
}

}  // namespace

bool TableOptions::asks_for_table() const {
  return !year_column.empty() || !value_columns.empty() || !by.empty() || !missing.empty() ||
         !not_missing.empty() || skip > 0 || thousands.has_value() || year_start != 1 ||
         decimal_comma || date_order != DateOrder::undecided || annual.has_value();
}

namespace {

// work(from, to) over blocks of the columns 0..count-1 in their order, on
// this thread and the run's helpers that are free; a block's failure is
// thrown once the others have ended, the first block's of those that failed.
void for_each_column_block(std::size_t count,
                           const std::function<void(std::size_t, std::size_t)>& work) {
  constexpr std::size_t kBlock = 32;  // columns: about a millisecond of work
  const std::size_t blocks = (count + kBlock - 1) / kBlock;
  if (blocks <= 1) {
    work(0, count);
    return;
  }
  for_each_part(blocks, static_cast<int>(parallel::threads()),
                [&](std::size_t b) { work(b * kBlock, std::min(count, (b + 1) * kBlock)); });
}

}  // namespace

std::optional<Layout> detect_layout(std::span<const std::string> first_lines,
                                    const TableOptions& options) {
  if (auto unreadable = unreadable_text(first_lines)) throw std::move(*unreadable);
  // The program's own format with water-year labels (1961/62 577.7) is
  // read as a table: its own reader ends a record at the slash.
  const bool own_labels = !options.asks_for_table() && led_by_water_years(first_lines);
  const bool forced = options.asks_for_table() || own_labels;
  std::vector<std::string> missing = options.missing;
  std::string declared;
  for (const std::string& line : first_lines) {
    if (!is_skipped(line)) continue;
    declared = declared_missing(line);
    if (!declared.empty()) {
      missing.push_back(declared);
      break;
    }
  }
  std::vector<std::pair<std::int64_t, std::string_view>> lines;
  for (std::size_t i = options.skip; i < first_lines.size(); ++i) {
    const std::string_view line = i == 0 ? without_mark(first_lines[i]) : first_lines[i];
    if (!is_skipped(line)) lines.emplace_back(static_cast<std::int64_t>(i + 1), line);
  }
  if (lines.empty()) {
    if (!forced) return {};
    throw TableError(0, "",
                     Phrase("no rows: the file holds only blank or comment lines",
                            "sem linhas de dados: o ficheiro so tem linhas vazias ou comentarios"));
  }

  // The delimiter: of ; tab , blanks, the one that splits the most rows
  // alike into two fields or more (the first of them on a tie), with at
  // most one row in five of another width.
  Layout layout;
  std::vector<SampleRow> rows;
  bool found = false;
  std::size_t best = 0;
  struct Trailing {
    Delimiter delimiter = Delimiter::comma;
    std::size_t width = 0, run = 0;
  } trailing;
  // Without a quote anywhere a row is its line, and its fields are counted
  // without being kept.
  const bool quotes = any_holds(lines, '"');
  std::optional<TableError> too_long;
  // One splitter for each delimiter in turn (each row starts it afresh),
  // its arrays kept from row to row.
  std::optional<RowSplitter> splitter;
  Delimiter splitting = Delimiter::semicolon;
  const auto fields_of_line = [&](std::size_t i, Delimiter delimiter) {
    if (!splitter || splitting != delimiter) {
      splitter.emplace(delimiter);
      splitting = delimiter;
    }
    splitter->start(lines[i].second);
    return splitter->fields().size();
  };
  for (const Delimiter delimiter :
       {Delimiter::semicolon, Delimiter::tab, Delimiter::comma, Delimiter::blanks}) {
    // A delimiter found in no row leaves every row one field: never chosen.
    if (delimiter != Delimiter::blanks && !any_holds(lines, delimiter_char(delimiter))) continue;
    std::optional<std::vector<SampleRow>> split;
    std::vector<std::size_t> widths;
    if (quotes) {
      split = split_sample(lines, delimiter, too_long);
      if (!split) continue;
      for (const SampleRow& row : *split) widths.push_back(row.fields.size());
    } else {
      for (std::size_t i = 0; i < lines.size(); ++i) widths.push_back(fields_of_line(i, delimiter));
    }
    const auto [width, count] = usual_width(widths);
    const std::size_t considered = widths.size() > 1 ? widths.size() - 1 : 1;
    // The rows at the end of the sample alike, for a table under a long
    // block of metadata.
    std::size_t run = 0;
    while (run < widths.size() && widths[widths.size() - 1 - run] == widths.back()) ++run;
    if (!found && widths.back() >= 2 && run >= 3 && run > trailing.run) {
      trailing = {delimiter, widths.back(), run};
    }
    if (width >= 2 && count * 5 >= considered * 4 && count > best) {
      layout.delimiter = delimiter;
      layout.columns = width;
      if (split) rows = std::move(*split);
      found = true;
      best = count;
      // Every row alike: no later delimiter can do better.
      if (count == widths.size()) break;
    }
  }
  if (!found && trailing.run > 0) {
    // Taken only when nothing above the rows alike looks like data.
    auto split = split_sample(lines, trailing.delimiter, too_long);
    if (split) {
      const std::size_t begin = split->size() - std::min(split->size(), trailing.run);
      found = std::none_of(
          split->begin(), split->begin() + static_cast<std::ptrdiff_t>(begin),
          [&](const SampleRow& row) { return looks_like_data_split_any_way(row, missing); });
      if (found) {
        layout.delimiter = trailing.delimiter;
        layout.columns = trailing.width;
        if (quotes) rows = std::move(*split);
      }
    }
  }
  if (!found) {
    if (too_long) throw *too_long;
    if (auto why = header_without_rows(lines)) throw std::move(*why);
    if (!forced) return {};
    throw TableError(
        lines.front().first, std::string(lines.front().second),
        Phrase("no delimiter (; , tab or blanks) splits the rows alike into two fields "
               "or more",
               "nenhum separador (; , tabulacao ou espacos) divide as linhas por igual "
               "em dois campos ou mais"));
  }
  if (!quotes) {
    // Two columns without a header are the program's own format (below),
    // told from the first two rows: a first row of another width is the
    // title, and a header row holds a name.
    if (!forced && layout.delimiter != Delimiter::semicolon && layout.columns <= 2) {
      const std::size_t first =
          lines.size() > 1 && fields_of_line(0, layout.delimiter) != layout.columns ? 1 : 0;
      bool name = false;
      if (first < lines.size() && fields_of_line(first, layout.delimiter) == layout.columns &&
          lines.size() > first + 1) {
        for (const Field& field : splitter->fields()) {
          name = name || (!parse_double(field.text, true) && !is_year_text(field.text, true) &&
                          !is_missing(field.text, missing));
        }
      }
      if (!name) return {};
    }
    auto split = split_sample(lines, layout.delimiter, too_long);
    if (!split) throw *too_long;
    rows = std::move(*split);
  }
  layout.decimal_comma = layout.delimiter == Delimiter::semicolon || options.decimal_comma;
  layout.missing = missing;
  layout.declared_missing = std::move(declared);
  drop_trailing_empty_column(rows, layout.columns);

  // What stands before the table (a title, a block of metadata, an empty
  // padded row, the column-format line of an RDB file) is passed over when
  // none of it looks like a row of data; else a first row of another width
  // is a title line. Then a header row, when its fields are names where the
  // rows below hold numbers or years.
  std::size_t first = 0;
  const Preamble preamble = find_preamble(rows, layout.columns, missing);
  if (preamble.found) {
    first = preamble.first;
    if (first > 0) {
      layout.title_line = rows[0].line;
      // A spreadsheet pads a title with delimiters: "Title;;".
      std::string_view title = trimmed(rows[0].text);
      while (!title.empty() &&
             (title.back() == delimiter_char(layout.delimiter) || is_blank(title.back()))) {
        title.remove_suffix(1);
      }
      layout.title = bounded_title(title);
      layout.passed_lines = static_cast<std::int64_t>(first);
    }
    if (preamble.format_row < rows.size()) {
      layout.format_line = rows[preamble.format_row].line;
      rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(preamble.format_row));
    }
  } else if (rows.size() > 1 && rows[0].fields.size() != layout.columns) {
    layout.title_line = rows[0].line;
    layout.title = bounded_title(trimmed(rows[0].text));
    first = 1;
  }
  // The program's own format: the line above the labels is its title.
  if (own_labels && rows.size() > 1 && first == 0 && !looks_like_data(rows[0], missing)) {
    layout.title_line = rows[0].line;
    layout.title = bounded_title(trimmed(rows[0].text));
    first = 1;
  }
  layout.body_line = first < rows.size() ? rows[first].line : 0;
  std::vector<ColumnKinds> kinds(layout.columns);
  // Each column's kinds apart, a block of columns at a time on the threads
  // free (a wide table's columns are most of the reading's work).
  const auto count_kinds = [&](std::size_t begin) {
    std::fill(kinds.begin(), kinds.end(), ColumnKinds{});
    for_each_column_block(layout.columns, [&](std::size_t from, std::size_t to) {
      for (std::size_t r = begin; r < rows.size(); ++r) {
        if (rows[r].fields.size() != layout.columns) continue;
        for (std::size_t c = from; c < to; ++c) {
          const std::string& text = rows[r].fields[c].text;
          ColumnKinds& k = kinds[c];
          ++k.fields;
          if (looks_like_year(text, options.annual.has_value())) ++k.year_fields;
          if (is_missing(text, missing) || is_agency_no_value_word(text)) {
            ++k.missing;
          } else if (parse_double(text, layout.decimal_comma)) {
            ++k.numbers;
          } else if (parse_double(text, true)) {
            ++k.comma_numbers;
          } else if (ungrouped(text, '.') || ungrouped(text, ',')) {
            ++k.grouped;
          } else if (!is_year_text(text, options.annual.has_value())) {
            ++k.other;
          }
        }
      }
    });
  };
  bool header = false;
  if (!own_labels && first < rows.size() && rows[first].fields.size() == layout.columns &&
      rows.size() > first + 1) {
    std::vector<bool> is_name(layout.columns);
    for (std::size_t c = 0; c < layout.columns; ++c) {
      const std::string& text = rows[first].fields[c].text;
      is_name[c] =
          !parse_double(text, true) && !is_year_text(text, true) && !is_missing(text, missing);
    }
    const bool quoted = std::all_of(rows[first].fields.begin(), rows[first].fields.end(),
                                    [](const SampleField& f) { return f.quoted; });
    // The rows below are looked at only for a row that may be a header.
    const bool maybe = quoted || std::find(is_name.begin(), is_name.end(), true) != is_name.end();
    if (maybe) count_kinds(first + 1);
    for (std::size_t c = 0; c < layout.columns && !header && maybe; ++c) {
      const ColumnKinds& k = kinds[c];
      if (is_name[c] && k.fields > 0 && k.other == 0 && (k.numbers > 0 || k.year_fields > 0)) {
        header = true;
      }
    }
    if (!header) header = names_numbered_months(rows[first]);
    // A header row quoted throughout, as spreadsheets write it.
    if (!header && quoted) {
      header =
          names_year_column(rows[first].fields[0].text) ||
          std::none_of(rows[first].fields.begin(), rows[first].fields.end(),
                       [](const SampleField& f) { return parse_double(f.text, true).has_value(); });
    }
  }
  std::vector<std::string> header_fields;
  if (header) {
    layout.header_line = rows[first].line;
    for (const SampleField& field : rows[first].fields) header_fields.push_back(field.text);
    for (const SampleField& field : rows[first].fields) {
      layout.names.push_back(std::string(trimmed(field.text)));
    }
    for (std::size_t c = 0; c < layout.names.size(); ++c) {
      if (layout.names[c].empty()) layout.names[c] = std::to_string(c + 1);
    }
    ++first;
  } else {
    // Two columns without a header read as the program's own format (below)
    // whatever they hold: one column at most beside the year's holds values.
    if (!forced && layout.delimiter != Delimiter::semicolon && layout.columns <= 2) return {};
    for (std::size_t c = 0; c < layout.columns; ++c) layout.names.push_back(std::to_string(c + 1));
    count_kinds(first);
  }
  const std::int64_t data_line = first < rows.size() ? rows[first].line : rows.back().line;
  const std::string data_text = first < rows.size() ? rows[first].text : rows.back().text;

  // The year column: chosen, else the first whose header names a year or a
  // date, else the first whose values are years or dates.
  std::optional<std::size_t> year;
  if (!options.year_column.empty()) {
    year = resolve_column(options.year_column, layout, "--year-column", data_line, data_text);
  } else if (header) {
    for (std::size_t c = 0; c < layout.columns && !year; ++c) {
      if (names_year_column(layout.names[c])) year = c;
    }
  }
  if (!year) {
    for (std::size_t c = 0; c < layout.columns && !year; ++c) {
      if (kinds[c].years()) year = c;
    }
  }

  // The table against the program's own format: a title, then a year and
  // one value per record, reads as that format unless a header names the
  // year column, the delimiter is ';', or more than one column holds values.
  std::size_t numeric = 0;
  for (std::size_t c = 0; c < layout.columns; ++c) {
    if ((!year || c != *year) && kinds[c].numeric()) ++numeric;
  }
  const bool header_names_year = header && year && names_year_column(layout.names[*year]);
  if (!forced && layout.delimiter != Delimiter::semicolon &&
      (!year || (!header_names_year && numeric < 2))) {
    return {};
  }
  if (!year) refuse_no_year_column(rows, first, layout.columns, layout.missing);
  layout.year_column = *year;
  if (first >= rows.size()) {
    throw TableError(
        data_line, data_text,
        Phrase("no data rows below the header", "sem linhas de dados abaixo do cabecalho"));
  }
  if (header && options.year_column.empty()) find_day_columns(layout);
  layout.date_order = layout.day_columns.empty() || options.date_order != DateOrder::undecided
                          ? decide_date_order(rows, first, layout.year_column, options)
                          : DateOrder::day_first;
  // What the year column holds: years and labels, or dates of one kind;
  // dates one a year (annual peaks) are annual already, and dates all on
  // the first of their months, one a month, are monthly records.
  bool days = false, months = false, partial = false, first_days = true;
  bool one_a_year = true, one_a_month = true;
  std::vector<std::pair<int, int>> labels;  // (year label, month) of each dated row
  std::pair<int, int> last_month{0, 0};
  for (std::size_t r = first; r < rows.size(); ++r) {
    if (layout.year_column >= rows[r].fields.size()) continue;
    const auto field = parse_year_field(rows[r].fields[layout.year_column].text, layout.date_order,
                                        options.annual.has_value());
    if (!field) continue;
    days = days || field->kind == YearField::Kind::day;
    months = months || field->kind == YearField::Kind::month;
    partial = partial || field->partial;
    if (field->kind == YearField::Kind::day && field->day != 1) first_days = false;
    const int label = year_of(field->year, std::max(field->month, 1), options.year_start);
    if (!labels.empty() && labels.back().first == label) one_a_year = false;
    if (!labels.empty() && last_month == std::pair{field->year, field->month}) one_a_month = false;
    last_month = {field->year, field->month};
    labels.emplace_back(label, field->month);
  }
  layout.one_a_year = (days || months || partial) && labels.size() >= 2 && one_a_year;
  if (layout.one_a_year) {
    layout.dated = true;
  } else if (days && months) {
    throw TableError(
        data_line, data_text,
        Phrase("the year column holds both days and months; one table holds one of them",
               "a coluna do ano tem dias e meses; uma tabela tem so um deles"));
  }
  if (!layout.one_a_year) {
    layout.dated = days || months;
    layout.monthly_on_day = days && !months && first_days && one_a_month && labels.size() >= 2;
    layout.resolution = months || layout.monthly_on_day ? Resolution::monthly : Resolution::daily;
  }
  if (!layout.day_columns.empty()) {
    // Brazil writes the day first; a row a month, so no dates one a year.
    layout.one_a_year = false;
    layout.monthly_on_day = false;
    layout.dated = true;
    layout.resolution = Resolution::daily;
    if (!options.annual) {
      throw TableError(data_line, data_text,
                       Phrase("a row a month with its days in the columns ",
                              "uma linha por mes com os dias nas colunas ") +
                           bounded_name(layout.names[layout.day_columns.front()]) + ".." +
                           bounded_name(layout.names[layout.day_columns.back()]) +
                           Phrase(": daily records (use --annual mean|max|min|sum)",
                                  ": registos diarios (use --annual mean|max|min|sum)"));
    }
    if (options.by.empty()) {
      for (std::size_t c = 0; c < layout.columns; ++c) {
        if (normalized_name(layout.names[c]) == "estacaocodigo") layout.by_column = c;
      }
    }
  }
  if (options.year_start != 1 && !options.annual && !layout.one_a_year) {
    throw TableError(data_line, data_text,
                     Phrase("--year-start goes with --annual mean|max|min|sum, or with dates one "
                            "a year",
                            "--year-start vai com --annual mean|max|min|sum, ou com datas uma por "
                            "ano"));
  }
  if (options.annual && !layout.dated && header) {
    layout.month_columns = month_columns_of(layout);
    if (!layout.month_columns.empty()) layout.resolution = Resolution::monthly;
  }
  if (options.annual && !layout.dated && layout.month_columns.empty()) {
    throw TableError(data_line, data_text,
                     Phrase("--annual needs dates in the year column (",
                            "--annual precisa de datas na coluna do ano (") +
                         bounded_name(layout.names[layout.year_column]) +
                         Phrase(" holds years)", " tem anos)"));
  }

  if (!options.by.empty()) {
    layout.by_column = resolve_column(options.by, layout, "--by", data_line, data_text);
    if (*layout.by_column == layout.year_column) {
      throw TableError(data_line, data_text,
                       Phrase("--by names the year column", "--by indica a coluna do ano"));
    }
  }
  if (!options.value_columns.empty()) {
    for (const std::string& chosen : options.value_columns) {
      const std::size_t c = resolve_column(chosen, layout, "--value-column", data_line, data_text);
      if (c == layout.year_column || c == layout.by_column) {
        throw TableError(data_line, data_text,
                         "--value-column " + chosen +
                             Phrase(" names the year or the --by column",
                                    " indica a coluna do ano ou a de --by"));
      }
      if (std::find(layout.value_columns.begin(), layout.value_columns.end(), c) ==
          layout.value_columns.end()) {
        layout.value_columns.push_back(c);
      }
    }
  } else {
    for (std::size_t c = 0; c < layout.columns; ++c) {
      if (c == layout.year_column || c == layout.by_column) continue;
      const ColumnKinds& k = kinds[c];
      // Codes, flags, identifiers and row numbers are no series, whatever
      // they hold.
      if (header &&
          (names_code_column(layout.names[c]) || names_identifier_column(layout.names[c]) ||
           names_year_column(layout.names[c]) ||
           (names_row_number_column(header_fields[c]) &&
            counts_rows(rows, first, c, layout.columns)))) {
        if (k.numeric() || k.missing == k.fields) layout.passed_over.push_back(c);
        continue;
      }
      // A column of numbers and missing values, or of missing values alone
      // under a header, gives a series; so does one of numbers written with
      // a decimal comma or thousands separators (its reading decided below).
      if (k.numeric() || (header && k.fields > 0 && k.missing == k.fields) ||
          (k.other == 0 && k.comma_numbers + k.grouped > 0)) {
        layout.value_columns.push_back(c);
      }
    }
  }
  if (!layout.day_columns.empty()) layout.value_columns = {layout.day_columns.front()};
  if (!layout.month_columns.empty()) {
    // One series of the twelve month columns; the others are none.
    std::vector<std::size_t> others;
    for (const std::size_t c : layout.value_columns) {
      if (std::find(layout.month_columns.begin(), layout.month_columns.end(), c) ==
          layout.month_columns.end()) {
        others.push_back(c);
      }
    }
    layout.passed_over.insert(layout.passed_over.end(), others.begin(), others.end());
    layout.value_columns = {layout.month_columns.front()};
  }
  // Each value column's reading apart, as the kinds above; the first
  // column refused (in the columns' order) is the one reported.
  std::vector<Thousands> thousands(layout.value_columns.size());
  std::vector<char> comma(layout.value_columns.size(), 0);
  for_each_column_block(layout.value_columns.size(), [&](std::size_t from, std::size_t to) {
    for (std::size_t v = from; v < to; ++v) {
      const std::size_t c = layout.value_columns[v];
      thousands[v] = decide_thousands(rows, first, c, layout, options);
      comma[v] = (layout.decimal_comma || thousands[v].separator == '.') &&
                 holds_decimal_comma(rows, first, c);
    }
  });
  for (std::size_t v = 0; v < layout.value_columns.size(); ++v) {
    layout.thousands.push_back(thousands[v].separator);
    layout.thousands_open.push_back(thousands[v].open);
    layout.comma_seen = layout.comma_seen || comma[v] != 0;
  }
  if (layout.value_columns.empty()) {
    throw TableError(data_line, data_text,
                     Phrase("no column holds values beside the year column ",
                            "nenhuma coluna tem valores alem da coluna do ano ") +
                         bounded_name(layout.names[layout.year_column]) +
                         Phrase(" (use --value-column NAME|N)", " (use --value-column NOME|N)"));
  }
  return layout;
}

Phrase describe_layout(const Layout& layout, const TableOptions& options) {
  static constexpr std::array<std::string_view, 4> kPortugueseDelimiters = {
      ";", "de virgulas", "de tabulacoes", "de espacos"};
  // English says what the delimiter is in words ("table ;" reads as a typo).
  static constexpr std::array<std::string_view, 4> kEnglishDelimiters = {
      "semicolon-delimited", "comma-delimited", "tab-delimited", "blank-delimited"};
  const auto delimiter = static_cast<std::size_t>(layout.delimiter);
  Phrase text(std::string(kEnglishDelimiters[delimiter]) + " table",
              "tabela " + std::string(kPortugueseDelimiters[delimiter]));
  if (layout.comma_seen) text += Phrase(", decimal comma", " com virgula decimal");
  if (layout.passed_lines > 0) {
    const std::string more = std::to_string(layout.passed_lines - 1);
    text += layout.passed_lines == 1
                ? Phrase(", title passed over", ", titulo posto de parte")
                : Phrase(", title and " + more + " line" + (more == "1" ? "" : "s") +
                             " of metadata passed over",
                         ", titulo e " + more + " linha" + (more == "1" ? "" : "s") +
                             " de metadados postos de parte");
  }
  if (layout.format_line != 0) {
    text += Phrase(", column-format line passed over", ", linha de formatos posta de parte");
  }
  if (layout.one_a_year) {
    text += Phrase(", dates one a year (annual already)", ", datas uma por ano (ja anuais)");
  } else if (layout.monthly_on_day) {
    text += Phrase(", monthly records dated on the 1st", ", registos mensais datados no dia 1");
  }
  if (!layout.declared_missing.empty()) {
    text += Phrase(", missing " + layout.declared_missing + " (declared in the header)",
                   ", em falta " + layout.declared_missing + " (declarado no cabecalho)");
  }
  text += Phrase(", year column: ", ", coluna do ano: ") +
          bounded_name(layout.names[layout.year_column]);
  const std::string values = std::to_string(layout.value_columns.size());
  if (!layout.day_columns.empty()) {
    text += Phrase(", a row a month, its days in ", ", uma linha por mes, os dias em ") +
            bounded_name(layout.names[layout.day_columns.front()]) + ".." +
            bounded_name(layout.names[layout.day_columns.back()]) +
            Phrase(" (NivelConsistencia 2 over 1)", " (NivelConsistencia 2 sobre 1)");
  } else if (!layout.month_columns.empty()) {
    text += Phrase(", 12 month columns (", ", 12 colunas de meses (") +
            bounded_name(layout.names[layout.month_columns.front()]) + ".." +
            bounded_name(layout.names[layout.month_columns.back()]) + ")";
  } else {
    text += layout.value_columns.size() == 1
                ? Phrase(", 1 value column", ", 1 coluna de valores")
                : Phrase(", " + values + " value columns", ", " + values + " colunas de valores");
    if (layout.value_columns.size() < 4)
      text += " (" + column_list(layout, layout.value_columns) + ")";
  }
  if (!layout.passed_over.empty()) {
    const std::size_t shown = std::min<std::size_t>(layout.passed_over.size(), 4);
    text += Phrase(", no series: ", ", sem serie: ") +
            column_list(layout, {layout.passed_over.begin(),
                                 layout.passed_over.begin() + static_cast<std::ptrdiff_t>(shown)});
    if (shown < layout.passed_over.size()) {
      const std::string more = std::to_string(layout.passed_over.size() - shown);
      text += Phrase(" and " + more + " more", " e mais " + more);
    }
  }
  if (layout.by_column) {
    text += Phrase(", stations in the column ", ", estacoes na coluna ") +
            bounded_name(layout.names[*layout.by_column]);
  }
  if (options.annual && !layout.one_a_year) {
    static constexpr std::array<std::string_view, 4> kEnglish = {"mean", "maximum", "minimum",
                                                                 "total"};
    static constexpr std::array<std::string_view, 4> kPortuguese = {"media", "maximo", "minimo",
                                                                    "total"};
    const auto statistic = static_cast<std::size_t>(*options.annual);
    const bool daily = layout.resolution == Resolution::daily;
    text += Phrase(
        ", annual " + std::string(kEnglish[statistic]) + " of " + (daily ? "days" : "months"),
        ", " + std::string(kPortuguese[statistic]) + " anual de " + (daily ? "dias" : "meses"));
    if (options.year_start != 1) {
      const std::string month = std::to_string(options.year_start);
      text += Phrase(" (water year from month " + month + ")",
                     " (ano hidrologico desde o mes " + month + ")");
    }
  }
  return text;
}

namespace {

// A row's date or year, compared in file order.
struct RowKey {
  int year = 0, month = 0, day = 0;
  bool operator==(const RowKey&) const = default;
  bool operator<(const RowKey& other) const {
    return std::tie(year, month, day) < std::tie(other.year, other.month, other.day);
  }
};

std::string key_text(const RowKey& key, bool dated, Resolution resolution) {
  if (!dated) return std::to_string(key.year);
  char text[32];
  if (resolution == Resolution::monthly) {
    std::snprintf(text, sizeof text, "%04d-%02d", key.year, key.month);
  } else {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", key.year, key.month, key.day);
  }
  return text;
}

// The rows of a value column that hold a common marker of a missing value.
struct MarkersSeen {
  int count = 0;
  std::int64_t line = 0;  // the first
  std::string text;       // the first's line
  std::string token;      // the marker as --missing takes it
  std::vector<std::string> places;
};

constexpr std::size_t kListedMarkers = 5;

// The shortest text that reads back to the value, with a decimal point.
std::string shortest(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// A month of days of the ANA layout, as its row gave it.
struct MonthOfDays {
  int level = 0;  // NivelConsistencia
  std::int64_t line = 0;
  std::string text;
  std::array<double, 31> values{};
  std::array<bool, 31> present{};
};

// One station of the table: its rows' last date, and its series.
struct Station {
  std::string key;
  bool any = false;
  RowKey last;
  std::int64_t last_line = 0;
  std::vector<TableSeries> series;                    // one per value column
  std::vector<MarkersSeen> markers;                   // one per value column
  std::map<std::pair<int, int>, MonthOfDays> months;  // the ANA layout's (year, month)
  std::vector<AnnualAggregator> aggregators;          // one per value column, with --annual
};

class TableReader {
 public:
  TableReader(const Layout& layout, const TableOptions& options)
      : layout_(layout), options_(options), aggregate_(options.annual && !layout.one_a_year) {
    for (const std::string& token : options.not_missing) {
      if (const auto value = parse_double(token, false)) kept_.push_back(*value);
    }
  }

  TableContents read(LineSource& lines) {
    std::string_view line;
    std::int64_t number = 0;
    while (lines.next(line)) {
      ++number;
      if (number == 1) line = without_mark(line);
      if (number < layout_.body_line || number == layout_.title_line ||
          number == layout_.header_line || number == layout_.format_line) {
        continue;
      }
      if (is_skipped(line)) continue;
      const std::int64_t row_line = number;
      RowSplitter::Result result = splitter_.start(line);
      // A quoted field holds a line end: the next lines belong to the row.
      while (result == RowSplitter::Result::open) {
        stop_point();
        if (!lines.next(line)) {
          const std::string opened = std::to_string(row_line);
          throw TableError(
              row_line, std::string(splitter_.row()),
              Phrase(
                  "a quote opened on line " + opened + " is not closed before the end of the file",
                  "uma aspa aberta na linha " + opened + " nao fecha antes do fim do ficheiro"));
        }
        ++number;
        result = splitter_.resume(line);
      }
      if (result == RowSplitter::Result::field_too_long) {
        throw field_too_long(row_line, splitter_.row(), number != row_line);
      }
      read_row(row_line, splitter_.row());
    }
    return finish();
  }

 private:
  [[noreturn]] void refuse(std::int64_t line, std::string_view text, const Phrase& what) {
    throw TableError(line, std::string(text), what);
  }

  void read_row(std::int64_t line, std::string_view text) {
    const std::vector<Field>& fields = splitter_.fields();
    const std::size_t width = fields.size();
    // Fields beyond the header's are allowed only when empty (a trailing
    // delimiter).
    for (std::size_t c = layout_.columns; c < width; ++c) {
      if (!trimmed(fields[c].text).empty()) {
        refuse(line, text, width_mismatch(width, text));
      }
    }
    const std::string_view year_text =
        layout_.year_column < width ? trimmed(fields[layout_.year_column].text) : "";
    if (is_footer_word(year_text)) {
      if (footer_line_ == 0) {
        footer_line_ = line;
        footer_text_ = text;
        footer_word_ = year_text;
      }
      const std::string number = std::to_string(line);
      warnings_.push_back(Phrase("line " + number + ": footer row passed over: ",
                                 "linha " + number + ": linha de rodape posta de parte: ") +
                          quoted_excerpt(text));
      return;
    }
    if (footer_line_ != 0) {
      refuse(
          footer_line_, footer_text_,
          Phrase("a footer row (", "uma linha de rodape (") + footer_word_ +
              Phrase(") before more data rows: only the end of a table may hold footer rows",
                     ") antes de mais linhas de dados: so o fim de uma tabela pode ter linhas de "
                     "rodape"));
    }
    if (width < layout_.columns) {
      refuse(line, text, width_mismatch(width, text));
    }
    const auto year = parse_year_field(year_text, layout_.date_order, options_.annual.has_value());
    if (!year) refuse_year(line, text, year_text);
    const bool is_date =
        year->kind == YearField::Kind::day || year->kind == YearField::Kind::month || year->partial;
    const bool as_month = year->kind == YearField::Kind::month ||
                          (layout_.monthly_on_day && year->kind == YearField::Kind::day);
    if (layout_.monthly_on_day && year->kind == YearField::Kind::day && year->day != 1) {
      refuse(line, text,
             quoted_excerpt(year_text) + Phrase(" in the year column ", " na coluna do ano ") +
                 bounded_name(layout_.names[layout_.year_column]) +
                 Phrase(", whose other rows are monthly records dated on the 1st",
                        ", cujas outras linhas sao registos mensais datados no dia 1"));
    }
    if (layout_.one_a_year
            ? !is_date
            : is_date != layout_.dated ||
                  (layout_.dated && as_month != (layout_.resolution == Resolution::monthly))) {
      const Phrase held = !layout_.dated                            ? Phrase("years", "anos")
                          : layout_.resolution == Resolution::daily ? Phrase("days", "dias")
                                                                    : Phrase("months", "meses");
      refuse(line, text,
             quoted_excerpt(year_text) + Phrase(" in the year column ", " na coluna do ano ") +
                 bounded_name(layout_.names[layout_.year_column]) +
                 Phrase(", whose other rows hold ", ", cujas outras linhas tem ") + held);
    }
    if (!layout_.day_columns.empty()) {
      read_month_of_days(station_of(line, text), *year, line, text);
      return;
    }
    Station& station = station_of(line, text);
    const RowKey key = aggregate_           ? RowKey{year->year, year->month, year->day}
                       : layout_.one_a_year ? RowKey{label_of(*year, line, text), 0, 0}
                                            : RowKey{year->year, 0, 0};
    if (station.any && !(station.last < key)) {
      const std::string shown = key_text(key, aggregate_, layout_.resolution);
      Phrase what;
      if (station.last == key) {
        const std::string before = std::to_string(station.last_line);
        what = (aggregate_ ? Phrase("duplicate date ", "data repetida ")
                           : Phrase("repeated year ", "ano repetido ")) +
               shown +
               Phrase(" (also on line " + before + ")", " (tambem na linha " + before + ")");
      } else {
        const std::string after = key_text(station.last, aggregate_, layout_.resolution);
        what = (aggregate_ ? Phrase("dates not increasing (", "datas nao crescentes (")
                           : Phrase("years not increasing (", "anos nao crescentes (")) +
               shown + Phrase(" after ", " depois de ") + after + ")";
      }
      if (layout_.dated && !aggregate_) {
        what += Phrase(
            "; the year column holds dates: use --annual mean|max|min|sum for daily or "
            "monthly records, or --year-start MONTH for dates one a water year",
            "; a coluna do ano tem datas: use --annual mean|max|min|sum para registos "
            "diarios ou mensais, ou --year-start MES para datas uma por ano "
            "hidrologico");
      } else if (!layout_.by_column && !aggregate_) {
        what += Phrase("; a table of several stations one under another needs --by NAME|N",
                       "; uma tabela de varias estacoes umas por baixo das outras precisa de --by "
                       "NOME|N");
      }
      refuse(line, text, what);
    }
    station.any = true;
    station.last = key;
    station.last_line = line;
    if (!layout_.month_columns.empty()) {
      read_months(station, *year, key, line, text);
      return;
    }
    for (std::size_t v = 0; v < layout_.value_columns.size(); ++v) {
      const std::size_t c = layout_.value_columns[v];
      const std::string_view field = trimmed(fields[c].text);
      const bool missing = is_missing(field, layout_.missing);
      if (aggregate_) {
        double value = 0.0;
        if (!missing) {
          const auto [number, comma] = number_text(v, c, field, line, text);
          const auto parsed = parse_double(number, comma);
          if (!parsed) refuse_value(line, text, c, field);
          if (!(std::fabs(*parsed) <= kFloatMax)) refuse_range(line, text, c, field);
          value = *parsed;
          if (is_common_marker(value)) note_marker(station.markers[v], value, line, text, key);
        }
        station.aggregators[v].add(year->year, year->month, year->day, value, !missing, line);
        continue;
      }
      if (missing) continue;
      const auto [number, comma] = number_text(v, c, field, line, text);
      const auto value = parse_float(number, comma);
      if (!value) {
        if (!parse_double(number, comma)) refuse_value(line, text, c, field);
        refuse_range(line, text, c, field);
      }
      if (is_common_marker(*value)) note_marker(station.markers[v], *value, line, text, key);
      TableSeries& series = station.series[v];
      series.years.push_back(static_cast<float>(key.year));
      series.values.push_back(*value);
      series.lines.push_back(line);
    }
  }

  // The field of value column v as its column reads it: the text to parse
  // and whether its decimal mark may be a comma. A field that reads
  // otherwise with the thousands separator the first lines left open is
  // refused.
  std::pair<std::string_view, bool> number_text(std::size_t v, std::size_t c,
                                                std::string_view field, std::int64_t line,
                                                std::string_view text) {
    const char separator = layout_.thousands[v];
    if (separator != '\0') {
      auto plain = ungrouped(field, separator);
      if (!plain) refuse_value(line, text, c, field);
      plain_ = std::move(*plain);
      return {plain_, false};
    }
    const char open = layout_.thousands_open[v];
    if (open != '\0' && field.find(open) != std::string_view::npos) {
      if (const auto grouped = ungrouped(field, open)) {
        const auto as_is = parse_double(field, layout_.decimal_comma);
        const auto as_grouped = parse_double(*grouped, false);
        if (as_is && as_grouped && *as_is != *as_grouped) {
          const std::string option(1, open);
          refuse(line, text,
                 quoted_excerpt(field) + Phrase(" in the value column ", " na coluna de valores ") +
                     bounded_name(layout_.names[c]) +
                     Phrase(" reads " + shown(*as_is) + ", or " + shown(*as_grouped) + " with ",
                            " le-se " + shown(*as_is) + ", ou " + shown(*as_grouped) + " com ") +
                     thousands_name(open) +
                     Phrase(", and the column does not decide it (use --thousands none or "
                            "--thousands " +
                                option + ")",
                            ", e a coluna nao o decide (use --thousands none ou --thousands " +
                                option + ")"));
        }
      }
    }
    return {field, layout_.decimal_comma};
  }

  // A row of the ANA layout: a month's days, kept until the end (rows come
  // in any order; a consisted month is taken over a raw one).
  void read_month_of_days(Station& station, const YearField& date, std::int64_t line,
                          std::string_view text) {
    const std::vector<Field>& fields = splitter_.fields();
    const std::string_view level_text = trimmed(fields[layout_.level_column].text);
    const int level = level_text == "1" ? 1 : level_text == "2" ? 2 : 0;
    if (level == 0 || date.kind != YearField::Kind::day || date.day != 1) {
      refuse(line, text,
             level == 0 ? quoted_excerpt(level_text) +
                              Phrase(" in NivelConsistencia is neither 1 (raw) nor 2 (consisted)",
                                     " em NivelConsistencia nao e 1 (bruto) nem 2 (consistido)")
                        : Phrase("the date of a month of days is not its 1st",
                                 "a data de um mes de dias nao e o dia 1"));
    }
    MonthOfDays month;
    month.level = level;
    month.line = line;
    month.text = std::string(text);
    for (std::size_t d = 0; d < 31; ++d) {
      const std::size_t c = layout_.day_columns[d];
      const std::string_view field = trimmed(fields[c].text);
      if (is_missing(field, layout_.missing)) continue;
      if (static_cast<int>(d) + 1 > days_in_month(date.year, date.month)) {
        refuse(line, text,
               quoted_excerpt(field) + Phrase(" in the column ", " na coluna ") +
                   bounded_name(layout_.names[c]) +
                   Phrase(", a day the month does not have", ", um dia que o mes nao tem"));
      }
      const auto [number, comma] = number_text(0, c, field, line, text);
      const auto value = parse_double(number, comma);
      if (!value) refuse_value(line, text, c, field);
      if (!(std::fabs(*value) <= kFloatMax)) refuse_range(line, text, c, field);
      month.values[d] = *value;
      month.present[d] = true;
    }
    const auto at = station.months.find({date.year, date.month});
    if (at == station.months.end()) {
      station.months.emplace(std::pair{date.year, date.month}, std::move(month));
    } else if (at->second.level == level) {
      const std::string before = std::to_string(at->second.line);
      refuse(line, text,
             Phrase("the same month at the same NivelConsistencia (also on line " + before + ")",
                    "o mesmo mes com o mesmo NivelConsistencia (tambem na linha " + before + ")"));
    } else if (level > at->second.level) {
      at->second = std::move(month);
    }
  }

  // The months of days of the ANA layout, in order, as daily records; the
  // months taken from raw data are named.
  void finish_months_of_days(Station& station) {
    std::vector<std::string> raw;
    for (const auto& [key, month] : station.months) {
      const auto [year, number] = key;
      if (month.level == 1)
        raw.push_back(key_text(RowKey{year, number, 1}, true, Resolution::monthly));
      for (int d = 1; d <= days_in_month(year, number); ++d) {
        const std::size_t i = static_cast<std::size_t>(d - 1);
        const RowKey day{year, number, d};
        if (month.present[i] && is_common_marker(month.values[i])) {
          note_marker(station.markers[0], month.values[i], month.line, month.text, day);
        }
        station.aggregators[0].add(year, number, d, month.values[i], month.present[i], month.line);
      }
    }
    if (!raw.empty()) {
      std::string listed;
      for (std::size_t i = 0; i < raw.size() && i < 12; ++i) listed += (i > 0 ? ", " : "") + raw[i];
      if (raw.size() > 12) listed += ", ...";
      const std::string count = std::to_string(raw.size());
      station.series[0].warnings.push_back(
          Phrase("months from raw data (NivelConsistencia 1, no consisted month beside them): ",
                 "meses de dados brutos (NivelConsistencia 1, sem mes consistido ao lado): ") +
          listed + Phrase(" (" + count + " in all)", " (" + count + " ao todo)"));
    }
  }

  // The twelve months of a wide table's row, in order, as monthly records.
  void read_months(Station& station, const YearField& year, const RowKey& key, std::int64_t line,
                   std::string_view text) {
    const std::vector<Field>& fields = splitter_.fields();
    for (std::size_t m = 0; m < 12; ++m) {
      const std::size_t c = layout_.month_columns[m];
      const std::string_view field = c < fields.size() ? trimmed(fields[c].text) : "";
      const bool missing = is_missing(field, layout_.missing);
      double value = 0.0;
      if (!missing) {
        const auto [number, comma] = number_text(0, c, field, line, text);
        const auto parsed = parse_double(number, comma);
        if (!parsed) refuse_value(line, text, c, field);
        if (!(std::fabs(*parsed) <= kFloatMax)) refuse_range(line, text, c, field);
        value = *parsed;
        if (is_common_marker(value)) note_marker(station.markers[0], value, line, text, key);
      }
      station.aggregators[0].add(year.year, static_cast<int>(m + 1), 1, value, !missing, line);
    }
  }

  // The year that labels a record of dates one a year: the year of its
  // date, or the water year it falls in with --year-start (which a date
  // without its month does not tell).
  int label_of(const YearField& year, std::int64_t line, std::string_view text) {
    if (options_.year_start == 1) return year.year;
    if (year.month == 0) {
      const std::string month = std::to_string(options_.year_start);
      refuse(
          line, text,
          Phrase("the date " + std::to_string(year.year) +
                     "-00-00 has no month, so no water year from month " + month +
                     " (without --year-start it labels the year " + std::to_string(year.year) + ")",
                 "a data " + std::to_string(year.year) +
                     "-00-00 nao tem mes, logo nao tem ano hidrologico desde o mes " + month +
                     " (sem --year-start indica o ano " + std::to_string(year.year) + ")"));
    }
    return year_of(year.year, year.month, options_.year_start);
  }

  // A value equal to a common marker of a missing value, kept only where
  // --not-missing names it.
  void note_marker(MarkersSeen& seen, double value, std::int64_t line, std::string_view text,
                   const RowKey& key) {
    if (std::find(kept_.begin(), kept_.end(), value) != kept_.end()) return;
    if (seen.count == 0) {
      seen.line = line;
      seen.text = std::string(text);
      seen.token = shortest(value);
    }
    ++seen.count;
    if (seen.places.size() < kListedMarkers) {
      seen.places.push_back(std::to_string(line) + " (" +
                            key_text(key, aggregate_, layout_.resolution) + ")");
    }
  }

  // The refusal of a series that holds markers.
  TableError marker_refusal(const MarkersSeen& seen, const std::string& column) const {
    std::string places;
    for (std::size_t i = 0; i < seen.places.size(); ++i) {
      places += (i > 0 ? ", " : "") + seen.places[i];
    }
    if (static_cast<std::size_t>(seen.count) > seen.places.size()) places += ", ...";
    const std::string count = std::to_string(seen.count);
    const std::string& token = seen.token;
    const Phrase where =
        seen.count == 1
            ? Phrase(" on line ", " na linha ") + places
            : Phrase(" on " + count + " lines: ", " em " + count + " linhas: ") + places;
    return TableError(
        seen.line, seen.text,
        Phrase(token + " in the value column ", token + " na coluna de valores ") + column + where +
            Phrase(
                ": a common marker of a missing value, never analysed as data (use --missing " +
                    token + " to leave it out, or --not-missing " + token +
                    " where it is a true value)",
                ": uma marca comum de valor em falta, nunca analisada como dado (use --missing " +
                    token + " para a por de parte, ou --not-missing " + token +
                    " onde for um valor verdadeiro)"));
  }

  Phrase width_mismatch(std::size_t width, std::string_view text) const {
    return fields_where(width, layout_.columns) +
           mixed_delimiter(text, layout_.delimiter, layout_.columns);
  }

  [[noreturn]] void refuse_year(std::int64_t line, std::string_view text,
                                std::string_view year_text) {
    const std::string column = bounded_name(layout_.names[layout_.year_column]);
    Phrase what = quoted_excerpt(year_text) + Phrase(" in the year column ", " na coluna do ano ") +
                  column +
                  Phrase(" is no year, date or water-year label",
                         " nao e um ano, uma data ou um ano hidrologico");
    if (year_text.empty()) {
      what = Phrase("the year column ", "a coluna do ano ") + column +
             Phrase(" is empty", " esta vazia");
    } else if (parse_slash_date(year_text) && layout_.date_order == DateOrder::undecided) {
      what += Phrase(" (use --date-format DMY|MDY)", " (use --date-format DMY|MDY)");
    } else if (!options_.annual && year_text.size() == 7 && year_text[4] == '-') {
      what += Phrase(" (a month? use --annual mean|max|min|sum)",
                     " (um mes? use --annual mean|max|min|sum)");
    } else {
      what += Phrase(" (another column? use --year-column NAME|N)",
                     " (outra coluna? use --year-column NOME|N)");
    }
    refuse(line, text, what);
  }

  [[noreturn]] void refuse_value(std::int64_t line, std::string_view text, std::size_t column,
                                 std::string_view field) {
    Phrase what =
        quoted_excerpt(field) + Phrase(" in the value column ", " na coluna de valores ") +
        bounded_name(layout_.names[column]) + Phrase(" is not a number", " nao e um numero");
    // Each option under which the field reads, offered only so.
    const bool comma = !layout_.decimal_comma && parse_double(field, true);
    std::string separators;
    for (const char separator : {'.', ','}) {
      if (separator != layout_.thousands[column_index(column)] && has_grouping(field, separator)) {
        separators += separator;
      }
    }
    if (comma || !separators.empty()) {
      Phrase hint(" (", " (");
      if (comma) {
        hint += Phrase("a decimal comma? use --decimal-comma",
                       "uma virgula decimal? use --decimal-comma");
      }
      for (const char separator : separators) {
        if (hint.en.size() > 2) hint += "; ";
        hint += Phrase("a thousands separator? use --thousands ",
                       "um separador de milhares? use --thousands ") +
                std::string(1, separator);
      }
      what += hint + ")";
    } else {
      // A token too long to be a marker is not offered as one.
      const std::string token = field.size() <= kExcerptBytes ? std::string(field) : "TOKEN";
      what += Phrase(" (a missing value? use --missing ", " (um valor em falta? use --missing ") +
              token + ")";
    }
    refuse(line, text, what);
  }

  // The value column's place among the value columns; 0 for a month or a
  // day column of a wide or ANA layout, which the first one stands for.
  std::size_t column_index(std::size_t column) const {
    const auto at = std::find(layout_.value_columns.begin(), layout_.value_columns.end(), column);
    return at == layout_.value_columns.end()
               ? 0
               : static_cast<std::size_t>(at - layout_.value_columns.begin());
  }

  [[noreturn]] void refuse_range(std::int64_t line, std::string_view text, std::size_t column,
                                 std::string_view field) {
    refuse(line, text,
           quoted_excerpt(field) + Phrase(" in the value column ", " na coluna de valores ") +
               bounded_name(layout_.names[column]) +
               Phrase(" is beyond the range of single precision",
                      " excede o alcance da precisao simples"));
  }

  Station& station_of(std::int64_t line, std::string_view text) {
    std::string_view key;
    if (layout_.by_column) {
      key = trimmed(splitter_.fields()[*layout_.by_column].text);
      if (key.empty()) {
        refuse(line, text,
               Phrase("the --by column ", "a coluna de --by ") +
                   bounded_name(layout_.names[*layout_.by_column]) +
                   Phrase(" is empty", " esta vazia"));
      }
    }
    // Rows of one station mostly follow each other, or the stations take
    // turns in the same order.
    if (last_station_ < stations_.size()) {
      if (stations_[last_station_].key == key) return stations_[last_station_];
      const std::size_t next = last_station_ + 1 < stations_.size() ? last_station_ + 1 : 0;
      if (stations_[next].key == key) {
        last_station_ = next;
        return stations_[next];
      }
    }
    const auto found = index_.find(key);
    if (found != index_.end()) {
      last_station_ = found->second;
      return stations_[found->second];
    }
    last_station_ = stations_.size();
    index_.emplace(std::string(key), stations_.size());
    Station& station = stations_.emplace_back();
    station.key = std::string(key);
    for (const std::size_t c : layout_.value_columns) {
      TableSeries series;
      if (!layout_.month_columns.empty()) {
        series.station = layout_.names[layout_.month_columns.front()] + ".." +
                         layout_.names[layout_.month_columns.back()];
      } else if (!layout_.by_column) {
        series.station = layout_.names[c];
      } else if (layout_.value_columns.size() == 1) {
        series.station = station.key;
      } else {
        series.station = station.key + ":" + layout_.names[c];
      }
      series.title =
          layout_.title.empty() ? series.station : series.station + " - " + layout_.title;
      station.series.push_back(std::move(series));
      station.markers.emplace_back();
      if (aggregate_) {
        const AnnualSettings settings{*options_.annual, options_.year_start, options_.min_coverage};
        station.aggregators.emplace_back(settings, layout_.resolution);
      }
    }
    return station;
  }

  TableContents finish() {
    if (stations_.empty()) {
      throw TableError(0, "", Phrase("no data rows", "sem linhas de dados"));
    }
    TableContents contents;
    contents.warnings = std::move(warnings_);
    for (Station& station : stations_) {
      if (!layout_.day_columns.empty()) finish_months_of_days(station);
      for (std::size_t v = 0; v < station.series.size(); ++v) {
        TableSeries& series = station.series[v];
        if (aggregate_) {
          AnnualAggregator& annual = station.aggregators[v];
          annual.finish();
          if (annual.too_large_year() != 0) {
            throw TableError(0, "",
                             Phrase("the annual value of ", "o valor anual de ") +
                                 year_label(annual.too_large_year(), options_.year_start) +
                                 Phrase(" in the value column ", " na coluna de valores ") +
                                 series.station +
                                 Phrase(" is beyond the range of single precision",
                                        " excede o alcance da precisao simples"));
          }
          series.years = annual.years();
          series.values = annual.values();
          series.lines = annual.lines();
          const Phrase warning =
              left_out_warning(annual.left_out(), options_.year_start, annual.resolution());
          if (!warning.empty()) series.warnings.push_back(warning);
        }
        if (station.markers[v].count > 0) {
          series.refusal = marker_refusal(station.markers[v], series.station);
        }
        contents.series.push_back(std::move(series));
      }
    }
    return contents;
  }

  const Layout& layout_;
  const TableOptions& options_;
  const bool aggregate_;  // records made annual (--annual, unless dated one a year)
  RowSplitter splitter_{layout_.delimiter};
  std::vector<Station> stations_;
  // Looked up by the field's text, without a copy of it.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const {
      return std::hash<std::string_view>{}(key);
    }
  };
  std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> index_;
  std::size_t last_station_ = 0;  // the station of the row before
  std::vector<double> kept_;      // --not-missing
  std::string plain_;             // a value's digits without its thousands separators
  std::vector<Phrase> warnings_;
  std::int64_t footer_line_ = 0;
  std::string footer_text_;
  std::string footer_word_;
};

}  // namespace

TableContents read_table(LineSource& lines, const Layout& layout, const TableOptions& options) {
  TableReader reader(layout, options);
  return reader.read(lines);
}

}  // namespace tables
