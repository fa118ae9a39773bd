// SPDX-License-Identifier: MIT
// The analysis of series as every front runs it; failures of any kind end in
// the series' result.
#include "analysis/series_analysis.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <new>
#include <string>
#include <utility>

#include "analysis/analysis.h"
#include "analysis/exit_status.h"
#include "analysis/findings.h"
#include "analysis/series_parts.h"
#include "exact/exact.h"
#include "failures/failure_words.h"
#include "markup/markup_text.h"
#include "methods/network.h"
#include "methods/pettitt.h"
#include "parallel/for_each_part.h"
#include "parallel/stop_point.h"
#include "stats/checked_math.h"
#include "wording/shortest.h"

namespace {

[[noreturn]] void throw_math_error(const char* function, const char* kind) {
  // "run-time error M6201: MATH (sqrt: DOMAIN error)"
  throw SeriesFailure{exit_status::kMathError, math_error_phrase(function, kind)};
}

// The split the options ask for; refused when it does not fit the series.
std::int32_t first_sub_series_end(const AnalysisOptions& options, const ReadSeries& series,
                                  std::int32_t n) {
  if (options.n1) {
    if (*options.n1 > n) {
      const std::string range = "--n1 " + std::to_string(*options.n1);
      throw SeriesFailure{
          exit_status::kFirstSubSeriesEndOutside,
          Phrase(range + " is outside 0..", range + " esta fora de 0..") + std::to_string(n)};
    }
    return *options.n1;
  }
  if (options.split_year) {
    for (std::size_t i = 0; i < series.years.size(); ++i) {
      if (static_cast<double>(series.years[i]) == *options.split_year) {
        return static_cast<std::int32_t>(i + 1);
      }
    }
    const std::string year = shortest(*options.split_year);
    throw SeriesFailure{exit_status::kNoSuchYear,
                        {"no record has the year " + year + " given to --split-year",
                         "nenhum registo tem o ano " + year + " dado a --split-year"}};
  }
  return n / 2;
}

// Series from this many values on spread their parts over the threads
// given; shorter ones take a second thread only for Pettitt's permutation p,
// which is then most of their work.
constexpr std::size_t kSpreadValues = 4096;

// The threads for the parts of one series of n values, of `threads` free.
int series_threads(const AnalysisOptions& options, std::size_t n, int threads) {
  if (n >= kSpreadValues) return threads;
  return permutation_p_drawn(options.permutations, n) ? std::min(threads, 2) : 1;
}

[[noreturn]] void throw_table_error(const tables::TableError& error) {
  throw SeriesFailure{exit_status::kTableRefused, table_error_message(error), error.line};
}

// The reading's fields of a result for a series given whole.
void set_read(SeriesResult& result, const ReadSeries& series) {
  result.read = true;
  result.title = series.title;
  result.n = static_cast<std::int32_t>(series.values.size());
  if (!series.years.empty()) {
    result.first_year = series.years.front();
    result.last_year = series.years.back();
  }
}

}  // namespace

Phrase table_error_message(const tables::TableError& error) {
  Phrase message = error.message;
  if (error.line > 0) {
    const std::string number = std::to_string(error.line);
    message = Phrase("line " + number + ": ", "linha " + number + ": ") + message + ": " +
              quoted_excerpt(error.text);
  }
  return message;
}

void throw_stopped() {
  throw SeriesFailure{exit_status::kStopped, {"stopped by a signal", "parada por um sinal"}};
}

const Phrase& out_of_memory_message() {
  static const Phrase message = diagnostic_phrase(41);
  return message;
}

void run_guarded(SeriesResult& result, const std::function<void()>& work) {
  // Made before any work, so that running out of memory needs no new text.
  const Phrase& out_of_memory = out_of_memory_message();
  // A stop ends the work at the next stop point.
  struct Restore {
    StopHandler replaced = set_thread_stop_handler(throw_stopped);
    ~Restore() { set_thread_stop_handler(replaced); }
  } restore;
  // The handlers allocate nothing but the copy of the message, which may
  // fail while other threads still allocate: the message is then left
  // empty (the writers name status 41 by its catalog text).
  const auto fail = [&](int status, Phrase&& message, std::int64_t line) {
    discard_all(result.pending);
    result.pending.clear();
    result.analysed = false;
    result.status = status;
    result.line = line;
    result.message = std::move(message);
  };
  try {
    try {
      try {
        work();
      } catch (const tables::TableError& error) {
        throw_table_error(error);
      }
    } catch (SeriesFailure& failure) {
      fail(failure.status, std::move(failure.message), failure.line);
    }
  } catch (const std::bad_alloc&) {
    // The series' memory has been given back by the time this runs.
    fail(exit_status::kOutOfMemory, Phrase(), 0);
    try {
      result.message = out_of_memory;
    } catch (const std::bad_alloc&) {
      result.message = Phrase();
    }
  }
}

