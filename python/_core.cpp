// SPDX-License-Identifier: MIT
// hydrorand._core: the Python front, a thin pybind11 layer over the library
// entry (analysis/series_analysis.h). Options are checked by the command
// line's own parser, so that a bad one raises ValueError with its words;
// numbers come from the CSV's own fields, so that they are its numbers to
// the bit; the GIL is released while series are analysed, and a long call
// looks for Python's interrupt every 20 ms.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/exit_status.h"
#include "analysis/findings.h"
#include "analysis/series_analysis.h"
#include "batch/options.h"
#include "methods/network.h"
#include "outputs/csv.h"
#include "parallel/for_each_part.h"
#include "parallel/stop_point.h"
#include "parallel/watched.h"
#include "wording/shortest.h"

namespace py = pybind11;

namespace {

// ---- Options ----------------------------------------------------------------

// The command line's parser keeps its state in getopt's globals.
std::mutex parser_mutex;

// The options as the command line reads them from `args`; a bad one raises
// ValueError with the command line's words.
Options parsed_options(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"hydrorand"};
  words.insert(words.end(), args.begin(), args.end());
  words.push_back("-");  // a series, which the parser requires
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  ParsedCommandLine parsed;
  {
    const std::lock_guard lock(parser_mutex);
    parsed = parse_command_line(static_cast<int>(words.size()), argv.data());
  }
  if (parsed.outcome == ParsedCommandLine::Outcome::usage_error)
    throw py::value_error(parsed.error);
  return parsed.options;
}

std::string type_name(py::handle value) {
  return py::str(py::type::handle_of(value).attr("__name__"));
}

bool is_integer(py::handle value) {
  return !PyBool_Check(value.ptr()) && PyIndex_Check(value.ptr()) != 0;
}

// The option `flag` from the keyword `name`: nothing when None; a whole
// number, a number or a text as `kind` says, else TypeError.
enum class Kind { integer, number, text };
void add_option(std::vector<std::string>& args, const char* flag, const char* name,
                py::handle value, Kind kind) {
  if (value.is_none()) return;
  std::string text;
  if (kind == Kind::integer) {
    if (!is_integer(value)) {
      throw py::type_error(std::string(name) + " must be an integer, not " + type_name(value));
    }
    text = py::str(py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr())));
  } else if (kind == Kind::number) {
    if (PyBool_Check(value.ptr()) ||
        (!is_integer(value) && !PyFloat_Check(value.ptr()) &&
         !py::isinstance(value, py::module_::import("numbers").attr("Real")))) {
      throw py::type_error(std::string(name) + " must be a number, not " + type_name(value));
    }
    text = shortest(value.cast<double>());
  } else {
    if (!py::isinstance<py::str>(value)) {
      throw py::type_error(std::string(name) + " must be a str, not " + type_name(value));
    }
    text = value.cast<std::string>();
  }
  args.push_back(flag);
  args.push_back(text);
}

// The analysis options of the keywords n1, split_year, alpha, permutations.
std::vector<std::string> analysis_args(py::handle n1, py::handle split_year, py::handle alpha,
                                       py::handle permutations) {
  if (!n1.is_none() && !split_year.is_none()) {
    throw py::value_error("n1 and split_year: give one of them (--n1 or --split-year)");
  }
  std::vector<std::string> args;
  add_option(args, "--n1", "n1", n1, Kind::integer);
  add_option(args, "--split-year", "split_year", split_year, Kind::number);
  add_option(args, "--alpha", "alpha", alpha, Kind::number);
  add_option(args, "--permutations", "permutations", permutations, Kind::integer);
  return args;
}

AnalysisOptions analysis_of(const Options& options) {
  return {options.n1, options.split_year, options.alpha, options.permutations};
}

// The threads `jobs` asks for: every core for None.
int threads_of(py::handle jobs) {
  std::vector<std::string> args;
  add_option(args, "-j", "jobs", jobs, Kind::integer);
  if (args.empty()) return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return parsed_options(args).jobs;
}

