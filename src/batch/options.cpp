// SPDX-License-Identifier: MIT
// The command line's options, parsed with getopt_long into a plain struct.
#include "batch/options.h"

#include <getopt.h>

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

#include "platform/platform.h"
#include "results/layouts.h"

namespace {

enum LongOnly : int {
  kCsv = 256,
  kAlpha,
  kPermutations,
  kN1,
  kSplitYear,
  kResultsDir,
  kHelp,
  kVersion,
  kPlot,
  kYearColumn,
  kValueColumn,
  kNotMissing,
  kSkip,
  kThousands,
  kBy,
  kMissing,
  kDecimalComma,
  kDateFormat,
  kAnnual,
  kYearStart,
  kMinCoverage,
  kLang,
  kUnit,
  kReplace
};

constexpr option kLongOptions[] = {
    {"csv", no_argument, nullptr, kCsv},
    {"n1", required_argument, nullptr, kN1},
    {"split-year", required_argument, nullptr, kSplitYear},
    {"results-dir", required_argument, nullptr, kResultsDir},
    {"plot", required_argument, nullptr, kPlot},
    {"replace", no_argument, nullptr, kReplace},
    {"jobs", required_argument, nullptr, 'j'},
    {"alpha", required_argument, nullptr, kAlpha},
    {"permutations", required_argument, nullptr, kPermutations},
    {"year-column", required_argument, nullptr, kYearColumn},
    {"value-column", required_argument, nullptr, kValueColumn},
    {"not-missing", required_argument, nullptr, kNotMissing},
    {"skip", required_argument, nullptr, kSkip},
    {"thousands", required_argument, nullptr, kThousands},
    {"by", required_argument, nullptr, kBy},
    {"missing", required_argument, nullptr, kMissing},
    {"decimal-comma", no_argument, nullptr, kDecimalComma},
    {"date-format", required_argument, nullptr, kDateFormat},
    {"annual", required_argument, nullptr, kAnnual},
    {"year-start", required_argument, nullptr, kYearStart},
    {"min-coverage", required_argument, nullptr, kMinCoverage},
    {"lang", required_argument, nullptr, kLang},
    {"unit", required_argument, nullptr, kUnit},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

constexpr int kMostJobs = 1024;
constexpr std::int32_t kMostPermutations = 10'000'000;

// The whole text as one number of type T, or nothing.
template <typename T>
std::optional<T> whole_number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return {};
  return value;
}

std::string option_name(int code) {
  if (code == 'j' || code == 'h') return "-" + std::string(1, static_cast<char>(code));
  for (const option& o : kLongOptions) {
    if (o.val == code && o.name != nullptr) return std::string("--") + o.name;
  }
  return "-" + std::string(1, static_cast<char>(code));
}

}  // namespace

