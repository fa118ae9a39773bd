// SPDX-License-Identifier: MIT
// The R front: a thin Rcpp layer over the library entry and the
// interpreters' helpers (embedded/embedded.h). A bad option is an R error
// with the command line's words; a long call looks for R's interrupt every
// 20 ms (R_CheckUserInterrupt, run where it cannot jump out of the call).
#include <R_ext/Utils.h>
#include <Rcpp.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/series_analysis.h"
#include "embedded/embedded.h"
#include "methods/network.h"
#include "outputs/csv.h"
#include "wording/shortest.h"

using embedded::ResultColumns;

namespace {

// The options given by name in `options` (NULL for one not given), as the
// command line's words: a number, a whole number, a text or a flag, each
// one value long; else an R error that names it.
struct Named {
  const char* name;
  const char* flag;
  enum Kind { integer, number, text, texts, flag_only } kind;
};
constexpr Named kOptions[] = {
    {"n1", "--n1", Named::integer},
    {"split_year", "--split-year", Named::number},
    {"alpha", "--alpha", Named::number},
    {"permutations", "--permutations", Named::integer},
    {"year", "--year-column", Named::text},
    {"value", "--value-column", Named::texts},
    {"by", "--by", Named::text},
    {"annual", "--annual", Named::text},
    {"year_start", "--year-start", Named::integer},
    {"min_coverage", "--min-coverage", Named::number},
    {"jobs", "-j", Named::integer},
};

std::vector<std::string> option_args(const Rcpp::List& options) {
  std::vector<std::string> args;
  const Rcpp::CharacterVector given = options.names();
  for (R_xlen_t i = 0; i < options.size(); ++i) {
    const std::string name(given[i]);
    SEXP value = options[i];
    if (Rf_isNull(value)) continue;
    const Named* known = nullptr;
    for (const Named& option : kOptions) {
      if (name == option.name) known = &option;
    }
    if (known == nullptr) Rcpp::stop("unknown option " + name);
    if (known->kind == Named::text || known->kind == Named::texts) {
      if (!Rf_isString(value) || (known->kind == Named::text && Rf_length(value) != 1)) {
        Rcpp::stop(name + " must be a character string");
      }
      for (R_xlen_t k = 0; k < Rf_xlength(value); ++k) {
        args.push_back(known->flag);
        args.push_back(CHAR(STRING_ELT(value, k)));
      }
      continue;
    }
    if (!(Rf_isInteger(value) || Rf_isReal(value)) || Rf_length(value) != 1 ||
        Rf_isLogical(value)) {
      Rcpp::stop(name +
                 (known->kind == Named::integer ? " must be a whole number" : " must be a number"));
    }
    const double number = Rf_asReal(value);
    args.push_back(known->flag);
    // A whole number as the command line writes it; any other as the
    // shortest text that reads back to it (the parser then refuses it).
    args.push_back(known->kind == Named::integer && number == static_cast<std::int64_t>(number)
                       ? std::to_string(static_cast<std::int64_t>(number))
                       : shortest(number));
  }
  return args;
}

// R's interrupt, looked for without letting it jump out of this call.
void check_interrupt(void*) {
  R_CheckUserInterrupt();
}

bool interrupt_pending() {
  return R_ToplevelExec(check_interrupt, nullptr) == FALSE;
}

// Runs `work`; a long call is stopped by R's interrupt, which then ends the
// call as an interrupt.
void run_interruptible(bool long_call, const std::function<void()>& work) {
  if (embedded::run_stoppable(long_call, work, interrupt_pending)) {
    throw Rcpp::internal::InterruptedException();
  }
}

// The columns as an R list: numbers double (NA where the CSV's field is
// empty), status integer, words character.
Rcpp::List to_list(const ResultColumns& columns) {
  const std::vector<ResultColumns::Column>& all = columns.columns();
  Rcpp::List out(all.size());
  Rcpp::CharacterVector names(all.size());
  for (std::size_t c = 0; c < all.size(); ++c) {
    const ResultColumns::Column& column = all[c];
    names[c] = std::string(column.name);
    if (column.kind == ResultColumns::Kind::status) {
      out[c] = Rcpp::IntegerVector(column.status.begin(), column.status.end());
    } else if (column.kind == ResultColumns::Kind::text) {
      Rcpp::CharacterVector words(column.texts.size());
      for (std::size_t r = 0; r < column.texts.size(); ++r) {
        words[r] = Rf_mkCharCE(column.texts[r].c_str(), CE_UTF8);
      }
      out[c] = words;
    } else {
      Rcpp::NumericVector numbers(column.numbers.begin(), column.numbers.end());
      for (R_xlen_t r = 0; r < numbers.size(); ++r) {
        if (std::isnan(numbers[r])) numbers[r] = NA_REAL;
      }
      out[c] = numbers;
    }
  }
  out.attr("names") = names;
  return out;
}

}  // namespace