// ---- Running with the GIL released ------------------------------------------

// Runs `work` without the GIL. A long call runs on a thread of its own while
// this one looks for Python's interrupt every 20 ms; an interrupt sets the
// stop request that the work's stop points read, and is raised once the
// work has stopped.
template <typename Work>
void run_released(bool long_call, Work&& work) {
  std::atomic<bool> stop{false};
  const auto with_request = [&] {
    set_thread_stop_request(&stop);
    try {
      work(&stop);
    } catch (...) {
      set_thread_stop_request(nullptr);
      throw;
    }
    set_thread_stop_request(nullptr);
  };
  bool interrupted = false;
  {
    const py::gil_scoped_release released;
    if (!long_call) {
      with_request();
    } else {
      run_watched(
          with_request,
          [&] {
            if (interrupted) return;
            const py::gil_scoped_acquire held;
            if (PyErr_CheckSignals() != 0) {
              interrupted = true;
              stop = true;
            }
          },
          std::chrono::milliseconds(20));
    }
  }
  if (interrupted) throw py::error_already_set();
}

// ---- Results as columns -------------------------------------------------------

// Every series' fields, column by column: numbers in double (NaN where the
// CSV's field is empty), read back from the CSV's own text; status as int32;
// words as text.
class Columns {
 public:
  explicit Columns(std::size_t rows) : columns_(csv_columns()), rows_(rows), p_(rows) {
    for (const CsvColumn& column : columns_) {
      if (column.name == "status") {
        status_.assign(rows, 0);
      } else if (column.text) {
        texts_.emplace_back(rows);
      } else {
        numbers_.emplace_back(rows, std::numeric_limits<double>::quiet_NaN());
      }
    }
  }

  // Row `row` from the series' result; safe from several threads for
  // different rows.
  void put(std::size_t row, const SeriesResult& result) {
    const std::vector<std::string> fields = csv_fields(result);
    std::size_t number = 0, text = 0;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      const std::string& field = fields[c];
      if (columns_[c].name == "status") {
        status_[row] = result.status;
      } else if (columns_[c].text) {
        texts_[text++][row] = field;
      } else {
        double& value = numbers_[number++][row];
        if (!field.empty()) std::from_chars(field.data(), field.data() + field.size(), value);
      }
    }
    p_[row] = network_p(result);
  }

  // The q-values over the rows, as the command line fills them in.
  void set_q() {
    const methods::NetworkP q = methods::network_q(p_);
    static constexpr const char* kNames[] = {"autocorrelation_q", "trend_q", "mean_q",
                                             "variance_q"};
    for (std::size_t t = 0; t < 4; ++t) {
      std::vector<double>& column = numbers_[number_index(kNames[t])];
      for (std::size_t r = 0; r < rows_; ++r) {
        column[r] = q[r][t] ? *q[r][t] : std::numeric_limits<double>::quiet_NaN();
      }
    }
  }

  const methods::NetworkP& p() const { return p_; }

  // {column name: numpy array}, in the CSV's order.
  py::dict to_dict() {
    py::dict out;
    std::size_t number = 0, text = 0;
    for (const CsvColumn& column : columns_) {
      const py::str name(std::string(column.name));
      if (column.name == "status") {
        out[name] = py::array_t<std::int32_t>(static_cast<py::ssize_t>(rows_), status_.data());
      } else if (column.text) {
        py::array words(py::dtype("O"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(rows_)});
        auto* items = static_cast<PyObject**>(words.mutable_data());
        for (std::size_t r = 0; r < rows_; ++r) {
          PyObject* item = py::str(texts_[text][r]).release().ptr();
          Py_XDECREF(items[r]);
          items[r] = item;
        }
        ++text;
        out[name] = words;
      } else {
        out[name] = py::array_t<double>(static_cast<py::ssize_t>(rows_), numbers_[number++].data());
      }
    }
    return out;
  }

  // Row `row` as {name: float, int or str}.
  py::dict row_dict(std::size_t row) const {
    py::dict out;
    std::size_t number = 0, text = 0;
    for (const CsvColumn& column : columns_) {
      const py::str name(std::string(column.name));
      if (column.name == "status") {
        out[name] = py::int_(status_[row]);
      } else if (column.text) {
        out[name] = py::str(texts_[text++][row]);
      } else {
        out[name] = py::float_(numbers_[number++][row]);
      }
    }
    return out;
  }

 private:
  std::size_t number_index(std::string_view name) const {
    std::size_t number = 0;
    for (const CsvColumn& column : columns_) {
      if (column.name == name) return number;
      if (!column.text && column.name != "status") ++number;
    }
    return number;
  }

  std::vector<CsvColumn> columns_;
  std::size_t rows_;
  std::vector<std::vector<double>> numbers_;
  std::vector<std::vector<std::string>> texts_;
  std::vector<std::int32_t> status_;
  methods::NetworkP p_;
};