ParsedCommandLine parse_command_line(int argc, char* argv[]) {
  ParsedCommandLine parsed;
  Options& options = parsed.options;
  const auto refuse = [&](std::string error) {
    parsed.outcome = ParsedCommandLine::Outcome::usage_error;
    parsed.error = std::move(error);
    return parsed;
  };
  opterr = 0;  // the messages are the program's own
  optind = 0;  // a full restart, so that the parser can be used more than once
  for (;;) {
    int index = -1;
    const int code = getopt_long(argc, argv, ":hj:", kLongOptions, &index);
    if (code == -1) break;
    const std::string_view value = optarg != nullptr ? optarg : "";
    switch (code) {
      case kCsv:
        options.csv = true;
        break;
      case kN1: {
        const auto n1 = whole_number<std::int32_t>(value);
        if (!n1 || *n1 < 0) {
          return refuse("invalid value for --n1: '" + std::string(value) +
                        "' (a whole number from 0)");
        }
        options.n1 = n1;
        options.split_year.reset();
        break;
      }
      case kSplitYear: {
        const auto year = whole_number<double>(value);
        if (!year || !std::isfinite(*year)) {
          return refuse("invalid value for --split-year: '" + std::string(value) + "'");
        }
        options.split_year = year;
        options.n1.reset();
        break;
      }
      case kResultsDir:
        if (value.empty()) return refuse("--results-dir needs a directory");
        options.results_dir = value;
        break;
      case kPlot:
        if (value.empty()) return refuse("--plot needs a directory");
        options.plot_dir = value;
        break;
      case kReplace:
        options.replace = true;
        break;
      case 'j': {
        const auto jobs = whole_number<int>(value);
        if (!jobs || *jobs < 1 || *jobs > kMostJobs) {
          return refuse("invalid value for --jobs: '" + std::string(value) + "' (1 to " +
                        std::to_string(kMostJobs) + ")");
        }
        options.jobs = *jobs;
        break;
      }
      case kYearColumn:
      case kValueColumn:
      case kBy:
        if (value.empty()) return refuse(option_name(code) + " needs a column name or number");
        if (code == kYearColumn) options.table.year_column = value;
        if (code == kValueColumn) options.table.value_columns.emplace_back(value);
        if (code == kBy) options.table.by = value;
        break;
      case kMissing: {
        // Tokens separated by commas; the option may be given again.
        std::size_t begin = 0;
        for (;;) {
          const std::size_t comma = value.find(',', begin);
          const std::string_view token = value.substr(begin, comma - begin);
          if (token.empty()) return refuse("--missing needs tokens separated by commas");
          options.table.missing.emplace_back(token);
          if (comma == std::string_view::npos) break;
          begin = comma + 1;
        }
        break;
      }
      case kNotMissing: {
        // Numbers separated by commas, each written with a decimal point.
        std::size_t begin = 0;
        for (;;) {
          const std::size_t comma = value.find(',', begin);
          const std::string_view token = value.substr(begin, comma - begin);
          if (!tables::parse_double(token, false)) {
            return refuse("--not-missing needs numbers separated by commas: '" +
                          std::string(value) + "'");
          }
          options.table.not_missing.emplace_back(token);
          if (comma == std::string_view::npos) break;
          begin = comma + 1;
        }
        break;
      }
      case kSkip: {
        const auto lines = whole_number<std::int64_t>(value);
        if (!lines || *lines < 0 || *lines > 1'000'000'000) {
          return refuse("invalid value for --skip: '" + std::string(value) +
                        "' (a number of lines, 0 or more)");
        }
        options.table.skip = static_cast<std::size_t>(*lines);
        break;
      }
      case kThousands:
        if (value == "." || value == ",") {
          options.table.thousands = value.front();
        } else if (value == "none") {
          options.table.thousands = '\0';
        } else {
          return refuse("invalid value for --thousands: '" + std::string(value) +
                        "' (., , or none)");
        }
        break;
      case kDecimalComma:
        options.table.decimal_comma = true;
        break;
      case kDateFormat:
        if (value == "DMY" || value == "dmy") {
          options.table.date_order = tables::DateOrder::day_first;
        } else if (value == "MDY" || value == "mdy") {
          options.table.date_order = tables::DateOrder::month_first;
        } else {
          return refuse("invalid value for --date-format: '" + std::string(value) +
                        "' (DMY or MDY)");
        }
        break;
      case kAnnual: {
        constexpr std::pair<std::string_view, tables::Statistic> kStatistics[] = {
            {"mean", tables::Statistic::mean},
            {"max", tables::Statistic::max},
            {"min", tables::Statistic::min},
            {"sum", tables::Statistic::sum}};
        options.table.annual.reset();
        for (const auto& [name, statistic] : kStatistics) {
          if (value == name) options.table.annual = statistic;
        }
        if (!options.table.annual) {
          return refuse("invalid value for --annual: '" + std::string(value) +
                        "' (mean, max, min or sum)");
        }
        break;
      }
      case kYearStart: {
        const auto month = whole_number<int>(value);
        if (!month || *month < 1 || *month > 12) {
          return refuse("invalid value for --year-start: '" + std::string(value) +
                        "' (a month, 1 to 12)");
        }
        options.table.year_start = *month;
        break;
      }
      case kMinCoverage: {
        const auto share = whole_number<double>(value);
        if (!share || !(*share > 0.0 && *share <= 1.0)) {
          return refuse("invalid value for --min-coverage: '" + std::string(value) +
                        "' (above 0, at most 1)");
        }
        options.table.min_coverage = *share;
        break;
      }
      case kLang: {
        const auto language = language_named(value);
        if (!language) {
          return refuse("invalid value for --lang: '" + std::string(value) + "' (pt or en)");
        }
        options.language = *language;
        break;
      }
      case kUnit:
        options.unit = std::string(value);
        break;
      case kAlpha: {
        const auto alpha = whole_number<double>(value);
        if (!alpha || !(*alpha > 0.0 && *alpha < 1.0)) {
          return refuse("invalid value for --alpha: '" + std::string(value) +
                        "' (a level between 0 and 1, such as 0.05)");
        }
        options.alpha = *alpha;
        break;
      }
      case kPermutations: {
        const auto draws = whole_number<std::int32_t>(value);
        if (!draws || *draws < 0 || *draws > kMostPermutations) {
          return refuse("invalid value for --permutations: '" + std::string(value) + "' (0 to " +
                        std::to_string(kMostPermutations) + ")");
        }
        options.permutations = *draws;
        break;
      }
      case 'h':
      case kHelp:
        parsed.outcome = ParsedCommandLine::Outcome::help;
        return parsed;
      case kVersion:
        parsed.outcome = ParsedCommandLine::Outcome::version;
        return parsed;
      case ':': {
        // Some getopt_long (the Windows C library's) also take a value given
        // to an option that has none ("--help=x") as a missing one.
        const std::string typed = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        const std::size_t equals = typed.find('=');
        if (typed.rfind("--", 0) == 0 && equals != std::string::npos) {
          return refuse("option '" + typed.substr(0, equals) + "' takes no value: '" + typed + "'");
        }
        return refuse("option '" + option_name(optopt) + "' requires an argument");
      }
      default: {
        // A long option is named whole as typed ("--help=x", "--colour");
        // getopt_long has stepped past it. A short one by its letter.
        if (optopt == 0 || optopt >= kCsv) {
          const std::string typed = optind > 0 && optind <= argc ? argv[optind - 1] : "";
          const std::size_t equals = typed.find('=');
          if (optopt != 0 && equals != std::string::npos) {
            return refuse("option '" + typed.substr(0, equals) + "' takes no value: '" + typed +
                          "'");
          }
          return refuse("unrecognized option '" + typed + "'");
        }
        return refuse("unrecognized option '-" + std::string(1, static_cast<char>(optopt)) + "'");
      }
    }
  }
  for (int i = optind; i < argc; ++i) options.series.emplace_back(argv[i]);
  // --year-start also labels dates one a year: the table's reading decides.
  if (options.table.min_coverage != 1.0 && !options.table.annual) {
    return refuse("--min-coverage goes with --annual mean|max|min|sum");
  }
  if (options.series.empty()) return refuse("no series file given");
  return parsed;
}

