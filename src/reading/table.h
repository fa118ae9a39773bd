// SPDX-License-Identifier: MIT
// Delimited tables as agencies and spreadsheets export them: the layout
// recognised from the first lines (delimiter, title, header, year column,
// value columns), then every row read into one series per value column and
// station, made annual where asked. A row that cannot be read correctly is
// refused with its line; nothing is guessed silently.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "reading/annual.h"
#include "reading/fields.h"
#include "wording/wording.h"

namespace tables {

// The lines of a file, one at a time, without their line ends.
class LineSource {
 public:
  virtual ~LineSource() = default;
  // The next line (valid until the next call); false at the end.
  virtual bool next(std::string_view& line) = 0;
};

// The lines of a text held in memory (a carriage return before the line
// feed is dropped).
class TextLines final : public LineSource {
 public:
  explicit TextLines(std::string_view text) : text_(text) {}
  bool next(std::string_view& line) override;

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

// What the command line asks of the reading of a table.
struct TableOptions {
  std::string year_column;                 // --year-column NAME|N; empty: detected
  std::vector<std::string> value_columns;  // --value-column NAME|N...; empty: every numeric one
  std::string by;                          // --by NAME|N; empty: not a long table
  std::vector<std::string> missing;        // --missing TOKEN,...
  std::vector<std::string> not_missing;    // --not-missing NUMBER,...: markers kept as values
  bool decimal_comma = false;              // --decimal-comma
  // --thousands . , or none: the separator of thousands in every value
  // column ('\0' for none); unset: decided from each column.
  std::optional<char> thousands;
  std::size_t skip = 0;  // --skip N: the first N lines are no part of the table
  DateOrder date_order = DateOrder::undecided;  // --date-format
  std::optional<Statistic> annual;              // --annual
  int year_start = 1;                           // --year-start
  double min_coverage = 1.0;                    // --min-coverage
  // True when an option says the file is a table.
  bool asks_for_table() const;
};

// A file that cannot be read as a table: the line, its text, what is
// wrong and, where one would change the reading, the option to use.
struct TableError : std::runtime_error {
  TableError(std::int64_t line, std::string text, Phrase what)
      : std::runtime_error(what.en), line(line), text(std::move(text)), message(std::move(what)) {}
  std::int64_t line;  // 0 when no line is to blame
  std::string text;   // the line as it stands in the file
  Phrase message;     // what is wrong, in both languages (what() holds the English)
};

// The layout of a table, recognised from its first lines.
struct Layout {
  Delimiter delimiter = Delimiter::comma;
  bool decimal_comma = false;
  bool comma_seen = false;        // a value of the first lines has a decimal comma
  std::int64_t title_line = 0;    // the line of the title; 0 for none
  std::int64_t header_line = 0;   // the line of the header; 0 for none
  std::int64_t format_line = 0;   // the RDB column-format line under the header; 0 for none
  std::int64_t body_line = 0;     // the header's line, else the first data row's: lines above
                                  // it stand before the table
  std::int64_t passed_lines = 0;  // rows passed over before the table (title, metadata)
  std::string title;              // the title line, cut to kTitleBytes; empty when none
  std::size_t columns = 0;
  std::vector<std::string> names;  // each column's header, or its number from 1
  std::size_t year_column = 0;
  std::optional<std::size_t> by_column;
  std::vector<std::size_t> value_columns;
  // Each value column's thousands separator ('\0' for none), and the one
  // the first lines left possible though not seen ('\0' for none): a value
  // that reads otherwise with it is refused where it stands.
  std::vector<char> thousands;
  std::vector<char> thousands_open;
  // Columns passed over as no series: row numbers, codes, identifiers.
  std::vector<std::size_t> passed_over;
  // The tokens of a missing value: the options' and the header's.
  std::vector<std::string> missing;
  std::string declared_missing;  // the header's declaration ("-999.000"), or empty
  DateOrder date_order = DateOrder::undecided;
  bool dated = false;  // the year column holds dates (days or months)
  // With --annual over a wide table of years: the columns of January to
  // December, made annual as monthly records; empty otherwise.
  std::vector<std::size_t> month_columns;
  // The ANA Hidroweb layout: a row a month, its days in these 31 columns
  // (Vazao01..Vazao31, Chuva01.., Cota01..), its consistency level in
  // `level_column` (2, consisted, over 1, raw); empty otherwise.
  std::vector<std::size_t> day_columns;
  std::size_t level_column = 0;
  bool one_a_year = false;      // dates at most one a year (annual peaks): annual already
  bool monthly_on_day = false;  // dates on the 1st, one a month: monthly records
  Resolution resolution = Resolution::daily;
};

// The bytes of a title line a series' title keeps (a longer one is cut,
// "..." at its end), so that a table's titles cost memory linear in the file.
inline constexpr std::size_t kTitleBytes = 200;

// How many lines `detect_layout` looks at.
inline constexpr std::size_t kSampleLines = 1000;

// The first lines of a file, up to kSampleLines, for detect_layout.
std::vector<std::string> sample_lines(LineSource& lines);

// The layout of the file whose first lines (up to kSampleLines, the first
// with any byte-order mark) are `first_lines`; nothing when the file reads
// as the program's own format (a title line, then a year and a value per
// record) and no option asks for a table. Throws TableError.
std::optional<Layout> detect_layout(std::span<const std::string> first_lines,
                                    const TableOptions& options);

// One series of a table: a value column (of one station, in a long table).
struct TableSeries {
  std::string station;  // the column's name, the --by key, or "key:column"
  std::string title;    // the station, then " - " and the title line when there is one
  std::vector<float> years;
  std::vector<float> values;
  std::vector<std::int64_t> lines;  // the line of each record (of its year's first record)
  std::vector<Phrase> warnings;     // about this series alone
  // Why this series is not to be analysed, where the file does not decide
  // it (a marker of a missing value among the values).
  std::optional<TableError> refusal;
};

struct TableContents {
  std::vector<TableSeries> series;
  std::vector<Phrase> warnings;  // about the whole file (footer rows passed over)
};

// Reads every row of the file from its start. Throws TableError.
TableContents read_table(LineSource& lines, const Layout& layout, const TableOptions& options);

// What was recognised, as the report shows it: "tabela ; com virgula
// decimal, coluna do ano: ano, 13 colunas de valores".
Phrase describe_layout(const Layout& layout, const TableOptions& options);

// The UTF-8 byte-order mark at the start of a file.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace tables
