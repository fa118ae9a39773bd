// SPDX-License-Identifier: MIT
// Checks of what the free-form rules read from a series file, before any
// test runs.
#include "analysis/checks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

#include "analysis/exit_status.h"
#include "markup/markup_text.h"
#include "reading/fields.h"
#include "reading/reader.h"
#include "wording/shortest.h"

namespace {

constexpr std::size_t kListedGaps = 10;    // ranges of missing years named
constexpr std::size_t kListedMarkers = 5;  // marker values named
constexpr std::array<float, 4> kMissingMarkers = {-9999.0f, -999.0f, 9999.0f, 999.9f};

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The fields of a line split at blanks and commas, empty ones left out.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (is_blank(line[i]) || line[i] == ',')) ++i;
    const std::size_t begin = i;
    while (i < line.size() && !is_blank(line[i]) && line[i] != ',') ++i;
    if (i > begin) fields.push_back(line.substr(begin, i - begin));
  }
  return fields;
}

// A year and a value separated by blanks, the value with a comma between
// digits: "1961   836,5", which the free-form rules read as 836.
bool has_decimal_comma_value(std::string_view line) {
  line = trimmed(line);
  std::size_t i = 0;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
  const std::size_t year_begin = i;
  while (i < line.size() && (is_digit(line[i]) || line[i] == '.')) ++i;
  if (i == year_begin || i == line.size() || !is_blank(line[i])) return false;
  while (i < line.size() && is_blank(line[i])) ++i;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
  const std::size_t value_begin = i;
  while (i < line.size() && is_digit(line[i])) ++i;
  return i > value_begin && i + 1 < line.size() && line[i] == ',' && is_digit(line[i + 1]);
}

// One field, then a comma that ends the line: a spreadsheet's empty last
// cell, after which the free-form rules take the next line's first item as
// the value.
bool has_empty_last_field(std::string_view line) {
  line = trimmed(line);
  return !line.empty() && line.back() == ',' && fields_of(line).size() == 1;
}

Phrase at_line(std::int64_t line) {
  const std::string number = std::to_string(line);
  return {"line " + number + ": ", "linha " + number + ": "};
}

Phrase with_cause(Phrase message, std::string_view line) {
  const Phrase cause = likely_cause(line);
  if (!cause.empty()) message += Phrase("; likely cause: ", "; causa provavel: ") + cause;
  return message;
}

// Walks the lines of a file in increasing order, as the reader numbers
// them; a line beyond the end is empty.
class LineCursor {
 public:
  explicit LineCursor(InputSource& lines) : lines_(lines) {}
  std::string_view at(std::int64_t number) {
    while (number_ < number) {
      ++number_;
      if (!lines_.next_line(current_)) current_ = {};
    }
    return current_;
  }
  // The first line after line `number` that holds more than blanks, with
  // its number; number 0 when there is none.
  std::pair<std::int64_t, std::string_view> next_filled_after(std::int64_t number) {
    at(number);
    while (lines_.next_line(current_)) {
      ++number_;
      if (!trimmed(current_).empty()) return {number_, current_};
    }
    current_ = {};
    return {0, {}};
  }

 private:
  InputSource& lines_;
  std::string_view current_;
  std::int64_t number_ = 0;
};

// The free-form items a line holds: a field r*v (or r*) counts r times.
std::int64_t items_on(std::string_view line) {
  std::int64_t items = 0;
  for (const std::string_view field : fields_of(line)) {
    const std::size_t star = field.find('*');
    std::int64_t repeat = 1;
    if (star != std::string_view::npos && star > 0 && star <= 9) {
      repeat = 0;
      for (const char c : field.substr(0, star)) {
        if (!is_digit(c)) {
          repeat = 1;
          break;
        }
        repeat = repeat * 10 + (c - '0');
      }
    }
    items += repeat;
  }
  return items;
}

bool is_whole(float year) {
  return std::isfinite(year) && std::trunc(year) == year;
}

// A title line that the free-form rules would read as a record: its year
// and value, when it holds two numbers.
std::optional<std::array<float, 2>> title_as_record(std::string_view title) {
  // Only a title that starts like a number can be a record's year; the
  // common title of words is passed over without a read.
  // A byte-order mark before it is passed over.
  std::string_view text = trimmed(title);
  if (text.starts_with("\xEF\xBB\xBF")) text = trimmed(text.substr(3));
  title = text;
  if (text.empty() || !(is_digit(text[0]) || text[0] == '+' || text[0] == '-' || text[0] == '.')) {
    return {};
  }
  InputSource source = InputSource::from_bytes(title, 0, "");
  source.set_failure_handler([](int, const InputSource&, int) { throw std::exception(); });
  float year = std::nanf("");
  float value = std::nanf("");
  const std::array<FreeItem, 2> items = {&year, &value};
  try {
    if (read_free(source, items) != ReadStatus::complete) return {};
  } catch (const std::exception&) {
    return {};
  }
  if (std::isnan(year) || std::isnan(value)) return {};
  return std::array<float, 2>{year, value};
}