// [[Rcpp::export(.csv_columns)]]
Rcpp::CharacterVector csv_column_names() {
  Rcpp::CharacterVector names;
  for (const CsvColumn& column : csv_columns()) names.push_back(std::string(column.name));
  return names;
}

// [[Rcpp::export(.analyse)]]
Rcpp::List analyse_series(Rcpp::NumericVector values, Rcpp::Nullable<Rcpp::NumericVector> years,
                          Rcpp::List options, std::string station) {
  const AnalysisOptions analysis =
      embedded::analysis_of(embedded::parsed_options(option_args(options)));
  // R's numbers in double, taken as single precision as the command line
  // reads them; NA and NaN are missing values.
  std::vector<float> x(values.begin(), values.end());
  std::vector<float> t;
  if (years.isNotNull()) {
    const Rcpp::NumericVector given(years);
    if (given.size() != values.size()) Rcpp::stop("years and values differ in length");
    t.assign(given.begin(), given.end());
  }
  const bool long_call = x.size() >= 4096;
  ResultColumns columns(1);
  run_interruptible(long_call, [&] {
    columns.put(0, analyse_values(t, x, analysis, "", station,
                                  long_call ? embedded::default_threads() : 1));
    columns.set_q();
  });
  return to_list(columns);
}

// [[Rcpp::export(.analyse_table)]]
Rcpp::List analyse_frame(Rcpp::List frame, Rcpp::List options) {
  const Options parsed = embedded::parsed_options(option_args(options));
  const bool jobs_given = options.containsElementNamed("jobs") && !Rf_isNull(options["jobs"]);
  const int threads = jobs_given ? parsed.jobs : embedded::default_threads();
  const Rcpp::CharacterVector names = frame.names();
  std::vector<embedded::FrameColumn> columns(frame.size());
  std::size_t rows = 0;
  for (R_xlen_t c = 0; c < frame.size(); ++c) {
    embedded::FrameColumn& column = columns[c];
    column.name = std::string(names[c]);
    SEXP values = frame[c];
    rows = static_cast<std::size_t>(Rf_xlength(values));
    if (Rf_isReal(values)) {
      column.numbers = REAL(values);
    } else if (Rf_isString(values)) {
      for (R_xlen_t r = 0; r < Rf_xlength(values); ++r) {
        SEXP word = STRING_ELT(values, r);
        column.words.push_back(word == NA_STRING ? "" : Rf_translateCharUTF8(word));
      }
    } else {
      Rcpp::stop("column " + column.name + " must be numbers or character strings");
    }
  }
  for (const embedded::FrameColumn& column : columns) {
    if ((column.numbers == nullptr && column.words.size() != rows)) {
      Rcpp::stop("columns of different lengths");
    }
  }
  TableRead table = embedded::read_table_text(embedded::frame_text(columns, rows), parsed.table);
  ResultColumns out(table.contents.series.size());
  run_interruptible(true, [&] {
    const std::vector<SeriesResult> results =
        analyse_table(table, "", parsed.table, embedded::analysis_of(parsed), threads);
    for (std::size_t s = 0; s < results.size(); ++s) out.put(s, results[s]);
    out.set_q();
  });
  return to_list(out);
}

// [[Rcpp::export(.csv_number)]]
double csv_number(std::string text) {
  // A CSV field read as the fronts read it (correctly rounded), for tests.
  double value = NA_REAL;
  if (!text.empty()) std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}
