// SPDX-License-Identifier: MIT
// What a front inside an interpreter (the Python and R packages) needs
// around the library entry, in no interpreter's terms: options checked by
// the command line's own parser, so that a bad one is refused with its
// words; the series' results column by column, their numbers read back from
// the CSV's own fields, so that they are its numbers to the bit; a frame's
// columns written as the table text the command line reads; and a call run
// while the interpreter looks for its interrupt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/series_analysis.h"
#include "batch/options.h"
#include "methods/network.h"

namespace embedded {

// The options the command line's words `args` give (without a series); a
// bad one throws std::invalid_argument with the command line's message.
Options parsed_options(const std::vector<std::string>& args);

// The options that bear on a series' numbers.
AnalysisOptions analysis_of(const Options& options);

// Threads for a call that does not say: one per core.
int default_threads();

// Every series' fields in the CSV's columns and order: numbers in double
// (NaN where the CSV's field is empty), the status as int32, words as text.
class ResultColumns {
 public:
  enum class Kind { number, status, text };
  struct Column {
    std::string_view name;
    Kind kind = Kind::number;
    std::vector<double> numbers;
    std::vector<std::int32_t> status;
    std::vector<std::string> texts;
  };

  explicit ResultColumns(std::size_t rows);

  // Row `row` from the series' result; safe from several threads for
  // different rows.
  void put(std::size_t row, const SeriesResult& result);

  // The q-values over the rows (the network of the call), as the command
  // line fills them in over a batch.
  void set_q();

  std::size_t rows() const { return rows_; }
  const std::vector<Column>& columns() const { return columns_; }
  // Each row's p of the four tests in the network.
  const methods::NetworkP& p() const { return p_; }

 private:
  std::size_t rows_;
  std::vector<Column> columns_;
  methods::NetworkP p_;
};

// A column of a frame: numbers (NaN missing), or words (empty missing).
struct FrameColumn {
  std::string name;
  const double* numbers = nullptr;  // `rows` of them; null for words
  std::vector<std::string> words;
};

// The columns as the CSV text the command line reads: a header of the names,
// then row r as line r + 2; numbers shortest, words quoted where needed.
std::string frame_text(const std::vector<FrameColumn>& columns, std::size_t rows);

// The table in `text`, read as the options say; std::invalid_argument with
// the command line's words when it cannot be, or reads as a series file of
// the program's own format.
TableRead read_table_text(std::string_view text, const tables::TableOptions& options);

// What stands for the file a frame was read from: the line of each of its
// rows, its title, and the warnings of its reading (by station).
struct FileOrigin {
  std::optional<std::vector<std::int64_t>> lines;
  std::optional<std::string> title;
  std::optional<std::vector<std::string>> file_warnings;
  std::map<std::string, std::vector<std::string>> series_warnings;
};

// The table read from a frame's text (frame_text) given its file's lines,
// title and warnings instead of the text's.
void take_origin(TableRead& table, const FileOrigin& origin);

// Runs work() with a stop request that `interrupted()` sets: asked every
// 20 ms on this thread while a long call runs on a thread of its own (a
// short one runs here, unasked). True when it was interrupted (the work
// stopped at its next stop point).
bool run_stoppable(bool long_call, const std::function<void()>& work,
                   const std::function<bool()>& interrupted);

}  // namespace embedded
