#include "run/driver.h"

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/failure.h"
#include "run/files.h"
#include "run/format.h"
#include "run/layouts.h"
#include "run/reader.h"
#include "tests/randomness.h"

namespace {

constexpr int kFileNameLength = 20;

void write_bell_line(Connection& console) {
  write_line(console, kBellLine);
}

// Bell line, prompt, and the reply as a typed field of n characters.
std::string ask_text(Connection& console, InputSource& keyboard, const Layout& prompt, int n) {
  write_bell_line(console);
  write_layout(console, prompt);
  return read_text_line(keyboard, n);
}

// Reads the data records into the series until the end of the file. Each
// position holds 0.0 before its record is read, so a value the record leaves
// unset (a null value or a slash) is 0.0.
std::vector<float> read_series(InputSource& series_file) {
  std::vector<float> series;
  float year_label = 0.0f;
  // Counts are 32-bit throughout; records past the largest count are not read.
  while (series.size() < static_cast<std::size_t>(INT32_MAX)) {
    series.push_back(0.0f);
    const std::array<FreeItem, 2> items = {&year_label, &series.back()};
    if (read_free(series_file, items) == ReadStatus::end_of_input) {
      series.pop_back();
      break;
    }
  }
  return series;
}

// The sub-series question, repeated until the first character of the reply
// is S or N in either case; then the last position of the first sub-series.
std::int32_t ask_first_sub_series_end(Connection& console, InputSource& keyboard, std::int32_t n) {
  for (;;) {
    const char answer = ask_text(console, keyboard, sub_series_question_layout(), 1)[0];
    if (answer == 'N' || answer == 'n') return n / 2;
    if (answer == 'S' || answer == 's') break;
  }
  // The reply keeps the previous content for a null value, so it starts at 0.
  // A position outside 0..N would split the series into impossible
  // sub-series; the prompt is asked again until it is inside.
  std::int32_t n1 = 0;
  for (;;) {
    write_bell_line(console);
    write_layout(console, end_position_prompt_layout());
    const std::array<FreeItem, 1> items = {&n1};
    if (read_free(keyboard, items) == ReadStatus::end_of_input) {
      keyboard.fail(24);
    }
    if (n1 >= 0 && n1 <= n) return n1;
  }
}

struct ReportedTest {
  float statistic;
  std::string_view marker;
  float alfap;
};

ReportedTest reported(const TestOutcome& outcome) {
  if (outcome.asymptotic == 0) return {outcome.statistic, "(N)", 2.0f};
  return {outcome.statistic, "(Y)", outcome.alfap};
}

}  // namespace

void run_program() {
  Connection console = console_connection();
  const Connection keyboard_input = keyboard_connection();
  InputSource keyboard(keyboard_input.fd, keyboard_input.unit, keyboard_input.file);

  write_bell_line(console);
  write_bell_line(console);
  write_layout(console, banner_layout());
  const std::string series_name =
      ask_text(console, keyboard, series_file_prompt_layout(), kFileNameLength);
  const std::string results_name =
      ask_text(console, keyboard, results_file_prompt_layout(), kFileNameLength);

  Connection series_connection = open_series_file(series_name);
  Connection results = create_results_file(results_name);
  write_layout(results, banner_layout());
  const std::array<LayoutValue, 1> header = {std::string_view(series_name)};
  write_layout(results, results_header_layout(), header);
  write_layout(results, column_titles_layout());

  std::vector<float> series;
  {
    InputSource series_file(series_connection.fd, series_connection.unit, series_connection.file);
    // The title line is read and discarded; a file without any line is a failure.
    if (read_free(series_file, {}) == ReadStatus::end_of_input) series_file.fail(24);
    series = read_series(series_file);
  }
  close_connection(series_connection);
  const auto n = static_cast<std::int32_t>(series.size());

  // The tests never modify their samples, so the lag-1 pairs and the two
  // sub-series are read in place from the series.
  const float* x = series.data();
  std::array<TestOutcome, 4> outcomes{};
  KendallTau(x, n - 1, n > 0 ? x + 1 : x, outcomes[0].asymptotic, outcomes[0].statistic,
             outcomes[0].alfap);
  KendallTrend(x, n, outcomes[1].asymptotic, outcomes[1].statistic, outcomes[1].alfap);

  const std::int32_t n1 = ask_first_sub_series_end(console, keyboard, n);
  const std::int32_t n2 = n - n1;
  MannWhitney(x, n1, x + n1, n2, outcomes[2].asymptotic, outcomes[2].statistic, outcomes[2].alfap);
  TVar(x, n1, x + n1, n2, outcomes[3].asymptotic, outcomes[3].statistic, outcomes[3].alfap);

  std::vector<LayoutValue> row = {n};
  for (const TestOutcome& outcome : outcomes) {
    const ReportedTest test = reported(outcome);
    row.insert(row.end(), {test.statistic, test.marker, test.alfap});
  }
  write_layout(results, result_row_layout(), row);
  write_layout(results, legend_layout());
  close_connection(results);
  close_all_and_exit(0);
}