// The network's summary per test: m, significant, expected, discoveries,
// Walker's smallest p, level and verdict.
py::list summary_of(const methods::NetworkP& p, double alpha) {
  static constexpr const char* kTests[] = {"autocorrelation", "trend", "mean", "variance"};
  const std::array<methods::FieldSummary, 4> summary = methods::network_summary(p, alpha);
  py::list out;
  for (std::size_t t = 0; t < 4; ++t) {
    const methods::FieldSummary& s = summary[t];
    py::dict d;
    d["test"] = kTests[t];
    d["series"] = s.series;
    d["significant"] = s.significant;
    d["expected"] = s.expected;
    d["discoveries"] = s.discoveries;
    d["smallest_p"] = s.smallest_p;
    d["walker_level"] = s.walker_level;
    d["walker_significant"] = s.walker_significant;
    out.append(d);
  }
  return out;
}

// ---- Entries ------------------------------------------------------------------

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;

// One series: {column: value}.
py::dict analyse(const FloatArray& values, const std::optional<FloatArray>& years, py::handle n1,
                 py::handle split_year, py::handle alpha, py::handle permutations,
                 const std::string& name, const std::string& station) {
  if (values.ndim() != 1) throw py::value_error("values must be one-dimensional");
  if (years && (years->ndim() != 1 || years->size() != values.size())) {
    throw py::value_error("years must be one-dimensional and as long as values");
  }
  const AnalysisOptions options =
      analysis_of(parsed_options(analysis_args(n1, split_year, alpha, permutations)));
  const std::span<const float> x(values.data(), static_cast<std::size_t>(values.size()));
  const std::span<const float> t =
      years ? std::span<const float>(years->data(), x.size()) : std::span<const float>();
  Columns columns(1);
  const bool long_call = x.size() >= 4096;
  const int threads =
      long_call ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) : 2;
  run_released(long_call, [&](const std::atomic<bool>*) {
    const SeriesResult result = analyse_values(t, x, options, name, station, threads);
    columns.put(0, result);
    // A network of one series, as the command line's run on one file.
    columns.set_q();
  });
  return columns.row_dict(0);
}

// Rows of a (cells, time) block, each a series over `years`.
py::dict analyse_block(const FloatArray& values,
                       const py::array_t<double, py::array::c_style | py::array::forcecast>& years,
                       py::handle alpha, py::handle permutations, py::handle n1,
                       py::handle split_year, py::handle jobs) {
  if (values.ndim() != 2) throw py::value_error("values must have the shape (cells, time)");
  if (years.ndim() != 1 || years.size() != values.shape(1)) {
    throw py::value_error("years must have the shape (time,)");
  }
  const AnalysisOptions options =
      analysis_of(parsed_options(analysis_args(n1, split_year, alpha, permutations)));
  const int threads = threads_of(jobs);
  const auto cells = static_cast<std::size_t>(values.shape(0));
  const auto time = static_cast<std::size_t>(values.shape(1));
  std::vector<float> t(time);
  for (std::size_t i = 0; i < time; ++i) t[i] = static_cast<float>(years.data()[i]);
  Columns columns(cells);
  const float* data = values.data();
  run_released(cells > 1, [&](const std::atomic<bool>* stop) {
    for_each_part(cells, threads, [&](std::size_t cell) {
      set_thread_stop_request(stop);
      const SeriesResult result =
          analyse_values(t, std::span<const float>(data + cell * time, time), options, "", "", 1);
      columns.put(cell, result);
    });
    columns.set_q();
  });
  return columns.to_dict();
}

