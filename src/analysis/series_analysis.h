// SPDX-License-Identifier: MIT
// The analysis of series as every front runs it: a series read from a file,
// a table or a caller's arrays, through the checks, the four tests and the
// methods beyond them, into the result the command line writes its row
// from. Nothing here reads or writes a file, and nothing ends the process: a
// math-library error, a failure of the series, an allocation that fails or a
// stop become the result's status and message.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/checks.h"
#include "analysis/series_result.h"
#include "reading/table.h"
#include "wording/wording.h"

// The choices that bear on a series' numbers (the command line's --n1,
// --split-year, --alpha and --permutations).
struct AnalysisOptions {
  std::optional<std::int32_t> n1;    // the first sub-series' last position
  std::optional<double> split_year;  // split after the record of this year
  double alpha = 0.05;               // the level of every verdict
  std::int32_t permutations = 9999;  // draws of Pettitt's permutation p; 0 none
};

// A failure that ends the work on one series: thrown inside the analysis
// (and by a front's own reading), caught by run_guarded.
struct SeriesFailure {
  int status = 0;
  Phrase message;
  std::int64_t line = 0;
};

// A table's refusal as the series' message: the line, what is wrong and the
// line's text.
Phrase table_error_message(const tables::TableError& error);

// Ends the series as given up at a stop (status exit_status::kStopped).
[[noreturn]] void throw_stopped();

// Runs `work` on `result`: a SeriesFailure, a table's refusal or an
// allocation that fails ends in the result's status, message and line, and
// its files waiting for their names are removed. The calling thread's stop
// points end the work meanwhile (at a stop signal or its stop request).
void run_guarded(SeriesResult& result, const std::function<void()>& work);

// The analysis of a series read, on up to `threads` threads: `checks` (the
// reading's checks, which may throw a SeriesFailure) runs before the series'
// split is taken; the four tests, the exact p-values, the slope, the
// findings and the verdict go into `result`, whose n is set. Throws.
void analyse_read_series(SeriesResult& result, const AnalysisOptions& options, ReadSeries& series,
                         int threads, const std::function<void()>& checks);

// A series given whole (one of a table, or a caller's arrays): the result's
// reading fields (title, n, years), the warnings of its file and its own,
// then the checks' warnings and the same analysis. A series without values
// fails (83). Throws.
void analyse_given_series(SeriesResult& result, const AnalysisOptions& options, ReadSeries& series,
                          std::span<const Phrase> file_warnings,
                          std::span<const Phrase> series_warnings, int threads);

// A caller's series: `years` (whole, increasing; empty for 1, 2, ...) and
// `values`, a NaN value missing (its year left out), analysed as one series
// of a table is, named `series` and `station`. The years' refusal is the
// result's status (80, 81), as is any other failure.
SeriesResult analyse_values(std::span<const float> years, std::span<const float> values,
                            const AnalysisOptions& options, const std::string& series,
                            const std::string& station, int threads);

// A table as read: its layout, its series and warnings, and what was
// recognised (as the report shows it).
struct TableRead {
  tables::Layout layout;
  tables::TableContents contents;
  Phrase reading;
};

// The lines of a text from its start, each time asked (a table is read twice:
// its first lines for the layout, then every line).
using LinesFromStart = std::function<std::unique_ptr<tables::LineSource>()>;

// The table the lines hold, read as the options say; nothing when they read
// as the program's own format. Throws tables::TableError.
std::optional<TableRead> read_delimited(const LinesFromStart& lines,
                                        const tables::TableOptions& options);

// The table read with a layout given rather than detected (a caller's
// columns). Throws tables::TableError.
TableRead read_with_layout(tables::LineSource& lines, tables::Layout layout,
                           const tables::TableOptions& options);

// Runs for each series of a table inside its guard once it is analysed
// (the command line writes its results file and picture there).
using AfterSeries = std::function<void(SeriesResult&, const ReadSeries&)>;

// Every series of the table, in its order, named `series`, analysed on up
// to `threads` threads (the series at once, the threads they leave over
// shared by the parts of each); each series' failure is its own result's.
// The calling thread's stop request reaches every thread.
std::vector<SeriesResult> analyse_table(TableRead& table, const std::string& series,
                                        const tables::TableOptions& table_options,
                                        const AnalysisOptions& options, int threads,
                                        const AfterSeries& after = {});

// The q-values of the network of `results` (Benjamini-Hochberg over the
// series with a p for each test, in their order) set in their findings.
void set_network_q(std::span<SeriesResult> results);
