#include "run/failure.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "tests/checked_math.h"

// First body: the diagnostic line and the exit status; the traceback and
// console events come with the full failure reporting.

namespace {
const char* kTemplates[] = {nullptr};
}

void close_all_and_exit(std::uint32_t status) {
  std::fflush(nullptr);
  _exit(static_cast<int>(status & 0xFFu));
}

void report_severe(int number, int unit, std::string_view file) {
  (void)kTemplates;
  std::fprintf(stderr, "hydrorand: severe (%d): unit %d, file %.*s\n", number, unit,
               static_cast<int>(file.size()), file.data());
  close_all_and_exit(0xC0000000u + static_cast<std::uint32_t>(number));
}

void report_severe_after_os_error(int number, int unit, std::string_view file, int os_error) {
  std::fprintf(stderr, "hydrorand: %s\n", std::strerror(os_error));
  report_severe(number, unit, file);
}

void report_interrupt(int event) { close_all_and_exit(static_cast<std::uint32_t>(event)); }

void report_math_error(const char* function, const char* kind) {
  std::fprintf(stderr, "\nrun-time error M6201: MATH\n- %s: %s error\n", function, kind);
  close_all_and_exit(3);
}

void start_run_environment() { set_math_error_handler(report_math_error); }