// The table options of the keywords that name them.
std::vector<std::string> table_args(py::handle year, py::handle value, py::handle by,
                                    py::handle annual, py::handle year_start,
                                    py::handle min_coverage, py::handle missing,
                                    py::handle decimal_comma, py::handle date_format) {
  std::vector<std::string> args;
  add_option(args, "--year-column", "year", year, Kind::text);
  if (!value.is_none()) {
    if (py::isinstance<py::str>(value)) {
      add_option(args, "--value-column", "value", value, Kind::text);
    } else {
      for (const py::handle column : value) {
        add_option(args, "--value-column", "value", column, Kind::text);
      }
    }
  }
  add_option(args, "--by", "by", by, Kind::text);
  add_option(args, "--annual", "annual", annual, Kind::text);
  add_option(args, "--year-start", "year_start", year_start, Kind::integer);
  add_option(args, "--min-coverage", "min_coverage", min_coverage, Kind::number);
  if (!missing.is_none()) {
    if (py::isinstance<py::str>(missing)) {
      add_option(args, "--missing", "missing", missing, Kind::text);
    } else {
      for (const py::handle token : missing)
        add_option(args, "--missing", "missing", token, Kind::text);
    }
  }
  if (!decimal_comma.is_none() && decimal_comma.cast<bool>()) args.push_back("--decimal-comma");
  add_option(args, "--date-format", "date_format", date_format, Kind::text);
  return args;
}

// The table in `text` read as the options say; ValueError with the
// command line's words when it cannot be.
TableRead read_text(std::string_view text, const tables::TableOptions& options) {
  try {
    std::optional<TableRead> table =
        read_delimited([&] { return std::make_unique<tables::TextLines>(text); }, options);
    if (!table) {
      throw py::value_error(
          "not a table: the text reads as a series file of the program's own format (a title "
          "line, then a year and a value per record)");
    }
    return std::move(*table);
  } catch (const tables::TableError& error) {
    throw py::value_error(table_error_message(error).en);
  }
}

std::vector<std::string> english(const std::vector<Phrase>& phrases) {
  std::vector<std::string> out;
  for (const Phrase& phrase : phrases) out.push_back(phrase.en);
  return out;
}

// A table file's bytes read into its series: {station, year, value, line}
// (one row per record analysed), the title, what was recognised and the
// warnings.
py::dict read_table(const py::bytes& bytes, py::handle year, py::handle value, py::handle by,
                    py::handle annual, py::handle year_start, py::handle min_coverage,
                    py::handle missing, py::handle decimal_comma, py::handle date_format) {
  const Options options = parsed_options(table_args(
      year, value, by, annual, year_start, min_coverage, missing, decimal_comma, date_format));
  const std::string text = bytes;
  std::optional<TableRead> table;
  {
    const py::gil_scoped_release released;
    table = read_text(text, options.table);
  }
  std::vector<std::string> stations;
  std::vector<double> years, values;
  std::vector<std::int64_t> lines;
  py::dict series_warnings;
  for (const tables::TableSeries& s : table->contents.series) {
    for (std::size_t k = 0; k < s.values.size(); ++k) {
      stations.push_back(s.station);
      years.push_back(s.years[k]);
      values.push_back(s.values[k]);
      lines.push_back(s.lines[k]);
    }
    series_warnings[py::str(s.station)] = english(s.warnings);
  }
  py::dict out;
  out["station"] = stations;
  out["year"] = py::array_t<double>(static_cast<py::ssize_t>(years.size()), years.data());
  out["value"] = py::array_t<double>(static_cast<py::ssize_t>(values.size()), values.data());
  out["line"] = py::array_t<std::int64_t>(static_cast<py::ssize_t>(lines.size()), lines.data());
  out["stations"] = [&] {
    std::vector<std::string> names;
    for (const tables::TableSeries& s : table->contents.series) names.push_back(s.station);
    return names;
  }();
  out["title"] = table->layout.title;
  out["reading"] = table->reading.en;
  out["warnings"] = english(table->contents.warnings);
  out["series_warnings"] = series_warnings;
  return out;
}

