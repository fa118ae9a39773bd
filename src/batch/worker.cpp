// SPDX-License-Identifier: MIT
// The per-series worker: reads one series file, checks what was read, runs
// the four tests and writes its results file.
#include "batch/worker.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <system_error>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/checks.h"
#include "analysis/exit_status.h"
#include "analysis/findings.h"
#include "analysis/series_analysis.h"
#include "exact/exact.h"
#include "failures/failure.h"
#include "failures/failure_words.h"
#include "outputs/series_files.h"
#include "parallel/stop_point.h"
#include "platform/platform.h"
#include "reading/reader.h"
#include "reading/table.h"
#include "stats/checked_math.h"
#include "wording/shortest.h"

namespace {

constexpr std::size_t kTypedNameLength = 20;

// The options that bear on a series' numbers.
AnalysisOptions analysis_options(const Options& options) {
  return {options.n1, options.split_year, options.alpha, options.permutations};
}
constexpr std::string_view kStandardInputName = "stdin";

[[noreturn]] void throw_read_failure(int diagnostic, const InputSource& source, int os_error) {
  Phrase message = diagnostic_phrase(diagnostic);
  if (os_error != 0) message += " (" + os_error_phrase(os_error) + ")";
  const std::int64_t line = source.record_line();
  if (line > 0) {
    const std::string number = std::to_string(line);
    message = Phrase("line " + number + ": ", "linha " + number + ": ") + message;
  }
  throw SeriesFailure{diagnostic, message, line};
}

// The open failure as the dialogue numbers it; `what` names the file when
// it is not the series itself.
[[noreturn]] void throw_open_failure(int os_error, const Phrase& what = {}) {
  const platform::OpenFailure failure = platform::classify_open_failure(os_error);
  Phrase message = diagnostic_phrase(failure.number);
  if (failure.with_os_line) message += " (" + os_error_phrase(os_error) + ")";
  if (!what.empty()) message += ", " + what;
  throw SeriesFailure{failure.number, message};
}

[[noreturn]] void throw_read_error(int os_error) {
  throw SeriesFailure{exit_status::kReadError,
                      diagnostic_phrase(24) + " (" + os_error_phrase(os_error) + ")"};
}

// The series file, for two passes: the reader's, and the checks' look at
// the records' lines. A long regular file is read twice through its
// descriptor, so that nothing holds it whole; a short one, and anything else
// (standard input, a pipe named by its path), is read into memory once.
class SeriesText {
 public:
  SeriesText(const std::string& path, const StandardInputText& standard_input) : path_(path) {
    if (path == "-") {
      if (standard_input.os_error == ENOMEM) throw std::bad_alloc();
      if (standard_input.os_error != 0) throw_read_error(standard_input.os_error);
      text_ = standard_input.bytes;
      return;
    }
    // A named pipe without a writer is waited for until a stop.
    const platform::Opened opened = platform::open_for_reading_until_stop(path);
    if (opened.fd < 0 && opened.os_error == EINTR) throw_stopped();
    if (opened.fd < 0) throw_open_failure(opened.os_error);
    fd_ = opened.fd;
    if (platform::regular_file_size(fd_) > kHeldWhole) return;
    try {
      bytes_ = read_all(fd_);
    } catch (...) {
      platform::close_file(fd_);
      throw;
    }
    text_ = bytes_;
    platform::close_file(fd_);
    fd_ = -1;
  }
  ~SeriesText() {
    if (fd_ >= 0) platform::close_file(fd_);
  }
  SeriesText(const SeriesText&) = delete;
  SeriesText& operator=(const SeriesText&) = delete;

  // The file from its start; a failure of its reading ends the series.
  InputSource from_start() {
    if (fd_ >= 0) {
      const int error = platform::rewind_file(fd_);
      if (error != 0) throw_read_error(error);
    }
    InputSource source = fd_ >= 0 ? InputSource(fd_, kSeriesUnit, path_)
                                  : InputSource::from_bytes(text_, kSeriesUnit, path_);
    source.set_failure_handler(throw_read_failure);
    return source;
  }

 private:
  static std::string read_all(int fd) {
    std::string bytes;
    std::size_t size = 0;
    for (;;) {
      if (bytes.size() - size < 4096) bytes.resize(std::max<std::size_t>(8192, bytes.size() * 2));
      // A file that never ends (a device such as /dev/zero, a pipe kept
      // open) is given up at a signal; the batch then writes no row for it.
      const platform::ReadOutcome read =
          platform::read_until_stop(fd, bytes.data() + size, bytes.size() - size);
      if (read.os_error == EINTR || batch_stop_requested()) throw_stopped();
      if (read.os_error != 0) throw_read_error(read.os_error);
      if (read.count == 0) break;
      size += read.count;
    }
    bytes.resize(size);
    return bytes;
  }

  // Up to this size a file costs less held than read twice.
  static constexpr std::int64_t kHeldWhole = std::int64_t{1} << 20;

  std::string path_;
  int fd_ = -1;
  std::string bytes_;
  std::string_view text_;
};

// The lines of the series file, for the table reader.
class SourceLines final : public tables::LineSource {
 public:
  explicit SourceLines(InputSource source) : source_(std::move(source)) {}
  bool next(std::string_view& line) override { return source_.next_line(line); }

