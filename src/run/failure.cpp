#include "run/failure.h"

#include <atomic>
#include <cstdio>

#include "run/files.h"
#include "run/platform.h"
#include "tests/checked_math.h"

namespace {

// The run-time tag that opens every diagnostic line.
constexpr std::string_view kTag = "hydrorand";

// Diagnostic lines end with carriage return and line feed, as every line the
// program writes to the console does.
constexpr std::string_view kLineEnd = "\r\n";

struct CatalogRow {
  int number;
  std::string_view text;  // followed by ", unit %d, file %s"
};

// The message texts are written word for word as users and their scripts
// know them.
constexpr CatalogRow kSevereCatalog[] = {
    {9, "permission to access file denied"},
    {10, "cannot overwrite existing file"},
    {24, "end-of-file during read"},
    {29, "file not found"},
    {30, "open failure"},
    {38, "error during write"},
    {42, "no such device"},
    {43, "file name specification error"},
    {59, "list-directed I/O syntax error"},
    {64, "input conversion error"},
};

// The three interrupt lines, complete with their terminator, so that the
// console-event thread writes one of them without building anything.
constexpr std::string_view kInterruptLines[] = {
    "hydrorand: error (200): program aborting due to control-C event\r\n",
    "hydrorand: error (200): program aborting due to control-BREAK event\r\n",
    "hydrorand: error (200): program aborting due to window-CLOSE event\r\n",
};

struct MathKind {
  std::string_view word;
  int number;
};

// UNDERFLOW and PLOSS never reach the report: the library's result stands.
constexpr MathKind kMathKinds[] = {
    {"DOMAIN", 6201},    {"SING", 6202},  {"OVERFLOW", 6203},
    {"UNDERFLOW", 6204}, {"TLOSS", 6205}, {"PLOSS", 6206},
};

constexpr std::uint32_t kSevereClass = 0xC0000000u;
constexpr int kOutOfMemory = 41;
constexpr std::string_view kOutOfMemoryText = "insufficient virtual memory";

std::string fitted(std::string_view text, std::size_t width) {
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  return field;
}

std::string right_aligned(std::string_view text, std::size_t width) {
  if (text.size() >= width) return std::string(text.substr(0, width));
  return std::string(width - text.size(), ' ') + std::string(text);
}

std::string_view or_unknown(std::string_view text) {
  return text.empty() ? "Unknown" : text;
}

void write_report_line(std::string line) {
  line += kLineEnd;
  platform::write_to_standard_error(line);
}

// Only one path ends the process. Whoever comes second (the main flow
// failing while a console event is being handled, or the other way round)
// waits without doing anything until the first one has ended it.
std::atomic<bool> ending{false};

void begin_ending() {
  bool expected = false;
  if (!ending.compare_exchange_strong(expected, true)) platform::wait_forever();
}

// The exit status keeps the low 8 bits of the 32-bit code on this platform
// (29 for 0xC000001D). Nothing uses buffered standard streams for the run's
// output, so there is nothing to flush: every line was written when complete.
[[noreturn]] void end_run(std::uint32_t status) {
  close_all_connections();
  platform::end_process(static_cast<int>(status & 0xFFu));
}

// Innermost first, starting at the routine that called the report.
void write_traceback(const void* from) {
  write_report_line(traceback_header());
  for (const platform::Frame& frame : platform::active_frames(from)) {
    write_report_line(
        traceback_line(frame.image, static_cast<std::uint32_t>(frame.pc), frame.routine, "", ""));
  }
}

[[noreturn]] void severe(int number, int unit, std::string_view file, int os_error,
                         const void* from) {
  begin_ending();
  if (os_error != 0) write_report_line(os_error_line(os_error));
  write_report_line(diagnostic_line(number, unit, file));
  write_traceback(from);
  end_run(kSevereClass + static_cast<std::uint32_t>(number));
}

}  // namespace

std::string diagnostic_line(int number, int unit, std::string_view file) {
  std::string line(kTag);
  line += ": severe (" + std::to_string(number) + "): ";
  for (const CatalogRow& row : kSevereCatalog) {
    if (row.number == number) line += std::string(row.text) + ", ";
  }
  line += "unit " + std::to_string(unit) + ", file " + std::string(file);
  return line;
}

std::string out_of_memory_line() {
  return std::string(kTag) + ": severe (" + std::to_string(kOutOfMemory) +
         "): " + std::string(kOutOfMemoryText);
}

std::string_view interrupt_line(int event) {
  if (event < 0 || event > 2) return {};
  std::string_view line = kInterruptLines[event];
  line.remove_suffix(kLineEnd.size());
  return line;
}

std::string os_error_line(int os_error) {
  return std::string(kTag) + ": " + platform::os_error_text(os_error);
}

// The titles stand in the full widths of their columns (19, 10, 19, 12 and
// 19 characters), trailing blanks included, so they line up with the lines.
std::string traceback_header() {
  return fitted("Image", 19) + fitted("PC", 10) + fitted("Routine", 19) + fitted("Line", 12) +
         fitted("Source", 19);
}

// The program counter is written as 8 uppercase hexadecimal digits.
std::string traceback_line(std::string_view image, std::uint32_t pc, std::string_view routine,
                           std::string_view line, std::string_view source) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(pc));
  return fitted(or_unknown(image), 17) + "  " + digits + "  " + fitted(or_unknown(routine), 17) +
         "  " + right_aligned(or_unknown(line), 10) + "  " + std::string(or_unknown(source));
}

int math_error_number(std::string_view kind) {
  for (const MathKind& row : kMathKinds) {
    if (row.word == kind) return row.number;
  }
  return 0;
}

std::string math_error_line(std::string_view kind) {
  return "run-time error M" + std::to_string(math_error_number(kind)) + ": MATH";
}

std::string math_function_line(std::string_view function, std::string_view kind) {
  return "- " + std::string(function) + ": " + std::string(kind) + " error";
}

// The report functions are kept out of line so that their return address
// names the routine that failed: the traceback starts there.

__attribute__((noinline)) void report_severe(int number, int unit, std::string_view file) {
  severe(number, unit, file, 0, __builtin_return_address(0));
}

__attribute__((noinline)) void report_severe_after_os_error(int number, int unit,
                                                            std::string_view file, int os_error) {
  severe(number, unit, file, os_error, __builtin_return_address(0));
}

// Runs on the console-event thread: no allocation, one write, no traceback.
void report_interrupt(int event) {
  begin_ending();
  if (event >= 0 && event <= 2) platform::write_to_standard_error(kInterruptLines[event]);
  end_run(static_cast<std::uint32_t>(event));
}

// Called once the allocation that failed has unwound to the top of the run,
// so the memory of the run has been given back and the report can be built.
__attribute__((noinline)) void report_out_of_memory() {
  begin_ending();
  write_report_line(out_of_memory_line());
  write_traceback(__builtin_return_address(0));
  end_run(kSevereClass + static_cast<std::uint32_t>(kOutOfMemory));
}

__attribute__((noinline)) void report_math_error(const char* function, const char* kind) {
  begin_ending();
  write_report_line("");
  write_report_line(math_error_line(kind));
  write_report_line(math_function_line(function, kind));
  write_traceback(__builtin_return_address(0));
  end_run(3);
}

void close_all_and_exit(std::uint32_t status) {
  begin_ending();
  end_run(status);
}

void start_run_environment() {
  platform::set_float_environment();
  platform::ignore_broken_pipe_and_file_size_signals();
  platform::keep_work_memory();
  set_math_error_handler(report_math_error);
  platform::start_console_event_thread(report_interrupt);
}
