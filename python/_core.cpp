// SPDX-License-Identifier: MIT
// hydrorand._core: the Python front, a thin pybind11 layer over the library
// entry and the interpreters' helpers (embedded/embedded.h). The GIL is
// released while series are analysed, and a long call looks for Python's
// interrupt every 20 ms; a bad option raises ValueError with the command
// line's words, an argument of the wrong type TypeError.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/series_analysis.h"
#include "embedded/embedded.h"
#include "methods/network.h"
#include "outputs/csv.h"
#include "parallel/for_each_part.h"
#include "parallel/stop_point.h"
#include "reading/annual.h"
#include "wording/shortest.h"

namespace py = pybind11;
using embedded::ResultColumns;

namespace {

// ---- Options ----------------------------------------------------------------

Options parsed(const std::vector<std::string>& args) {
  try {
    return embedded::parsed_options(args);
  } catch (const std::invalid_argument& error) {
    throw py::value_error(error.what());
  }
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
    const bool real = is_integer(value) || PyFloat_Check(value.ptr()) ||
                      py::isinstance(value, py::module_::import("numbers").attr("Real"));
    if (PyBool_Check(value.ptr()) || !real) {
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

// A keyword that is a text or a list of them, as an option given again.
void add_options(std::vector<std::string>& args, const char* flag, const char* name,
                 py::handle value) {
  if (value.is_none() || py::isinstance<py::str>(value)) {
    add_option(args, flag, name, value, Kind::text);
    return;
  }
  for (const py::handle item : value) add_option(args, flag, name, item, Kind::text);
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

// The threads `jobs` asks for: every core for None.
int threads_of(py::handle jobs) {
  std::vector<std::string> args;
  add_option(args, "-j", "jobs", jobs, Kind::integer);
  return args.empty() ? embedded::default_threads() : parsed(args).jobs;
}

// The table options of the keywords that name them.
std::vector<std::string> table_args(py::handle year, py::handle value, py::handle by,
                                    py::handle annual, py::handle year_start,
                                    py::handle min_coverage, py::handle missing,
                                    py::handle decimal_comma, py::handle date_format) {
  std::vector<std::string> args;
  add_option(args, "--year-column", "year", year, Kind::text);
  add_options(args, "--value-column", "value", value);
  add_option(args, "--by", "by", by, Kind::text);
  add_option(args, "--annual", "annual", annual, Kind::text);
  add_option(args, "--year-start", "year_start", year_start, Kind::integer);
  add_option(args, "--min-coverage", "min_coverage", min_coverage, Kind::number);
  add_options(args, "--missing", "missing", missing);
  if (!decimal_comma.is_none() && decimal_comma.cast<bool>()) args.push_back("--decimal-comma");
  add_option(args, "--date-format", "date_format", date_format, Kind::text);
  return args;
}

// ---- Calls --------------------------------------------------------------------

// Runs `work` without the GIL; a long call is stopped by Python's interrupt,
// which is then raised here.
void run_released(bool long_call, const std::function<void()>& work) {
  bool interrupted = false;
  {
    const py::gil_scoped_release released;
    interrupted = embedded::run_stoppable(long_call, work, [] {
      const py::gil_scoped_acquire held;
      return PyErr_CheckSignals() != 0;
    });
  }
  if (interrupted) throw py::error_already_set();
}

TableRead read_text(std::string_view text, const tables::TableOptions& options) {
  const py::gil_scoped_release released;
  try {
    return embedded::read_table_text(text, options);
  } catch (const std::invalid_argument& error) {
    throw py::value_error(error.what());
  }
}

// ---- Results --------------------------------------------------------------------

// {column name: numpy array}, in the CSV's order.
py::dict to_dict(const ResultColumns& columns) {
  py::dict out;
  const auto rows = static_cast<py::ssize_t>(columns.rows());
  for (const ResultColumns::Column& column : columns.columns()) {
    const py::str name(std::string(column.name));
    if (column.kind == ResultColumns::Kind::status) {
      out[name] = py::array_t<std::int32_t>(rows, column.status.data());
    } else if (column.kind == ResultColumns::Kind::text) {
      py::array words(py::dtype("O"), std::vector<py::ssize_t>{rows});
      auto* items = static_cast<PyObject**>(words.mutable_data());
      for (py::ssize_t r = 0; r < rows; ++r) {
        PyObject* item = py::str(column.texts[static_cast<std::size_t>(r)]).release().ptr();
        Py_XDECREF(items[r]);
        items[r] = item;
      }
      out[name] = words;
    } else {
      out[name] = py::array_t<double>(rows, column.numbers.data());
    }
  }
  return out;
}

// Row `row` as {name: float, int or str}.
py::dict row_dict(const ResultColumns& columns, std::size_t row) {
  py::dict out;
  for (const ResultColumns::Column& column : columns.columns()) {
    const py::str name(std::string(column.name));
    if (column.kind == ResultColumns::Kind::status) {
      out[name] = py::int_(column.status[row]);
    } else if (column.kind == ResultColumns::Kind::text) {
      out[name] = py::str(column.texts[row]);
    } else {
      out[name] = py::float_(column.numbers[row]);
    }
  }
  return out;
}

// The network's summary per test: m, significant, expected, discoveries,
// Walker's smallest p, level and verdict.
py::list summary_of(const methods::NetworkP& p, double alpha) {
  static constexpr const char* kTests[] = {"autocorrelation", "trend", "mean", "variance"};
  const methods::NetworkSummary summary = methods::network_summary(p, alpha);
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

std::vector<std::string> english(const std::vector<Phrase>& phrases) {
  std::vector<std::string> out;
  out.reserve(phrases.size());
  for (const Phrase& phrase : phrases) out.push_back(phrase.en);
  return out;
}

// ---- Entries ------------------------------------------------------------------

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;
using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;
using IntArray = py::array_t<int, py::array::c_style | py::array::forcecast>;

// Series from this many values on run beside a watch for the interrupt,
// their parts on every core.
constexpr py::ssize_t kLongSeries = 4096;

// One series: {column: value}, its q-values those of a network of one.
py::dict analyse(const FloatArray& values, const std::optional<FloatArray>& years, py::handle n1,
                 py::handle split_year, py::handle alpha, py::handle permutations,
                 const std::string& name, const std::string& station) {
  if (values.ndim() != 1) throw py::value_error("values must be one-dimensional");
  if (years && (years->ndim() != 1 || years->size() != values.size())) {
    throw py::value_error("years must be one-dimensional and as long as values");
  }
  const AnalysisOptions options =
      embedded::analysis_of(parsed(analysis_args(n1, split_year, alpha, permutations)));
  const std::span<const float> x(values.data(), static_cast<std::size_t>(values.size()));
  const std::span<const float> t =
      years ? std::span<const float>(years->data(), x.size()) : std::span<const float>();
  const bool long_call = values.size() >= kLongSeries;
  // A short series is cheaper on this thread alone than with a helper started.
  const int threads = long_call ? embedded::default_threads() : 1;
  ResultColumns columns(1);
  run_released(long_call, [&] {
    columns.put(0, analyse_values(t, x, options, name, station, threads));
    columns.set_q();
  });
  return row_dict(columns, 0);
}

// Rows of a (cells, time) block, each a series over `years`.
py::dict analyse_block(const FloatArray& values, const DoubleArray& years, py::handle alpha,
                       py::handle permutations, py::handle n1, py::handle split_year,
                       py::handle jobs, bool network_p) {
  if (values.ndim() != 2) throw py::value_error("values must have the shape (cells, time)");
  if (years.ndim() != 1 || years.size() != values.shape(1)) {
    throw py::value_error("years must have the shape (time,)");
  }
  const AnalysisOptions options =
      embedded::analysis_of(parsed(analysis_args(n1, split_year, alpha, permutations)));
  const int threads = threads_of(jobs);
  const auto cells = static_cast<std::size_t>(values.shape(0));
  const auto time = static_cast<std::size_t>(values.shape(1));
  std::vector<float> t(time);
  for (std::size_t i = 0; i < time; ++i) t[i] = static_cast<float>(years.data()[i]);
  ResultColumns columns(cells);
  const float* data = values.data();
  run_released(cells > 1, [&] {
    for_each_part(cells, threads, [&](std::size_t cell) {
      columns.put(cell, analyse_values(t, std::span<const float>(data + cell * time, time), options,
                                       "", "", 1));
    });
    columns.set_q();
  });
  py::dict out = to_dict(columns);
  // Each row's p of the four tests in the network, for q-values over more
  // than one block.
  if (network_p) {
    py::array_t<double> p({static_cast<py::ssize_t>(cells), py::ssize_t{4}});
    double* into = p.mutable_data();
    for (std::size_t r = 0; r < cells; ++r) {
      for (std::size_t t = 0; t < 4; ++t) {
        const std::optional<double>& v = columns.p()[r][t];
        into[r * 4 + t] = v ? *v : std::numeric_limits<double>::quiet_NaN();
      }
    }
    out["network_p"] = p;
  }
  return out;
}

// The statistic and calendar named as the command line and CF name them.
tables::Statistic statistic_named(const std::string& name) {
  if (name == "mean") return tables::Statistic::mean;
  if (name == "max") return tables::Statistic::max;
  if (name == "min") return tables::Statistic::min;
  if (name == "sum") return tables::Statistic::sum;
  throw py::value_error("annual must be mean, max, min or sum, not '" + name + "'");
}

tables::Calendar calendar_named(const std::string& name) {
  if (name == "standard" || name == "gregorian" || name == "proleptic_gregorian") {
    return tables::Calendar::gregorian;
  }
  if (name == "noleap" || name == "365_day") return tables::Calendar::noleap;
  if (name == "all_leap" || name == "366_day") return tables::Calendar::all_leap;
  if (name == "360_day") return tables::Calendar::day360;
  throw py::value_error("calendar '" + name +
                        "' is not one of standard, gregorian, "
                        "proleptic_gregorian, noleap, 365_day, all_leap, 366_day, 360_day");
}

// The rows of a (cells, time) block of daily or monthly records, dated by
// (year, month, day) in increasing order, made annual as a table's records
// are: (years (Y,), values (cells, Y) with NaN for a year left out, and each
// row's count of years left out), Y the year labels from the first date's to
// the last's.
py::tuple annual_block(const DoubleArray& values, const IntArray& year, const IntArray& month,
                       const IntArray& day, const std::string& statistic, int year_start,
                       double min_coverage, bool monthly, const std::string& calendar,
                       py::handle jobs) {
  if (values.ndim() != 2) throw py::value_error("values must have the shape (cells, time)");
  const auto cells = static_cast<std::size_t>(values.shape(0));
  const auto time = static_cast<std::size_t>(values.shape(1));
  if (year.ndim() != 1 || month.ndim() != 1 || day.ndim() != 1 ||
      static_cast<std::size_t>(year.size()) != time ||
      static_cast<std::size_t>(month.size()) != time ||
      static_cast<std::size_t>(day.size()) != time) {
    throw py::value_error("year, month and day must have the shape (time,)");
  }
  if (year_start < 1 || year_start > 12) throw py::value_error("year_start must be 1..12");
  if (!(min_coverage >= 0.0 && min_coverage <= 1.0)) {
    throw py::value_error("min_coverage must be between 0 and 1");
  }
  const tables::AnnualSettings settings{statistic_named(statistic), year_start, min_coverage,
                                        calendar_named(calendar)};
  const tables::Resolution resolution =
      monthly ? tables::Resolution::monthly : tables::Resolution::daily;
  const int first = time ? tables::year_of(year.data()[0], month.data()[0], year_start) : 0;
  const int last =
      time ? tables::year_of(year.data()[time - 1], month.data()[time - 1], year_start) : -1;
  const auto labels = static_cast<std::size_t>(last - first + 1);
  py::array_t<double> years_out(static_cast<py::ssize_t>(labels));
  for (std::size_t k = 0; k < labels; ++k)
    years_out.mutable_data()[k] = first + static_cast<int>(k);
  py::array_t<float> out({static_cast<py::ssize_t>(cells), static_cast<py::ssize_t>(labels)});
  py::array_t<std::int32_t> left_out(static_cast<py::ssize_t>(cells));
  float* annual = out.mutable_data();
  std::int32_t* left = left_out.mutable_data();
  const double* data = values.data();
  const int* y = year.data();
  const int* m = month.data();
  const int* d = day.data();
  const int threads = threads_of(jobs);
  run_released(cells > 1, [&] {
    for_each_part(cells, threads, [&](std::size_t cell) {
      stop_point();
      tables::AnnualAggregator aggregator(settings, resolution);
      const double* row = data + cell * time;
      for (std::size_t t = 0; t < time; ++t) {
        aggregator.add(y[t], m[t], d[t], row[t], !std::isnan(row[t]), 0);
      }
      aggregator.finish();
      float* into = annual + cell * labels;
      std::fill(into, into + labels, std::numeric_limits<float>::quiet_NaN());
      for (std::size_t k = 0; k < aggregator.years().size(); ++k) {
        into[static_cast<std::size_t>(static_cast<int>(aggregator.years()[k]) - first)] =
            aggregator.values()[k];
      }
      left[cell] = static_cast<std::int32_t>(labels - aggregator.years().size());
    });
  });
  return py::make_tuple(years_out, out, left_out);
}

// A table file's bytes read into its series: {station, year, value, line}
// (one row per record analysed), the title, what was recognised and the
// warnings.
py::dict read_table(const py::bytes& bytes, py::handle year, py::handle value, py::handle by,
                    py::handle annual, py::handle year_start, py::handle min_coverage,
                    py::handle missing, py::handle decimal_comma, py::handle date_format) {
  const Options options = parsed(table_args(year, value, by, annual, year_start, min_coverage,
                                            missing, decimal_comma, date_format));
  const std::string text = bytes;
  const TableRead table = read_text(text, options.table);
  std::vector<std::string> stations, names;
  std::vector<double> years, values;
  std::vector<std::int64_t> lines;
  py::dict series_warnings;
  // A series without values keeps its place with one missing value, so that
  // its analysis fails as the command line's does (83).
  double some_year = 0.0;
  for (const tables::TableSeries& s : table.contents.series) {
    if (!s.years.empty()) some_year = s.years.front();
  }
  for (const tables::TableSeries& s : table.contents.series) {
    for (std::size_t k = 0; k < s.values.size(); ++k) {
      stations.push_back(s.station);
      years.push_back(s.years[k]);
      values.push_back(s.values[k]);
      lines.push_back(s.lines[k]);
    }
    if (s.values.empty()) {
      stations.push_back(s.station);
      years.push_back(some_year);
      values.push_back(std::numeric_limits<double>::quiet_NaN());
      lines.push_back(0);
    }
    names.push_back(s.station);
    series_warnings[py::str(s.station)] = english(s.warnings);
  }
  py::dict out;
  out["station"] = stations;
  out["year"] = py::array_t<double>(static_cast<py::ssize_t>(years.size()), years.data());
  out["value"] = py::array_t<double>(static_cast<py::ssize_t>(values.size()), values.data());
  out["line"] = py::array_t<std::int64_t>(static_cast<py::ssize_t>(lines.size()), lines.data());
  out["stations"] = names;
  out["title"] = table.layout.title;
  out["reading"] = table.reading.en;
  out["warnings"] = english(table.contents.warnings);
  out["series_warnings"] = series_warnings;
  return out;
}

// A frame's columns analysed as the command line analyses the table they
// make: ({column: array}, the network's summary). `lines`, `title` and the
// warnings, when given, stand for those of the file the frame was read from.
py::tuple analyse_frame(
    const std::vector<std::string>& names, const py::list& columns, std::size_t rows,
    const std::string& series, py::handle year, py::handle value, py::handle by, py::handle annual,
    py::handle year_start, py::handle min_coverage, py::handle n1, py::handle split_year,
    py::handle alpha, py::handle permutations, py::handle jobs,
    const std::optional<std::vector<std::int64_t>>& lines, const std::optional<std::string>& title,
    const std::optional<std::vector<std::string>>& file_warnings,
    const std::optional<std::map<std::string, std::vector<std::string>>>& series_warnings) {
  std::vector<std::string> args = table_args(year, value, by, annual, year_start, min_coverage,
                                             py::none(), py::none(), py::none());
  const std::vector<std::string> more = analysis_args(n1, split_year, alpha, permutations);
  args.insert(args.end(), more.begin(), more.end());
  const Options options = parsed(args);
  const int threads = threads_of(jobs);
  if (names.size() != columns.size()) throw py::value_error("a name for each column");
  std::vector<embedded::FrameColumn> frame(names.size());
  std::vector<DoubleArray> held;
  held.reserve(names.size());
  for (std::size_t c = 0; c < names.size(); ++c) {
    frame[c].name = names[c];
    const py::handle column = columns[c];
    if (py::isinstance<py::list>(column)) {
      frame[c].words = column.cast<std::vector<std::string>>();
      if (frame[c].words.size() != rows) throw py::value_error("columns of different lengths");
    } else {
      held.emplace_back(py::reinterpret_borrow<py::object>(column));
      if (held.back().ndim() != 1 || static_cast<std::size_t>(held.back().size()) != rows) {
        throw py::value_error("columns of different lengths");
      }
      frame[c].numbers = held.back().data();
    }
  }
  // The text is given back once read: the analysis needs only the table.
  TableRead table;
  {
    std::string text;
    {
      const py::gil_scoped_release released;
      text = embedded::frame_text(frame, rows);
    }
    table = read_text(text, options.table);
  }
  embedded::FileOrigin origin{lines, title, file_warnings, {}};
  if (series_warnings) origin.series_warnings = *series_warnings;
  embedded::take_origin(table, origin);
  ResultColumns out(table.contents.series.size());
  run_released(true, [&] {
    const std::vector<SeriesResult> results =
        analyse_table(table, series, options.table, embedded::analysis_of(options), threads);
    for (std::size_t s = 0; s < results.size(); ++s) out.put(s, results[s]);
    out.set_q();
  });
  return py::make_tuple(to_dict(out), summary_of(out.p(), options.alpha));
}

// q over the rows of p (series, 4), NaN where there is no p.
py::array_t<double> network_q_of(const DoubleArray& p) {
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
        py::arg("split_year") = py::none(), py::arg("jobs") = 1, py::arg("network_p") = false,
        "The series of a (cells, time) block over years (time,), NaN missing: {CSV column: "
        "array (cells,)}, q-values over the block's cells; one call, the GIL released. With "
        "network_p, also 'network_p': each row's p of the four tests in the network (cells, 4).");
  m.def("annual_block", &annual_block, py::arg("values"), py::arg("year"), py::arg("month"),
        py::arg("day"), py::kw_only(), py::arg("statistic") = "mean", py::arg("year_start") = 1,
        py::arg("min_coverage") = 1.0, py::arg("monthly") = false, py::arg("calendar") = "standard",
        py::arg("jobs") = 1,
        "Daily or monthly rows of a (cells, time) block dated (year, month, day) made annual as "
        "a table's: (years (Y,), values (cells, Y) NaN where left out, years left out per row).");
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