 private:
  InputSource source_;
};

// What a record leaves in a value it does not set: a NaN that no reading
// can produce, told from every other value by its bits.
constexpr std::uint32_t kUnsetBits = 0x7FC0DEADu;

ReadSeries read_checked(InputSource& source) {
  ReadSeries series;
  const float unset = std::bit_cast<float>(kUnsetBits);
  series.title = read_title_line(source);
  series.values =
      read_series_records(source, unset, [&](float year, float& value, std::int64_t line) {
        if (std::bit_cast<std::uint32_t>(value) == kUnsetBits) {
          series.unset_values.push_back(series.years.size());
          value = 0.0f;
        }
        series.years.push_back(year);
        series.lines.push_back(line);
      });
  return series;
}

// Writes the file whole under a temporary name beside `path`, kept with the
// series' row (a failure leaves nothing of it). `what` names the file in a
// message.
void write_results_file(SeriesResult& result, const std::string& path, std::string_view bytes,
                        const Phrase& what = {"results file", "ficheiro de resultados"}) {
  // Room first: once written, the file must be known to the result.
  result.pending.reserve(result.pending.size() + 1);
  PendingFile pending;
  const int error = write_pending(path, bytes, pending);
  if (error == 0) {
    result.pending.push_back(std::move(pending));
    return;
  }
  if (platform::classify_open_failure(error).number != 30 || error == EMFILE || error == ENFILE) {
    throw_open_failure(error, what + " " + path);
  }
  throw SeriesFailure{
      exit_status::kWriteError,
      diagnostic_phrase(38) + " (" + os_error_phrase(error) + "), " + what + " " + path};
}

// The name of the series' results file and picture: the series file's own
// name, then "." and the station when the file gives several series.
std::string output_name(const SeriesResult& result) {
  std::string name = results_file_name(result.series);
  if (result.parts > 1) name += '.' + station_in_name(result.station);
  return name;
}

// The series' picture in the --plot directory, which is made when missing.
void write_picture(const Options& options, SeriesResult& result, const ReadSeries& series) {
  // A table's series is named by its value column's header, unless the
  // table is long and the name is a station's.
  const PictureSettings settings{options.language, options.alpha, options.unit,
                                 options.table.by.empty()};
  const std::string name = output_name(result) + ".svg";
  write_results_file(result, options.plot_dir + "/" + name,
                     picture_svg(result, series.years, series.values, settings),
                     {"picture", "imagem"});
  result.picture = name;
}

// The results file and the picture the options ask for, of an analysed
// series.
void write_outputs(SeriesResult& result, const Options& options, const ReadSeries& series) {
  if (!options.results_dir.empty()) {
    write_results_file(result, options.results_dir + "/" + output_name(result),
                       results_file_bytes(typed_name_for(result.series), result));
  }
  if (!options.plot_dir.empty()) write_picture(options, result, series);
}

// A series file in the program's own format: a title line, then a year and
// a value per record, read by the free-form rules and checked.
void analyse_own_format(SeriesResult& result, const Options& options, SeriesText& file,
                        int threads) {
  InputSource source = file.from_start();
  ReadSeries series = read_checked(source);
  result.read = true;
  // The title as written, without a byte-order mark before it.
  result.title = series.title.starts_with(tables::kByteOrderMark)
                     ? series.title.substr(tables::kByteOrderMark.size())
                     : series.title;
  result.n = static_cast<std::int32_t>(series.values.size());
  if (!series.years.empty()) {
    result.first_year = series.years.front();
    result.last_year = series.years.back();
  }
  stop_point();
  analyse_read_series(result, analysis_options(options), series, threads, [&] {
    InputSource lines = file.from_start();
    if (const auto refusal = refusal_of(series, lines)) {
      throw SeriesFailure{refusal->status, refusal->message, refusal->line};
    }
    result.warnings = warnings_of(series);
  });
  write_outputs(result, options, series);
}

}  // namespace

std::string typed_name_for(std::string_view path) {
  std::string_view name = path;
  if (name.size() > kTypedNameLength) {
    name = platform::file_name_of(name);
  }
  std::string typed(name.substr(0, kTypedNameLength));
  typed.resize(kTypedNameLength, ' ');
  return typed;
}

std::string station_in_name(std::string_view station) {
  std::string part;
  for (const char c : station) {
    const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    const bool separator = std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
    part += control || separator ? '_' : c;
  }
  // Windows drops a trailing dot or blank from a name.
  if (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.back() = '_';
  return part;
}

std::string results_file_name(std::string_view path) {
  if (path == "-") return std::string(kStandardInputName);
  return std::string(platform::file_name_of(path));
}

std::vector<SeriesResult> analyse_file(const std::string& path, const Options& options,
                                       const StandardInputText& standard_input, int threads) {
  std::vector<SeriesResult> results;
  SeriesResult whole;
  whole.series = path;
  run_guarded(whole, [&] {
    SeriesText file(path, standard_input);
    std::optional<TableRead> table = read_delimited(
        [&] { return std::make_unique<SourceLines>(file.from_start()); }, options.table);
    if (!table) {
      // In place before its files are written: they are then never lost.
      SeriesResult& result = results.emplace_back();
      result.series = path;
      run_guarded(result, [&] { analyse_own_format(result, options, file, threads); });
      return;
    }
    results = analyse_table(*table, path, options.table, analysis_options(options), threads,
                            [&](SeriesResult& result, const ReadSeries& series) {
                              write_outputs(result, options, series);
                            });
  });
  if (whole.status != 0 || results.empty()) {
    for (const SeriesResult& result : results) discard_all(result.pending);
    results.clear();
    results.push_back(std::move(whole));  // room for it: at least one was there, or none
  }
  return results;
}

SeriesResult analyse_series(const std::string& path, const Options& options,
                            const StandardInputText& standard_input) {
  return analyse_file(path, options, standard_input).front();
}
