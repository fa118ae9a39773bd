// SPDX-License-Identifier: MIT
// The fronts inside an interpreter: options, results as columns, a frame's
// table text, and calls that an interrupt stops.
#include "embedded/embedded.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

#include "analysis/findings.h"
#include "outputs/csv.h"
#include "parallel/pool.h"
#include "parallel/stop_point.h"
#include "parallel/watched.h"
#include "wording/shortest.h"

namespace embedded {

namespace {

// The command line's parser keeps its state in getopt's globals.
std::mutex parser_mutex;

}  // namespace

Options parsed_options(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"hydrorand"};
  words.insert(words.end(), args.begin(), args.end());
  words.push_back("-");  // a series, which the parser requires
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  ParsedCommandLine parsed;
  {
    const std::lock_guard lock(parser_mutex);
    parsed = parse_command_line(static_cast<int>(words.size()), argv.data());
  }
  if (parsed.outcome == ParsedCommandLine::Outcome::usage_error) {
    throw std::invalid_argument(parsed.error);
  }
  return parsed.options;
}

AnalysisOptions analysis_of(const Options& options) {
  return {options.n1, options.split_year, options.alpha, options.permutations};
}

int default_threads() {
  return static_cast<int>(parallel::cores());
}

ResultColumns::ResultColumns(std::size_t rows) : rows_(rows), p_(rows) {
  for (const CsvColumn& csv : csv_columns()) {
    Column& column = columns_.emplace_back();
    column.name = csv.name;
    if (csv.name == "status") {
      column.kind = Kind::status;
      column.status.assign(rows, 0);
    } else if (csv.text) {
      column.kind = Kind::text;
      column.texts.resize(rows);
    } else {
      column.numbers.assign(rows, std::numeric_limits<double>::quiet_NaN());
    }
  }
}

void ResultColumns::put(std::size_t row, const SeriesResult& result) {
  const std::vector<std::string> fields = csv_fields(result);
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    const std::string& field = fields[c];
    Column& column = columns_[c];
    if (column.kind == Kind::status) {
      column.status[row] = result.status;
    } else if (column.kind == Kind::text) {
      column.texts[row] = field;
    } else if (!field.empty()) {
      std::from_chars(field.data(), field.data() + field.size(), column.numbers[row]);
    }
  }
  p_[row] = network_p(result);
}

void ResultColumns::set_q() {
  const methods::NetworkP q = methods::network_q(p_);
  constexpr std::string_view kNames[] = {"autocorrelation_q", "trend_q", "mean_q", "variance_q"};
  for (Column& column : columns_) {
    for (std::size_t t = 0; t < 4; ++t) {
      if (column.name != kNames[t]) continue;
      for (std::size_t r = 0; r < rows_; ++r) {
        column.numbers[r] = q[r][t] ? *q[r][t] : std::numeric_limits<double>::quiet_NaN();
      }
    }
  }
}

std::string frame_text(const std::vector<FrameColumn>& columns, std::size_t rows) {
  std::string text;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (c > 0) text += ',';
    text += csv_field(columns[c].name);
  }
  text += '\n';
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c > 0) text += ',';
      const FrameColumn& column = columns[c];
      if (column.numbers == nullptr) {
        text += csv_field(column.words.at(r));
      } else if (!std::isnan(column.numbers[r])) {
        text += shortest(column.numbers[r]);
      }
    }
    text += '\n';
  }
  return text;
}

TableRead read_table_text(std::string_view text, const tables::TableOptions& options) {
  std::optional<TableRead> table;
  try {
    table = read_delimited([&] { return std::make_unique<tables::TextLines>(text); }, options);
  } catch (const tables::TableError& error) {
    throw std::invalid_argument(table_error_message(error).en);
  }
  if (!table) {
    throw std::invalid_argument(
        "not a table: the text reads as a series file of the program's own format (a title "
        "line, then a year and a value per record)");
  }
  return std::move(*table);
}

void take_origin(TableRead& table, const FileOrigin& origin) {
  if (origin.title) table.layout.title = *origin.title;
  if (origin.file_warnings) {
    table.contents.warnings.clear();
    for (const std::string& w : *origin.file_warnings) table.contents.warnings.emplace_back(w, w);
  }
  for (tables::TableSeries& s : table.contents.series) {
    if (origin.lines) {
      // Row r of the frame is line r + 2 of its text (the header is line 1).
      for (std::int64_t& line : s.lines)
        line = origin.lines->at(static_cast<std::size_t>(line - 2));
    }
    const auto found = origin.series_warnings.find(s.station);
    if (found != origin.series_warnings.end()) {
      s.warnings.clear();
      for (const std::string& w : found->second) s.warnings.emplace_back(w, w);
    }
  }
}

bool run_stoppable(bool long_call, const std::function<void()>& work,
                   const std::function<bool()>& interrupted) {
  std::atomic<bool> stop{false};
  const auto with_request = [&] {
    struct Restore {
      const std::atomic<bool>* replaced = thread_stop_request();
      ~Restore() { set_thread_stop_request(replaced); }
    } restore;
    set_thread_stop_request(&stop);
    work();
  };
  if (!long_call) {
    with_request();
    return false;
  }
  run_watched(
      with_request,
      [&] {
        if (!stop && interrupted()) stop = true;
      },
      std::chrono::milliseconds(20));
  return stop;
}

}  // namespace embedded