void analyse_read_series(SeriesResult& result, const AnalysisOptions& options, ReadSeries& series,
                         int threads, const std::function<void()>& checks) {
  const std::vector<float>& values = series.values;
  stop_point();
  // A math-library error fails this series alone.
  set_thread_math_error_handler(throw_math_error);
  struct Restore {
    ~Restore() { set_thread_math_error_handler(nullptr); }
  } restore;
  // The checks, then the serial tests and the split, as the four tests take
  // them; the further parts of a long series start before the checks and
  // are given up should the series fail there. The checks and the two
  // serial tests run at once on a long series.
  // (With fewer than five threads the slope's selections have them.)
  const bool early = values.size() >= kSpreadValues && threads >= 5;
  SeriesParts parts(series_threads(options, values.size(), threads), throw_stopped,
                    throw_math_error);
  SerialTallies tallies;
  // Twice the mid-ranks of the values, which the change point and the
  // persistence findings of a series of finite values both take.
  const bool finite =
      std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
  const std::vector<std::int32_t> twice =
      finite && values.size() < kSpreadValues
          ? methods::twice_mid_ranks(std::vector<double>(values.begin(), values.end()))
          : std::vector<std::int32_t>();
  const auto lag1_test = [&] {
    run_lag1_test(values.data(), result.n, result.outcomes, tallies.lag1);
  };
  const auto trend_test = [&] {
    run_trend_test(values.data(), result.n, result.outcomes, tallies.trend);
  };
  const std::shared_future<void> lag1 =
      early ? parts.start(lag1_test) : SeriesParts::later(lag1_test);
  const std::shared_future<void> trend =
      early ? parts.start(trend_test) : SeriesParts::later(trend_test);
  const std::shared_future<void> counted = SeriesParts::later([lag1, trend] {
    lag1.get();
    trend.get();
  });
  std::int32_t n1 = 0;
  SeriesFindings found = findings_of(
      series.years, values, result.outcomes, tallies, counted, options.permutations, parts,
      [&] {
        checks();
        series.lines = {};  // only the checks read them
        counted.get();
        n1 = first_sub_series_end(options, series, result.n);
      },
      [&] {
        // The two homogeneity tests and the exact p-values.
        run_sub_series_tests(values.data(), result.n, n1, result.outcomes);
        result.n1 = n1;
        result.analysed = true;
        if (!sub_series_both_filled(result.n, n1)) {
          const std::string sizes =
              "(N1 = " + std::to_string(n1) + ", N2 = " + std::to_string(result.n - n1) + "): ";
          result.warnings.push_back(
              Phrase("an empty sub-series " + sizes, "uma sub-serie vazia " + sizes) +
              Phrase("the homogeneity tests of the mean and of the variance do not apply",
                     "os testes de homogeneidade da media e da variancia nao se aplicam"));
        }
        stop_point();
        // The trend test has counted S and the ties already; the lag-1
        // test's exact p is that of its own null (add_persistence_findings).
        ExactCounted known;
        if (tallies.trend.counted) {
          known.trend_s = tallies.trend.s;
          known.tied = tallies.trend.tied_y != 0;
        }
        known.autocorrelation = false;
        result.exact = exact_p_values(values.data(), result.n, n1, known);
        stop_point();
      },
      twice);
  result.trend_slope = found.trend_slope;
  result.findings = std::move(found.findings);
  add_persistence_findings(result, values, options.permutations, options.alpha, twice,
                           &tallies.trend);
  decide(result, options.alpha);
  stop_point();
}

