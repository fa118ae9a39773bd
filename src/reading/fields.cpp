// SPDX-License-Identifier: MIT
// Fields of a table row and what they hold.
#include "reading/fields.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "markup/markup_text.h"

namespace tables {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The base letter of a Latin-1 code point from U+00C0 to U+00FF, lower case;
// 0 for the few that are not letters.
char base_letter(unsigned code) {
  static constexpr char kLetters[] =
      "aaaaaaaceeeeiiii"    // C0-CF
      "dnooooo\0ouuuuyts"   // D0-DF (D7 is the multiplication sign)
      "aaaaaaaceeeeiiii"    // E0-EF
      "dnooooo\0ouuuuyty";  // F0-FF (F7 is the division sign)
  return code >= 0xC0 && code <= 0xFF ? kLetters[code - 0xC0] : '\0';
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// Digits text[begin, end) as a number; -1 when not all digits or too long.
int digits_value(std::string_view text) {
  if (text.empty() || text.size() > 4) return -1;
  int value = 0;
  for (const char c : text) {
    if (!is_digit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Splits "a<sep>b<sep>c" into its parts at `sep`.
std::vector<std::string_view> parts(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t at = text.find(sep, begin);
    out.push_back(text.substr(begin, at == std::string_view::npos ? at : at - begin));
    if (at == std::string_view::npos) return out;
    begin = at + 1;
  }
}

// A whole year in the years' range: an optional sign, digits, and an
// optional decimal point followed by zeros alone.
std::optional<int> whole_year(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (const std::size_t point = text.find('.'); point != std::string_view::npos) {
    const std::string_view fraction = text.substr(point + 1);
    if (!std::all_of(fraction.begin(), fraction.end(), [](char c) { return c == '0'; })) return {};
    text = text.substr(0, point);
  }
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  if (!all_digits(text) || text.size() > 9) return {};
  std::int64_t value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  const std::int64_t year = negative ? -value : value;
  if (!is_year_in_range(static_cast<double>(year))) return {};
  return static_cast<int>(year);
}

bool valid_day(int year, int month, int day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

// A water-year label's second part: the next year, in two or four digits.
bool is_next_year(int year, std::string_view second) {
  const int value = digits_value(second);
  if (second.size() == 2) return value == (year + 1) % 100;
  if (second.size() == 4) return value == year + 1;
  return false;
}

// Whether the text is a plain number: optional sign, digits with at most
// one decimal mark ('.', or ',' when `decimal_comma`), optional exponent;
// `comma` tells whether the mark is a comma.
bool is_plain_number(std::string_view text, bool decimal_comma, bool& comma) {
  comma = false;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  bool mark = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      ++digits;
    } else if (!mark && (c == '.' || (decimal_comma && c == ','))) {
      mark = true;
      comma = c == ',';
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t first = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == first) return false;
  }
  return i == text.size();
}

// The plain number's value, correctly rounded to T: from the text itself, or
// from a copy with the decimal comma as a point.
template <typename T>
std::optional<T> parse_plain(std::string_view text, bool decimal_comma) {
  bool comma = false;
  if (!is_plain_number(text, decimal_comma, comma)) return {};
  if (text.front() == '+') text.remove_prefix(1);  // from_chars takes no '+'
  std::string copy;
  if (comma) {
    copy.assign(text);
    copy[copy.find(',')] = '.';
    text = copy;
  }
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return {};
  return value;
}

}  // namespace

std::string_view delimiter_name(Delimiter delimiter) {
  switch (delimiter) {
    case Delimiter::semicolon:
      return ";";
    case Delimiter::comma:
      return "de virgulas";
    case Delimiter::tab:
      return "de tabulacoes";
    case Delimiter::blanks:
      return "de espacos";
  }
  return "?";
}

RowSplitter::Result RowSplitter::start(std::string_view line) {
  line_ = line;
  joined_ = false;
  storage_.clear();
  pieces_.clear();
  fields_.clear();
  return scan(0, false);
}

RowSplitter::Result RowSplitter::resume(std::string_view line) {
  const std::size_t from = joined_text_.size();
  joined_text_ += '\n';
  joined_text_ += line;
  return scan(from, true);
}

RowSplitter::Result RowSplitter::close_open_field() {
  const std::size_t from = joined_text_.size();
  joined_text_ += '"';
  return scan(from, true);
}

RowSplitter::Result RowSplitter::scan(std::size_t from, bool open) {
  const bool complete = scan_pieces(from, open);
  for (const Piece& piece : pieces_) {
    if (piece.size > kLongestField) return Result::field_too_long;
  }
  if (!complete) {
    // The open field grows with every line; the others are done.
    if (storage_.size() - pieces_.back().begin > kLongestField) return Result::field_too_long;
    // The line is the caller's only until it reads the next one.
    if (!joined_) {
      joined_text_.assign(line_);
      joined_ = true;
    }
    return Result::open;
  }
  make_fields();
  return Result::complete;
}

void RowSplitter::make_fields() {
  const std::string_view text = row();
  fields_.clear();
  for (const Piece& piece : pieces_) {
    const std::string_view from = piece.stored ? std::string_view(storage_) : text;
    fields_.push_back({from.substr(piece.begin, piece.size), piece.quoted});
  }
}

// Reads quoted text from row()[i] (just after the opening quote, or where
// the line before stopped) into the storage, up to the closing quote; false
// when the row ends inside it.
bool RowSplitter::quoted_text(std::size_t& i) {
  const std::string_view text = row();
  for (;;) {
    const std::size_t quote = text.find('"', i);
    if (quote == std::string_view::npos) {
      storage_.append(text.substr(i));
      i = text.size();
      return false;
    }
    storage_.append(text.substr(i, quote - i));
    if (quote + 1 < text.size() && text[quote + 1] == '"') {
      storage_ += '"';
      i = quote + 2;
      continue;
    }
    i = quote + 1;
    return true;
  }
}

// Splits row() from i into pieces; when `open`, row()[i...] continues the
// quoted field that is the last piece. False when the row ends inside a
// quoted field.
bool RowSplitter::scan_pieces(std::size_t i, bool open) {
  const std::string_view text = row();
  const std::size_t n = text.size();
  // The quoted field that is the last piece, from row()[i] to its end.
  const auto end_quoted = [&] {
    if (!quoted_text(i)) return false;
    const std::size_t rest = i;
    if (delimiter_ == Delimiter::blanks) {
      // Text right after the closing quote belongs to the same field.
      while (i < n && !is_blank(text[i])) ++i;
      storage_.append(text.substr(rest, i - rest));
    } else {
      // Anything between the closing quote and the delimiter is kept.
      const char sep = delimiter_ == Delimiter::semicolon ? ';'
                       : delimiter_ == Delimiter::comma   ? ','
                                                          : '\t';
      while (i < n && text[i] != sep) ++i;
      storage_.append(trimmed(text.substr(rest, i - rest)));
    }
    pieces_.back().size = storage_.size() - pieces_.back().begin;
    return true;
  };
  const auto open_quoted = [&] {
    ++i;  // the opening quote
    pieces_.push_back({storage_.size(), 0, true, true});
  };
  if (delimiter_ == Delimiter::blanks) {
    for (;;) {
      if (open) {
        if (!end_quoted()) return false;
        open = false;
      }
      while (i < n && is_blank(text[i])) ++i;
      if (i == n) return true;
      if (text[i] == '"') {
        open_quoted();
        open = true;
        continue;
      }
      const std::size_t begin = i;
      while (i < n && !is_blank(text[i])) ++i;
      pieces_.push_back({begin, i - begin, false, false});
    }
  }
  const char sep = delimiter_ == Delimiter::semicolon ? ';'
                   : delimiter_ == Delimiter::comma   ? ','
                                                      : '\t';
  for (;;) {
    if (open) {
      if (!end_quoted()) return false;
      open = false;
    } else {
      while (i < n && text[i] != sep && is_blank(text[i])) ++i;
      if (i < n && text[i] == '"') {
        open_quoted();
        open = true;
        continue;
      }
      std::size_t begin = i;
      const std::size_t end = text.find(sep, i);
      i = end == std::string_view::npos ? n : end;
      std::size_t stop = i;
      while (begin < stop && is_blank(text[begin])) ++begin;
      while (stop > begin && is_blank(text[stop - 1])) --stop;
      pieces_.push_back({begin, stop - begin, false, false});
    }
    if (i == n) return true;
    ++i;  // the delimiter
  }
}

std::optional<double> parse_double(std::string_view text, bool decimal_comma) {
  return parse_plain<double>(text, decimal_comma);
}

std::optional<float> parse_float(std::string_view text, bool decimal_comma) {
  return parse_plain<float>(text, decimal_comma);
}

std::optional<std::string> ungrouped(std::string_view text, char separator) {
  const char decimal = separator == '.' ? ',' : '.';
  std::string plain;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain += text[i++];
  // The first group: one to three digits, no leading zero before a separator.
  const std::size_t begin = i;
  while (i < text.size() && is_digit(text[i])) plain += text[i++];
  const std::size_t first = i - begin;
  if (first == 0) return {};
  while (i < text.size() && text[i] == separator) {
    if (first > 3 || text[begin] == '0') return {};
    for (std::size_t d = 1; d <= 3; ++d) {
      if (i + d >= text.size() || !is_digit(text[i + d])) return {};
    }
    plain.append(text.substr(i + 1, 3));
    i += 4;
    if (i < text.size() && is_digit(text[i])) return {};
  }
  if (i < text.size() && text[i] == decimal) {
    plain += '.';
    ++i;
    const std::size_t digits = i;
    while (i < text.size() && is_digit(text[i])) plain += text[i++];
    if (i == digits) return {};
  }
  if (i != text.size()) return {};
  return plain;
}

bool has_grouping(std::string_view text, char separator) {
  return text.find(separator) != std::string_view::npos && ungrouped(text, separator);
}

bool is_common_missing_token(std::string_view text) {
  text = trimmed(text);
  return text.empty() || text == "-" || text == "--" || text == "?" ||
         equal_ignoring_case(text, "NA") || equal_ignoring_case(text, "N/A") ||
         equal_ignoring_case(text, "NaN");
}

bool is_agency_no_value_word(std::string_view text) {
  text = trimmed(text);
  if (text == "***") return true;
  static constexpr std::array<std::string_view, 11> kWords = {
      "ice", "eqp", "ssn", "dis", "bkw", "mnt", "rat", "fld", "pr", "tst", "zfl"};
  return std::any_of(kWords.begin(), kWords.end(),
                     [text](std::string_view word) { return equal_ignoring_case(text, word); });
}

bool is_common_marker(double value) {
  return value == -9999.0 || value == -999.0 || value == -99.9 || value == 9999.0 ||
         value == 99999.0;
}

bool names_code_column(std::string_view header) {
  const std::string name = normalized_name(header);
  static constexpr std::array<std::string_view, 4> kEndings = {"_cd", "flag", "status", "_tm"};
  static constexpr std::array<std::string_view, 10> kNames = {
      "sym",          "symbol", "qualifier", "qualifiers", "quality",
      "data_quality", "qc",     "param",     "parameter",  "qualidade"};
  return std::any_of(kEndings.begin(), kEndings.end(),
                     [&](std::string_view end) { return name.ends_with(end); }) ||
         std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

bool names_identifier_column(std::string_view header) {
  // With the station's place, and the parts of a date beside the date.
  static constexpr std::array<std::string_view, 38> kNames = {
      "site_no",       "site",         "id",
      "station_id",    "stationid",    "station_number",
      "estacaocodigo", "codigo",       "codigo_estacao",
      "cod_estacao",   "code",         "grdc_no",
      "gauge_id",      "station_no",   "stn",
      "climate_id",    "longitude",    "latitude",
      "longitude_(x)", "latitude_(y)", "lat",
      "lon",           "altitude",     "elevation",
      "month",         "day",          "mes",
      "dia",           "hour",         "hora",
      "minute",        "minuto",       "julian_day",
      "day_of_year",   "monat",        "tag",
      "time",          "hh:mm"};
  const std::string name = normalized_name(header);
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

bool names_row_number_column(std::string_view header) {
  const std::string name = normalized_name(header);
  return name.empty() || name == "x" || name == "unnamed:_0" || name == "unnamed:0";
}

int month_of_name(std::string_view header) {
  std::string name = normalized_name(header);
  while (!name.empty() && name.back() == '.') name.pop_back();
  if (!name.empty() && name.size() <= 2 && all_digits(name)) {
    const int number = digits_value(name);
    return number >= 1 && number <= 12 ? number : 0;
  }
  // Each month's names and abbreviations (without accents), all languages
  // together: no name stands for two months.
  static constexpr std::array<std::string_view, 12> kMonths = {
      " jan janeiro january enero ene janv janvier januar ",
      " fev feb fevereiro february febrero fevr fevrier februar ",
      " mar marco march marzo mars maerz marz ",
      " abr apr abril april avr avril ",
      " mai may maio mayo ",
      " jun junho june junio juin juni ",
      " jul julho july julio juil juillet juli ",
      " ago aug agosto august aout ",
      " set sep sept setembro september septiembre setiembre septembre ",
      " out oct okt outubro october octubre octobre oktober ",
      " nov novembro november noviembre novembre ",
      " dez dec dic dezembro december diciembre decembre dezember "};
  if (name.empty() || name.find(' ') != std::string::npos) return 0;
  const std::string word = " " + name + " ";
  for (std::size_t m = 0; m < kMonths.size(); ++m) {
    if (kMonths[m].find(word) != std::string_view::npos) return static_cast<int>(m + 1);
  }
  return 0;
}

bool is_footer_word(std::string_view text) {
  text = trimmed(text);
  // A year or a date, as on nearly every row, is no word.
  if (text.empty() || is_digit(text.front())) return false;
  static constexpr std::array<std::string_view, 22> kWords = {
      "media",         "medias", "total", "totais",   "soma",   "somas",   "mean",   "average",
      "sum",           "min",    "max",   "minimo",   "maximo", "mediana", "median", "desvio",
      "desvio_padrao", "std",    "sd",    "contagem", "count",  "n"};
  std::string name = normalized_name(text);
  while (!name.empty() && (name.back() == '.' || name.back() == ':')) name.pop_back();
  return std::find(kWords.begin(), kWords.end(), name) != kWords.end();
}

std::string normalized_name(std::string_view text) {
  text = trimmed(text);
  std::string name;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned code = static_cast<unsigned char>(text[i]);
    // A letter U+00C0..U+00FF in UTF-8, else the byte as Latin-1.
    std::uint32_t decoded = 0;
    if (utf8_sequence(text, i, decoded) == 2 && decoded >= 0xC0 && decoded <= 0xFF) {
      code = decoded;
      ++i;
    }
    if (code >= 0xC0) {
      if (const char letter = base_letter(code); letter != '\0') name += letter;
      continue;
    }
    const char c = static_cast<char>(code);
    name += (c == ' ' || c == '-' || c == '\t') ? '_' : lower(c);
  }
  return name;
}

bool names_year_column(std::string_view header) {
  static constexpr std::array<std::string_view, 19> kNames = {"ano",
                                                              "anos",
                                                              "year",
                                                              "years",
                                                              "data",
                                                              "date",
                                                              "dates",
                                                              "ano_hidrologico",
                                                              "hydrological_year",
                                                              "water_year",
                                                              "datas",
                                                              "ano_civil",
                                                              "datetime",
                                                              "date_time",
                                                              "date/time",
                                                              "timestamp",
                                                              "dv_dt",
                                                              "peak_dt",
                                                              "yyyy_mm_dd"};
  const std::string name = normalized_name(header);
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

bool is_year_in_range(double year) {
  return std::trunc(year) == year && year >= kFirstYear && year <= kLastYear;
}

bool is_leap_year(int year) {
  return std::chrono::year{year}.is_leap();
}

int days_in_month(int year, int month) {
  if (month < 1 || month > 12) return 0;
  const std::chrono::year_month_day_last last{
      std::chrono::year{year},
      std::chrono::month_day_last{std::chrono::month{static_cast<unsigned>(month)}}};
  return static_cast<int>(static_cast<unsigned>(last.day()));
}

// A time of day after a date: h:mm, hh:mm or hh:mm:ss (with a fraction of
// a second), and a trailing Z.
bool is_time_of_day(std::string_view text) {
  if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  const std::vector<std::string_view> p = parts(text, ':');
  if (p.size() < 2 || p.size() > 3 || p[0].empty() || p[0].size() > 2 || p[1].size() != 2) {
    return false;
  }
  const int hour = digits_value(p[0]), minute = digits_value(p[1]);
  if (hour < 0 || hour > 24 || minute < 0 || minute > 59) return false;
  if (p.size() == 3) {
    const std::size_t point = p[2].find('.');
    const std::string_view seconds = p[2].substr(0, point);
    const int second = digits_value(seconds);
    if (seconds.size() != 2 || second < 0 || second > 60) return false;
    if (point != std::string_view::npos && !all_digits(p[2].substr(point + 1))) return false;
  }
  return true;
}

std::string_view without_time(std::string_view text) {
  const std::size_t at = text.find_first_of("T ");
  if (at == std::string_view::npos || at < 8) return text;
  return is_time_of_day(trimmed(text.substr(at + 1))) ? text.substr(0, at) : text;
}

std::optional<SlashDate> parse_slash_date(std::string_view text) {
  text = without_time(trimmed(text));
  const std::vector<std::string_view> p = parts(text, '/');
  if (p.size() != 3 || p[0].size() > 2 || p[1].size() > 2 || p[2].size() != 4) return {};
  const int a = digits_value(p[0]), b = digits_value(p[1]), y = digits_value(p[2]);
  if (a < 1 || b < 1 || y < 1) return {};
  return SlashDate{a, b, y};
}

std::optional<YearField> parse_year_field(std::string_view text, DateOrder order, bool months) {
  using Kind = YearField::Kind;
  text = without_time(trimmed(text));
  if (text.empty()) return {};
  // The common forms first, without splitting: 1961 and 1961-01-31.
  if (text.size() == 4 && all_digits(text)) return YearField{Kind::year, digits_value(text), 0, 0};
  if (text.size() == 10 && text[4] == '-' && text[7] == '-' && all_digits(text.substr(0, 4)) &&
      all_digits(text.substr(5, 2)) && all_digits(text.substr(8, 2))) {
    const int year = digits_value(text.substr(0, 4));
    const int month = digits_value(text.substr(5, 2));
    const int day = digits_value(text.substr(8, 2));
    // A date known in part (USGS writes 1931-03-00 and 1931-00-00).
    if (year >= 1 && day == 0 && month == 0) return YearField{Kind::year, year, 0, 0, true};
    if (year >= 1 && day == 0 && month >= 1 && month <= 12) {
      return YearField{Kind::month, year, month, 0, true};
    }
    if (year < 1 || !valid_day(year, month, day)) return {};
    return YearField{Kind::day, year, month, day};
  }
  // A whole year: 1961, or 1961.0 as a spreadsheet writes it.
  if (text.find_first_of("-/") == std::string_view::npos || text.front() == '-') {
    const auto year = whole_year(text);
    if (!year) return {};
    return YearField{Kind::year, *year, 0, 0};
  }
  for (const char sep : {'-', '/'}) {
    const std::vector<std::string_view> p = parts(text, sep);
    if (p.size() == 2 && p[0].size() == 4) {
      const int year = digits_value(p[0]);
      const int second = digits_value(p[1]);
      if (year < 1 || second < 0) return {};
      // A month, 1961-01, only where months are looked for; else a label.
      if (months && sep == '-' && p[1].size() == 2) {
        if (second < 1 || second > 12) return {};
        return YearField{Kind::month, year, second, 0};
      }
      if (is_next_year(year, p[1])) return YearField{Kind::water_year, year, 0, 0};
      return {};
    }
    if (p.size() == 2 && sep == '/' && p[1].size() == 4 && p[0].size() <= 2 && months) {
      const int month = digits_value(p[0]);
      const int year = digits_value(p[1]);
      if (month < 1 || month > 12 || year < 1) return {};
      return YearField{Kind::month, year, month, 0};
    }
    if (p.size() == 3 && p[0].size() == 4 && p[1].size() >= 1 && p[1].size() <= 2 &&
        p[2].size() >= 1 && p[2].size() <= 2 &&
        (sep == '/' || (p[1].size() == 2 && p[2].size() == 2))) {
      const int year = digits_value(p[0]), month = digits_value(p[1]), day = digits_value(p[2]);
      if (year < 1 || !valid_day(year, month, day)) return {};
      return YearField{Kind::day, year, month, day};
    }
  }
  if (const auto slash = parse_slash_date(text)) {
    if (order == DateOrder::undecided) return {};
    const int day = order == DateOrder::day_first ? slash->first : slash->second;
    const int month = order == DateOrder::day_first ? slash->second : slash->first;
    if (!valid_day(slash->year, month, day)) return {};
    return YearField{Kind::day, slash->year, month, day};
  }
  return {};
}

}  // namespace tables
