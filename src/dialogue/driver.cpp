// SPDX-License-Identifier: MIT
// The interactive run from the first console output to the exit: the dialogue,
// the series file, the four tests in their fixed order and the results file.
#include "dialogue/driver.h"

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "failures/failure.h"
#include "failures/files.h"
#include "reading/reader.h"
#include "results/format.h"
#include "results/layouts.h"
#include "stats/randomness.h"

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
    series = read_series(series_file);
  }
  close_connection(series_connection);
  const auto n = static_cast<std::int32_t>(series.size());

  std::array<TestOutcome, 4> outcomes{};
  run_four_tests(series.data(), n, outcomes, [&](std::int32_t count) {
    return ask_first_sub_series_end(console, keyboard, count);
  });

  const std::vector<LayoutValue> row = result_row_values(n, outcomes);
  write_layout(results, result_row_layout(), row);
  write_layout(results, legend_layout());
  close_connection(results);
  close_all_and_exit(0);
}
