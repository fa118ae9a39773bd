// SPDX-License-Identifier: MIT
// The fields of one row of a delimited table, and what a field can be: a
// number (decimal point or comma), a missing-value token, a year, a date or
// a water-year label, a footer word, a column name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tables {

// The delimiter of a table; `blanks` is any run of blanks and tabs.
enum class Delimiter { semicolon, comma, tab, blanks };

// ";", "de virgulas", "de tabulacoes" or "de espacos": the report's
// "tabela ..." names the delimiter so.
std::string_view delimiter_name(Delimiter delimiter);

// One field as read: its text without the quotes, and whether it was quoted.
// The text is a view of the row, or of the splitter's storage for a quoted
// field.
struct Field {
  std::string_view text;
  bool quoted = false;
};

// The longest field a table may hold (a quoted field with line ends
// included): a longer one is refused with its line rather than held.
inline constexpr std::size_t kLongestField = std::size_t{1} << 20;

// Splits rows at the delimiter, RFC 4180 quoting ("a ""b""" is a "b"),
// blanks around an unquoted field or around the quotes removed. A row whose
// quoted field holds line ends is given one line at a time: the open field
// is resumed where the scan of the line before stopped, so that every byte
// of a row is scanned once whatever its number of lines.
class RowSplitter {
 public:
  enum class Result {
    complete,        // the row's fields are ready
    open,            // the row ends inside a quoted field: resume with the next line
    field_too_long,  // a field holds more than kLongestField bytes
  };

  explicit RowSplitter(Delimiter delimiter) : delimiter_(delimiter) {}

  // Splits a row that starts with `line`. A complete row's fields may be
  // views of the line; an open row keeps a copy.
  Result start(std::string_view line);
  // The next line of a row left open (only then); the line end before it
  // belongs to the open quoted field.
  Result resume(std::string_view line);
  // Ends a row left open as if its quote were closed at its end (a sample
  // that stops inside a quoted field).
  Result close_open_field();

  // The complete row's fields, valid until the next start.
  const std::vector<Field>& fields() const { return fields_; }
  // The row's text: its one line, or its lines joined with line feeds.
  std::string_view row() const { return joined_ ? std::string_view(joined_text_) : line_; }

 private:
  struct Piece {
    std::size_t begin = 0, size = 0;  // in the row, or in the storage when `stored`
    bool stored = false;
    bool quoted = false;
  };
  Result scan(std::size_t from, bool open);
  bool scan_pieces(std::size_t i, bool open);
  bool quoted_text(std::size_t& i);
  void make_fields();

  Delimiter delimiter_;
  std::string_view line_;
  bool joined_ = false;
  std::string joined_text_;
  std::string storage_;  // the quoted fields' texts
  std::vector<Piece> pieces_;
  std::vector<Field> fields_;
};

// The field as a number: optional sign, digits with at most one decimal mark
// ('.', or ',' when `decimal_comma`), optional exponent. Nothing else, and
// no infinity or NaN.
std::optional<double> parse_double(std::string_view text, bool decimal_comma);
// The same text rounded once, directly to single precision; nothing when it
// is out of the range of a float.
std::optional<float> parse_float(std::string_view text, bool decimal_comma);

// A number whose digits before the decimal mark may be grouped by threes
// with `separator` ('.' or ','; the decimal mark is then the other one):
// "1.234.567,5" with '.', "1,234.5" with ','; a number without the separator
// reads as one with that decimal mark. The text as a plain number with a
// decimal point ("1234567.5"); nothing when it is no such number.
std::optional<std::string> ungrouped(std::string_view text, char separator);

// Whether the text holds `separator` between groups of three digits.
bool has_grouping(std::string_view text, char separator);

// Empty, NA, N/A, NaN, -, --, ?: the tokens every table may use for a
// missing value (NA, N/A and NaN in any case).
bool is_common_missing_token(std::string_view text);