std::string usage_text() {
  return R"(Usage: hydrorand [OPTIONS] SERIES...
       hydrorand                (no arguments: the interactive dialogue)
Apply four randomness tests (autocorrelation, trend, homogeneity of the mean
and of the variance) to each annual series file. SERIES is a path of any
length, or - for standard input.

  --csv                 write one CSV table on standard output (a header row,
                        then one row per series in argument order) instead of
                        the readable report
  --n1 N1               split every series after position N1 (0 <= N1 <= N)
  --split-year YEAR     split after the record whose year is YEAR
                        (default split: the first sub-series holds N/2
                        values, rounded down)
  --results-dir DIR     also write each series' fixed 30-line results file
                        into DIR, named after the series file
  --plot DIR            also draw each analysed series as DIR/<series file
                        name>.svg and write DIR/index.html, one page of the
                        whole batch (DIR and its parents are made when
                        missing)
  --replace             replace the results files, pictures and page that
                        are there already (without it the batch is refused,
                        before any series is analysed, when one is there)
  -j, --jobs N          analyse N series at once (default: one per core);
                        the output keeps the order of the arguments
  --alpha A             the level of every verdict of the report, the
                        pictures and the page (default 0.05)
  --permutations B      random orders of the ranks for Pettitt's permutation
                        p (default 9999; 0 for none; series of at most 1000
                        values)
  --lang LANG           the language of the report, the pictures and the
                        page: pt (Portuguese without diacritics, the
                        default) or en (English)
  --unit TEXT           the unit of the values on the pictures' axis
                        (default: the title's last parentheses, as in (mm))

Tables (a file with a header naming the year column, ';' as delimiter, or
more than one column of values is read as a delimited table; the delimiter,
';' ',' tab or blanks, is found from the file; "quoted" fields, '#' comment
lines, blank lines and a byte-order mark are allowed; one series per value
column, each CSV row naming it in the column station):
  --year-column NAME|N  the column of the years or dates (default: the first
                        headed ano, year, data, date, ano_hidrologico..., else
                        the first whose values are years or dates)
  --value-column NAME|N a column of values to analyse (repeatable; default:
                        every numeric column)
  --by NAME|N           a long table: one series per value of this column
                        (a station code), in order of first appearance
  --missing TOKEN,...   further tokens of a missing value (-9999, 999.9);
                        empty fields, NA, N/A, NaN, -, --, ? always are, and
                        a header's "missing values are indicated by X";
                        -9999, -999, -99.9, 9999, 99999 in a value column
                        refuse its series until named here or in
  --not-missing N,...   numbers among those markers that are true values
  --skip N              the first N lines are no part of the table (titles,
                        metadata, '#' and '//' comments and rows of
                        delimiters alone are passed over without it)
  --decimal-comma       a comma in a number is a decimal comma (always so
                        with ';' as the delimiter)
  --thousands .|,|none  the separator of thousands in the values (default:
                        decided from each column: 1.234,5 or "1,234.5" read
                        when only that reading fits; refused when two do)
  --date-format DMY|MDY the order of day and month in dates such as
                        01/10/1961, when the dates do not decide it
  --annual STAT         daily or monthly records made annual: mean, max, min
                        or sum of each year's records
  --year-start MONTH    with --annual, or dates one a year (annual peaks), the
                        year starts in MONTH (1 to 12; 10: October 1961 to
                        September 1962 is 1961/62)
  --min-coverage F      with --annual, keep a year when this share of its
                        days or months is present (0 < F <= 1; default 1)
  -h, --help            display this help and exit
      --version         output version information and exit

Beyond the four tests (report, the CSV columns after station, pictures, page;
x in double, positions t = 1..n, Z = 1.959963984540054):
  change point     Pettitt (1979): K = max |2 (r_1 + ... + r_t) - t (n + 1)|
                   over t < n (r: mid-ranks), at the year of record t*;
                   p = min(1, 2 exp(-6 K^2 / (n^3 + n^2))), and the
                   permutation p (1 + #{K*_j >= K}) / (B + 1) for n <= 1000,
                   draw j of the series' kind (n and its tie groups' sizes
                   in value order, or reversed if that comes first) from a
                   seed mixed from the kind's hash and j: the same p for the
                   same n, ties and K in any run (doc/methods.md)
  corrected trend  Hamed and Rao (1998): Var S times 1 + 2/(n(n-1)(n-2))
                   sum (n-k)(n-k-1)(n-k-2) rho(k), rho the lag-k correlations
                   of the ranks of x_t - beta t beyond Z/sqrt(n) (beta: Sen's
                   slope on positions); none when the factor is <= 0
  pre-whitened     Yue, Pilon, Phinney and Cavadias (2002): the trend test of
                   x'_t - r1 x'_(t-1) + beta t, x' = x - beta t, t = 2..n
  slope interval   Sen (1968), Gilbert (1987): the slopes of ranks
                   floor((N' - C)/2 + 1/2) and floor((N' + C)/2 + 1/2) + 1,
                   C = Z sqrt(Var S)
  tau-b            Kendall (1945): of the trend and of the lag-1 pairs
  normal p         erfc(|z| / sqrt 2) from each test's z in double
  q, network       Benjamini and Hochberg (1995) over the batch; Walker's
                   test: the smallest p against 1 - (1 - alpha)^(1/m)
  AR(1) trend      Hamed (2009) and Hamed and Rao (1998): rho of x_t = a + b t
                   + rho x_(t-1) by least squares, (n rho + 2)/(n - 4) within
                   +-0.95; the trend where both the trend test of
                   x_t - rho x_(t-1) and S with Var S times 1 + 2/(n(n-1)(n-2))
                   sum (n-k)(n-k-1)(n-k-2) (6/pi) asin(rho^k/2) find one
  pre-whitened     y_t = x_t - r1 x_(t-1): Pettitt's test (its permutation p),
                   the rank-sum test; the squared-ranks test of the normal
                   scores so pre-whitened
  lag-1 null       the lag-1 test's exact p over the orders of the series
                   itself, P(|S* - E S*| >= |S - E S*|), E S* = -(n - 2)/3
                   without ties; beyond 10^6 units of work drawn per kind
  long memory      where the verdict finds something: fGn's H and an AR(1)
                   fitted to the normal scores; fGn better and H >= 0.6 says
                   the verdict's level is not kept
  verdict          autocorrelated (the lag-1 test's own null), trend_up or
                   trend_down (the AR(1) trend), change, mean_shift,
                   variance_change (the pre-whitened tests; each p below
                   --alpha), or none

Exit status: 0 when every series was analysed; otherwise the status of the
first series in argument order that failed; 2 for a usage error; )" +
         std::string(platform::stop_statuses_help()) +
         R"( See hydrorand(1) for the CSV columns,
the checks of the reading, the warnings and every status.
)";
}

std::string version_text() {
  return std::string(kCreditText) +
         "\nCopyright (c) 2026-2027 the hydrorand developers\n"
         "License MIT: the LICENSE file, or <https://opensource.org/license/mit>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::string usage_hint() {
  return "Try 'hydrorand --help' for more information.\n";
}