std::string year_range(double first, double last) {
  if (first == last) return shortest(first);
  return shortest(first) + "-" + shortest(last);
}

Phrase year_not_whole(float year) {
  return Phrase("year ", "o ano ") + shortest(year) +
         Phrase(" is not a whole number", " nao e um numero inteiro");
}

Phrase year_outside_range(float year) {
  return Phrase("year ", "o ano ") + shortest(year) +
         Phrase(" is outside the years' range ", " esta fora do alcance dos anos ") +
         std::to_string(tables::kFirstYear) + ".." + std::to_string(tables::kLastYear);
}

Phrase years_not_increasing(float year, float before) {
  return Phrase("years not strictly increasing (", "anos nao estritamente crescentes (") +
         shortest(year) + Phrase(" after ", " depois de ") + shortest(before) + ")";
}

}  // namespace

std::optional<Refusal> years_refusal(std::span<const float> years) {
  for (std::size_t i = 0; i < years.size(); ++i) {
    const std::int64_t at = static_cast<std::int64_t>(i) + 1;
    if (!is_whole(years[i])) {
      return Refusal{exit_status::kYearNotWhole, at_line(at) + year_not_whole(years[i]), at};
    }
    if (!tables::is_year_in_range(years[i])) {
      return Refusal{exit_status::kYearNotWhole, at_line(at) + year_outside_range(years[i]), at};
    }
    if (i > 0 && !(years[i] > years[i - 1])) {
      return Refusal{exit_status::kYearsNotIncreasing,
                     at_line(at) + years_not_increasing(years[i], years[i - 1]), at};
    }
  }
  return {};
}

Phrase likely_cause(std::string_view line) {
  const std::string_view text = trimmed(line);
  const std::vector<std::string_view> fields = fields_of(text);
  if (!fields.empty() && fields[0].find('/') != std::string_view::npos) {
    return {"a slash in the year (a hydrological year such as 1961/62?)",
            "uma barra no ano (um ano hidrologico como 1961/62?)"};
  }
  if (has_decimal_comma_value(text)) return {"a decimal comma", "uma virgula decimal"};
  if (!text.empty() && text.back() == ',') return {"an empty last field", "um ultimo campo vazio"};
  if (!text.empty() &&
      (is_letter(text[0]) || (text[0] == '.' && text.size() > 1 && is_letter(text[1])))) {
    return {"a word (a heading or a footer?)", "uma palavra (um cabecalho ou um rodape?)"};
  }
  return {};
}

std::optional<Refusal> refusal_of(const ReadSeries& series, InputSource& lines) {
  using namespace exit_status;
  LineCursor cursor(lines);
  std::size_t next_unset = 0;
  for (std::size_t i = 0; i < series.years.size(); ++i) {
    const std::int64_t line_number = series.lines[i];
    const std::string_view line = cursor.at(line_number);
    const float year = series.years[i];
    // An empty first field leaves the year as the record before set it (0.0
    // for the first record).
    if (const std::string_view text = trimmed(line); !text.empty() && text.front() == ',') {
      return Refusal{kValueMissing,
                     at_line(line_number) +
                         Phrase("year missing (an empty first field, read as ",
                                "ano em falta (um primeiro campo vazio, lido como ") +
                         shortest(year) + "): " + quoted_excerpt(line),
                     line_number};
    }
    if (has_decimal_comma_value(line)) {
      return Refusal{
          kDecimalComma,
          at_line(line_number) +
              Phrase("decimal comma in the value of year ", "virgula decimal no valor do ano ") +
              shortest(year) + Phrase(", read as ", ", lido como ") + shortest(series.values[i]) +
              ": " + quoted_excerpt(line),
          line_number};
    }
    const bool unset =
        next_unset < series.unset_values.size() && series.unset_values[next_unset] == i;
    if (unset) ++next_unset;
    if (unset || has_empty_last_field(line)) {
      const Phrase how =
          unset ? Phrase("an empty field or a slash, read as 0.0",
                         "um campo vazio ou uma barra, lido como 0.0")
                : Phrase(
                      "an empty last field; the next line's first item would be read as the "
                      "value",
                      "um ultimo campo vazio; o primeiro item da linha seguinte seria lido "
                      "como o valor");
      Phrase message = at_line(line_number) + Phrase("value of year ", "valor do ano ") +
                       shortest(year) + Phrase(" missing (", " em falta (") + how +
                       "): " + quoted_excerpt(line);
      if (unset) message = with_cause(std::move(message), line);
      return Refusal{kValueMissing, std::move(message), line_number};
    }
    // A year alone on its line: the free-form rules would take the next
    // item, the next line's year most often, as its value.
    if (items_on(line) < 2) {
      return Refusal{kValueMissing,
                     at_line(line_number) + Phrase("value of year ", "valor do ano ") +
                         shortest(year) +
                         Phrase(" missing on its line (the next line's first item, ",
                                " em falta na sua linha (o primeiro item da linha seguinte, ") +
                         shortest(series.values[i]) +
                         Phrase(", would be read as the value): ", ", seria lido como o valor): ") +
                         quoted_excerpt(line),
                     line_number};
    }
    if (!is_whole(year)) {
      return Refusal{
          kYearNotWhole,
          with_cause(at_line(line_number) + year_not_whole(year) + ": " + quoted_excerpt(line),
                     line),
          line_number};
    }
    if (!tables::is_year_in_range(year)) {
      return Refusal{
          kYearNotWhole,
          with_cause(at_line(line_number) + year_outside_range(year) + ": " + quoted_excerpt(line),
                     line),
          line_number};
    }
    if (i > 0 && !(year > series.years[i - 1])) {
      return Refusal{
          kYearsNotIncreasing,
          with_cause(at_line(line_number) + years_not_increasing(year, series.years[i - 1]) + ": " +
                         quoted_excerpt(line),
                     line),
          line_number};
    }
  }
  // A last year without a value, which the free-form rules drop.
  if (const auto [number, line] =
          cursor.next_filled_after(series.lines.empty() ? 1 : series.lines.back());
      number > 0) {
    return Refusal{kValueMissing,
                   at_line(number) +
                       Phrase("a last record without a value (it would be dropped): ",
                              "um ultimo registo sem valor (seria posto de parte): ") +
                       quoted_excerpt(line),
                   number};
  }
  if (series.values.empty()) {
    return Refusal{kNoValues,
                   {"no values: the file holds no record after its title line",
                    "sem valores: o ficheiro nao tem nenhum registo depois da linha do titulo"},
                   0};
  }
  return {};
}