// A frame's columns written as the CSV text the command line would read:
// a header of the names, then the rows; numbers shortest (NaN empty), words
// quoted where needed.
std::string frame_text(const std::vector<std::string>& names, const py::list& columns,
                       std::size_t rows) {
  std::vector<const double*> numbers(names.size(), nullptr);
  std::vector<std::vector<std::string>> words(names.size());
  std::vector<py::array_t<double, py::array::c_style | py::array::forcecast>> held;
  for (std::size_t c = 0; c < names.size(); ++c) {
    const py::handle column = columns[c];
    if (py::isinstance<py::list>(column)) {
      words[c] = column.cast<std::vector<std::string>>();
      if (words[c].size() != rows) throw py::value_error("columns of different lengths");
    } else {
      held.emplace_back(py::reinterpret_borrow<py::object>(column));
      if (held.back().ndim() != 1 || static_cast<std::size_t>(held.back().size()) != rows) {
        throw py::value_error("columns of different lengths");
      }
      numbers[c] = held.back().data();
    }
  }
  std::string text;
  for (std::size_t c = 0; c < names.size(); ++c) {
    if (c > 0) text += ',';
    text += csv_field(names[c]);
  }
  text += '\n';
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < names.size(); ++c) {
      if (c > 0) text += ',';
      if (numbers[c] != nullptr) {
        if (!std::isnan(numbers[c][r])) text += shortest(numbers[c][r]);
      } else {
        text += csv_field(words[c][r]);
      }
    }
    text += '\n';
  }
  return text;
}

// A frame's columns analysed as the command line analyses the table they
// make: {column: array} and the network's summary. `lines`, `title` and the
// warnings, when given, stand for those of the file the frame was read from.
py::tuple analyse_frame(const std::vector<std::string>& names, const py::list& columns,
                        std::size_t rows, const std::string& series, py::handle year,
                        py::handle value, py::handle by, py::handle annual, py::handle year_start,
                        py::handle min_coverage, py::handle n1, py::handle split_year,
                        py::handle alpha, py::handle permutations, py::handle jobs,
                        const std::optional<std::vector<std::int64_t>>& lines,
                        const std::optional<std::string>& title,
                        const std::optional<std::vector<std::string>>& file_warnings,
                        const std::optional<py::dict>& series_warnings) {
  std::vector<std::string> args = table_args(year, value, by, annual, year_start, min_coverage,
                                             py::none(), py::none(), py::none());
  const std::vector<std::string> more = analysis_args(n1, split_year, alpha, permutations);
  args.insert(args.end(), more.begin(), more.end());
  const Options options = parsed_options(args);
  const int threads = threads_of(jobs);
  const std::string text = frame_text(names, columns, rows);
  std::optional<TableRead> table;
  {
    const py::gil_scoped_release released;
    table = read_text(text, options.table);
  }
  if (title) table->layout.title = *title;
  if (file_warnings) {
    table->contents.warnings.clear();
    for (const std::string& w : *file_warnings) table->contents.warnings.emplace_back(w, w);
  }
  for (tables::TableSeries& s : table->contents.series) {
    if (lines) {
      // Row r of the frame is line r + 2 of its text (the header is line 1).
      for (std::int64_t& line : s.lines) line = (*lines).at(static_cast<std::size_t>(line - 2));
    }
    if (series_warnings && series_warnings->contains(s.station)) {
      s.warnings.clear();
      for (const std::string& w :
           (*series_warnings)[py::str(s.station)].cast<std::vector<std::string>>()) {
        s.warnings.emplace_back(w, w);
      }
    }
  }
  const std::size_t count = table->contents.series.size();
  Columns out(count);
  run_released(true, [&](const std::atomic<bool>*) {
    std::vector<SeriesResult> results =
        analyse_table(*table, series, options.table, analysis_of(options), threads);
    for (std::size_t s = 0; s < results.size(); ++s) out.put(s, results[s]);
    out.set_q();
  });
  return py::make_tuple(out.to_dict(), summary_of(out.p(), options.alpha));
}

