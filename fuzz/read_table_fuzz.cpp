// SPDX-License-Identifier: MIT
// Fuzz target for the table reader: arbitrary bytes read as a series file,
// under options chosen by the first byte (--annual and its statistic,
// --year-start, --by, --decimal-comma, --date-format, --missing). The
// layout is recognised or left to the program's own format, and the rows
// read, or a TableError names a line of the file; what is read must hold:
// every series' years strictly increasing, as many values and lines as
// years, values finite, lines within the file. Anything else, and every
// crash, leak or undefined behaviour, is a finding.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "reading/table.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

tables::TableOptions options_of(std::uint8_t choice) {
  tables::TableOptions options;
  if (choice & 1) {
    options.annual = static_cast<tables::Statistic>((choice >> 1) & 3);
    options.year_start = 1 + (choice >> 3) % 12;
    if (choice & 0x80) options.min_coverage = 0.5;
  } else {
    if (choice & 2) options.by = "1";
    if (choice & 4) options.decimal_comma = true;
    if (choice & 8) options.date_order = tables::DateOrder::day_first;
    if (choice & 16) options.missing = {"-9999", "x"};
    if (choice & 32) options.year_column = "ano";
  }
  return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const tables::TableOptions options = options_of(data[0]);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::int64_t lines_in_file = 0;
  {
    tables::TextLines count(text);
    std::string_view line;
    while (count.next(line)) ++lines_in_file;
  }
  try {
    tables::TextLines sample(text);
    const auto layout = tables::detect_layout(tables::sample_lines(sample), options);
    if (!layout) {
      check(!options.asks_for_table());
      return 0;
    }
    check(layout->year_column < layout->columns && !layout->value_columns.empty());
    tables::TextLines lines(text);
    const tables::TableContents contents = tables::read_table(lines, *layout, options);
    check(!contents.series.empty());
    for (const tables::TableSeries& series : contents.series) {
      check(series.years.size() == series.values.size());
      check(series.years.size() == series.lines.size());
      for (std::size_t i = 0; i < series.years.size(); ++i) {
        check(std::isfinite(series.values[i]));
        check(series.lines[i] >= 1 && series.lines[i] <= lines_in_file);
        // The ANA layout's rows come in any order: its years' lines need not increase.
        if (i > 0) {
          check(series.years[i] > series.years[i - 1] &&
                (!layout->day_columns.empty() || series.lines[i] > series.lines[i - 1]));
        }
      }
    }
    (void)tables::describe_layout(*layout, options);
  } catch (const tables::TableError& error) {
    check(error.line >= 0 && error.line <= lines_in_file);
    check(error.what()[0] != '\0');
  }
  return 0;
}