void analyse_given_series(SeriesResult& result, const AnalysisOptions& options, ReadSeries& series,
                          std::span<const Phrase> file_warnings,
                          std::span<const Phrase> series_warnings, int threads) {
  set_read(result, series);
  result.warnings.assign(file_warnings.begin(), file_warnings.end());
  result.warnings.insert(result.warnings.end(), series_warnings.begin(), series_warnings.end());
  if (series.values.empty()) {
    throw SeriesFailure{
        exit_status::kNoValues,
        {"no values: every row of the column " + result.station + " is missing",
         "sem valores: todas as linhas da coluna " + result.station + " estao em falta"}};
  }
  analyse_read_series(result, options, series, threads, [&] {
    const std::vector<Phrase> checks = warnings_of(series);
    result.warnings.insert(result.warnings.end(), checks.begin(), checks.end());
  });
}

SeriesResult analyse_values(std::span<const float> years, std::span<const float> values,
                            const AnalysisOptions& options, const std::string& series,
                            const std::string& station, int threads) {
  SeriesResult result;
  run_guarded(result, [&] {
    result.series = series;
    result.station = station;
    ReadSeries read;
    read.years.reserve(values.size());
    read.values.reserve(values.size());
    read.lines.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      const float year = years.empty() ? static_cast<float>(i + 1) : years[i];
      if (std::isnan(values[i])) continue;
      read.years.push_back(year);
      read.values.push_back(values[i]);
      read.lines.push_back(static_cast<std::int64_t>(i) + 1);
    }
    if (const auto refusal = years_refusal(years)) {
      throw SeriesFailure{refusal->status, refusal->message, refusal->line};
    }
    analyse_given_series(result, options, read, {}, {}, threads);
  });
  return result;
}

std::optional<TableRead> read_delimited(const LinesFromStart& lines,
                                        const tables::TableOptions& options) {
  std::optional<tables::Layout> layout;
  {
    const std::unique_ptr<tables::LineSource> sample = lines();
    layout = tables::detect_layout(tables::sample_lines(*sample), options);
  }
  if (!layout) return std::nullopt;
  const std::unique_ptr<tables::LineSource> all = lines();
  return read_with_layout(*all, std::move(*layout), options);
}

TableRead read_with_layout(tables::LineSource& lines, tables::Layout layout,
                           const tables::TableOptions& options) {
  TableRead table;
  table.contents = tables::read_table(lines, layout, options);
  table.reading = tables::describe_layout(layout, options);
  table.layout = std::move(layout);
  return table;
}

std::vector<SeriesResult> analyse_table(TableRead& table, const std::string& series,
                                        const tables::TableOptions& table_options,
                                        const AnalysisOptions& options, int threads,
                                        const AfterSeries& after) {
  tables::TableContents& contents = table.contents;
  const std::size_t parts = contents.series.size();
  std::vector<ReadSeries> read(parts);
  std::vector<SeriesResult> results(parts);
  for (std::size_t i = 0; i < parts; ++i) {
    tables::TableSeries& table_series = contents.series[i];
    SeriesResult& result = results[i];
    result.series = series;
    result.station = table_series.station;
    result.reading = table.reading;
    result.part = i;
    result.parts = parts;
    if (table_options.annual || table.layout.one_a_year) {
      result.year_start = table_options.year_start;
    }
    read[i].title = std::move(table_series.title);
    read[i].years = std::move(table_series.years);
    read[i].values = std::move(table_series.values);
    read[i].lines = std::move(table_series.lines);
  }
  // Threads the series leave over go to the parts of each.
  const int each = parts == 0 || parts >= static_cast<std::size_t>(threads)
                       ? 1
                       : threads / static_cast<int>(parts);
  // The helpers run with this thread's handlers, its stop request among them.
  try {
    for_each_part(parts, threads, [&](std::size_t i) {
      run_guarded(results[i], [&] {
        // A series the file does not decide is refused alone.
        if (contents.series[i].refusal) throw *contents.series[i].refusal;
        analyse_given_series(results[i], options, read[i], contents.warnings,
                             contents.series[i].warnings, each);
        if (after) after(results[i], read[i]);
      });
      read[i] = ReadSeries();
    });
  } catch (...) {
    // Out of memory before a part's guard could start (its work's wrapper
    // allocates): the table fails whole, and no part's file is left.
    for (const SeriesResult& result : results) discard_all(result.pending);
    throw;
  }
  return results;
}

void set_network_q(std::span<SeriesResult> results) {
  methods::NetworkP p;
  p.reserve(results.size());
  for (const SeriesResult& result : results) p.push_back(network_p(result));
  const methods::NetworkP q = methods::network_q(p);
  for (std::size_t s = 0; s < results.size(); ++s) results[s].findings.q = q[s];
}
