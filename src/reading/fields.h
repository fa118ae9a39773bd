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

// Splits a row at the delimiter, RFC 4180 quoting ("a ""b""" is a "b"),
// blanks around an unquoted field or around the quotes removed. False when
// the row ends inside a quoted field (the caller joins the next line to it).
// The fields stay valid while the row and `storage` are left as they are.
bool split_fields(std::string_view row, Delimiter delimiter, std::vector<Field>& fields,
                  std::string& storage);

// The field as a number: optional sign, digits with at most one decimal mark
// ('.', or ',' when `decimal_comma`), optional exponent. Nothing else, and
// no infinity or NaN.
std::optional<double> parse_double(std::string_view text, bool decimal_comma);
// The same text rounded once, directly to single precision; nothing when it
// is out of the range of a float.
std::optional<float> parse_float(std::string_view text, bool decimal_comma);

// Empty, NA, N/A, NaN, -, --, ?: the tokens every table may use for a
// missing value (NA, N/A and NaN in any case).
bool is_common_missing_token(std::string_view text);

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
  int year = 0;   // the year; for a water-year label, the year it starts
  int month = 0;  // 1..12 for a day or a month
  int day = 0;    // 1..31 for a day
};

// How a slash date a/b/YYYY could be read: both ways, or only one.
struct SlashDate {
  int first = 0, second = 0, year = 0;
};

// The field as a year (1961, 1961.0), an ISO date 1961-01-31, a slash date
// 31/01/1961 in `order` (undecided: nothing), a month 1961-01 or 01/1961
// (only when `months`), or a water-year label 1961/62, 1961-62, 1961/1962.
std::optional<YearField> parse_year_field(std::string_view text, DateOrder order, bool months);

// A slash date's parts, before its order is known.
std::optional<SlashDate> parse_slash_date(std::string_view text);

// Days in the month of the year, 0 for a month outside 1..12, and whether the
// year is a leap year: the proleptic Gregorian calendar of <chrono>, for
// years within its range (-32767..32767; the readers take 1..9999).
int days_in_month(int year, int month);
bool is_leap_year(int year);

}  // namespace tables