// q over the rows of p (series, 4), NaN where there is no p.
py::array_t<double> network_q_of(
    const py::array_t<double, py::array::c_style | py::array::forcecast>& p) {
  if (p.ndim() != 2 || p.shape(1) != 4) throw py::value_error("p must have the shape (series, 4)");
  const auto rows = static_cast<std::size_t>(p.shape(0));
  methods::NetworkP network(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t t = 0; t < 4; ++t) {
      const double v = p.data()[r * 4 + t];
      if (!std::isnan(v)) network[r][t] = v;
    }
  }
  const methods::NetworkP q = methods::network_q(network);
  py::array_t<double> out({static_cast<py::ssize_t>(rows), py::ssize_t{4}});
  double* data = out.mutable_data();
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t t = 0; t < 4; ++t) {
      data[r * 4 + t] = q[r][t] ? *q[r][t] : std::numeric_limits<double>::quiet_NaN();
    }
  }
  return out;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The hydrorand library under the Python front.";
  m.def("columns", [] {
    py::list out;
    for (const CsvColumn& column : csv_columns()) {
      out.append(py::make_tuple(std::string(column.name), column.text));
    }
    return out;
  });
  m.def("analyse", &analyse, py::arg("values"), py::arg("years") = py::none(), py::kw_only(),
        py::arg("n1") = py::none(), py::arg("split_year") = py::none(), py::arg("alpha") = 0.05,
        py::arg("permutations") = 9999, py::arg("name") = "", py::arg("station") = "");
  m.def("analyse_block", &analyse_block, py::arg("values"), py::arg("years"), py::kw_only(),
        py::arg("alpha") = 0.05, py::arg("permutations") = 9999, py::arg("n1") = py::none(),
        py::arg("split_year") = py::none(), py::arg("jobs") = 1,
        "The series of a (cells, time) block over years (time,), NaN missing: {CSV column: "
        "array (cells,)}, q-values over the block's cells; one call, the GIL released.");
  m.def("read_table", &read_table, py::arg("bytes"), py::kw_only(), py::arg("year") = py::none(),
        py::arg("value") = py::none(), py::arg("by") = py::none(), py::arg("annual") = py::none(),
        py::arg("year_start") = py::none(), py::arg("min_coverage") = py::none(),
        py::arg("missing") = py::none(), py::arg("decimal_comma") = py::none(),
        py::arg("date_format") = py::none());
  m.def("analyse_frame", &analyse_frame, py::arg("names"), py::arg("columns"), py::arg("rows"),
        py::kw_only(), py::arg("series") = "", py::arg("year") = py::none(),
        py::arg("value") = py::none(), py::arg("by") = py::none(), py::arg("annual") = py::none(),
        py::arg("year_start") = py::none(), py::arg("min_coverage") = py::none(),
        py::arg("n1") = py::none(), py::arg("split_year") = py::none(), py::arg("alpha") = 0.05,
        py::arg("permutations") = 9999, py::arg("jobs") = py::none(), py::arg("lines") = py::none(),
        py::arg("title") = py::none(), py::arg("file_warnings") = py::none(),
        py::arg("series_warnings") = py::none());
  m.def("network_q", &network_q_of, py::arg("p"),
        "Benjamini-Hochberg q over the rows of p (series, 4), NaN where there is no p.");
}