std::vector<Phrase> warnings_of(const ReadSeries& series) {
  std::vector<Phrase> warnings;
  const std::size_t n = series.values.size();

  // Gaps: the trend test takes the values by position, not by year.
  std::vector<std::string> gaps;
  double missing = 0.0;
  for (std::size_t i = 1; i < n; ++i) {
    const double before = series.years[i - 1];
    const double after = series.years[i];
    if (after - before > 1.0) {
      missing += after - before - 1.0;
      if (gaps.size() < kListedGaps) gaps.push_back(year_range(before + 1.0, after - 1.0));
    }
  }
  if (!gaps.empty()) {
    std::string listed;
    for (std::size_t i = 0; i < gaps.size(); ++i) listed += (i > 0 ? ", " : "") + gaps[i];
    if (gaps.size() == kListedGaps) listed += ", ...";
    warnings.push_back(Phrase("missing years (the trend test uses positions): ",
                              "anos em falta (o teste de tendencia usa as posicoes): ") +
                       listed + " (" + shortest(missing) + Phrase(" in all)", " ao todo)"));
  }

  std::vector<Phrase> markers;
  std::size_t marked = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float value = series.values[i];
    if (std::find(kMissingMarkers.begin(), kMissingMarkers.end(), value) == kMissingMarkers.end()) {
      continue;
    }
    ++marked;
    if (markers.size() < kListedMarkers) {
      markers.push_back(Phrase("year ", "ano ") + shortest(series.years[i]) + " (" +
                        shortest(value) + Phrase(", line ", ", linha ") +
                        std::to_string(series.lines[i]) + ")");
    }
  }
  if (marked > 0) {
    Phrase text = Phrase("values equal to a missing-data marker: ",
                         "valores iguais a um marcador de falta de dados: ") +
                  joined(markers, std::string(", "));
    if (marked > markers.size()) {
      text += ", ... (" + std::to_string(marked) + Phrase(" in all)", " ao todo)");
    }
    warnings.push_back(text);
  }

  if (n < 3) {
    warnings.push_back(Phrase("fewer than 3 values (N = ", "menos de 3 valores (N = ") +
                       std::to_string(n) + ")");
  }
  if (n >= 2 && std::all_of(series.values.begin(), series.values.end(),
                            [&](float v) { return v == series.values[0]; })) {
    warnings.push_back(
        Phrase("constant series (every value is ", "serie constante (todos os valores sao ") +
        shortest(series.values[0]) + ")");
  }

  if (n > 0) {
    if (const auto record = title_as_record(series.title);
        record && is_whole((*record)[0]) && (*record)[0] + 1.0f == series.years[0]) {
      warnings.push_back(Phrase("the title line reads as a record (year ",
                                "a linha do titulo le-se como um registo (ano ") +
                         shortest((*record)[0]) + Phrase(", value ", ", valor ") +
                         shortest((*record)[1]) +
                         Phrase("); the first line is always taken as the title",
                                "); a primeira linha e sempre tomada como o titulo"));
    }
  }
  return warnings;
}