// A word an agency writes for "no value" in a value column: USGS Ice, Eqp,
// Ssn, Dis, Bkw, Mnt, Rat, Fld, Pr, Tst, Zfl, and ***. Such a field is never
// taken as missing unless --missing names it.
bool is_agency_no_value_word(std::string_view text);

// A number tables commonly write for "no value": -9999, -999, -99.9, 9999
// or 99999, however spelled (-999.000, -9999,0).
bool is_common_marker(double value);

// A header of a column that holds codes or flags beside a value column:
// *_cd, *flag, *status, sym, symbol, qualifier, quality, qc, param.
bool names_code_column(std::string_view header);

// A header of a column that identifies the station or its place, or holds
// a part of the date beside a date column: site_no, id, EstacaoCodigo,
// codigo, grdc_no, latitude, altitude, month, day, hour, ...
bool names_identifier_column(std::string_view header);

// The header R and pandas give a column of row numbers: empty, X or
// "Unnamed: 0".
bool names_row_number_column(std::string_view header);

// The month a column's header names, 1..12, in Portuguese, English,
// Spanish, French or German (Jan, Fev, Janeiro, janv., Maerz, ...) or as a
// number 1..12; 0 for none.
int month_of_name(std::string_view header);

// A word that heads a footer row: Media, Total, Soma, Mean, Sum, Min, Max, ...
bool is_footer_word(std::string_view text);

// Lower case, accents removed (UTF-8 or Latin-1), blanks and hyphens as
// '_': "Ano Hidrológico" and "ano_hidrologico" are the same name.
std::string normalized_name(std::string_view text);

// A header that names the year column: ano, year, data, date,
// ano_hidrologico, ...
bool names_year_column(std::string_view header);

// The order of the day and the month in a date written with slashes.
enum class DateOrder { undecided, day_first, month_first };

// What the year column holds on one row.
struct YearField {
  enum class Kind { year, day, month, water_year } kind = Kind::year;
  int year = 0;          // the year; for a water-year label, the year it starts
  int month = 0;         // 1..12 for a day or a month
  int day = 0;           // 1..31 for a day
  bool partial = false;  // a date known in part: 1931-03-00 (a month), 1931-00-00 (a year)
};

// How a slash date a/b/YYYY could be read: both ways, or only one.
struct SlashDate {
  int first = 0, second = 0, year = 0;
};

// The years a series may hold, in a table as in the program's own format:
// whole numbers from kFirstYear to kLastYear, the whole numbers a float
// holds exactly (beyond them two years can round to one; a date written as
// YYYYMMDD lies beyond them). Dates run from year 1 to 9999.
inline constexpr int kFirstYear = -(1 << 24);
inline constexpr int kLastYear = 1 << 24;
bool is_year_in_range(double year);

// The field as a year (1961, 1961.0, 0, -500: digits with an optional
// sign, in the years' range, no exponent), an ISO date 1961-01-31 or
// 1961/01/31 (either with a time of day after a T or a blank, passed over),
// a date known in part 1961-03-00 or 1961-00-00, a slash date
// 31/01/1961 in `order` (undecided: nothing), a month 1961-01 or 01/1961
// (only when `months`), or a water-year label 1961/62, 1961-62, 1961/1962.
std::optional<YearField> parse_year_field(std::string_view text, DateOrder order, bool months);

// The date of a date and a time of day ("1961-01-31T09:00",
// "31/01/1961 09:00:00"); the text itself when it holds no time.
std::string_view without_time(std::string_view text);

// A slash date's parts, before its order is known.
std::optional<SlashDate> parse_slash_date(std::string_view text);

// Days in the month of the year, 0 for a month outside 1..12, and whether the
// year is a leap year: the proleptic Gregorian calendar of <chrono>, for
// years within its range (-32767..32767; the readers take 1..9999).
int days_in_month(int year, int month);
bool is_leap_year(int year);

}  // namespace tables
