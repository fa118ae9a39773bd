// SPDX-License-Identifier: MIT
// Failure reporting: the texts of the diagnostics and tracebacks, built in
// storage of their own, and the single path that ends the process.
#include "failures/failure.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <new>

#include "failures/files.h"
#include "platform/platform.h"
#include "stats/checked_math.h"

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

int math_number(std::string_view kind) {
  for (const MathKind& row : kMathKinds) {
    if (row.word == kind) return row.number;
  }
  return 0;
}

constexpr std::uint32_t kSevereClass = 0xC0000000u;
constexpr int kOutOfMemory = 41;
constexpr std::string_view kOutOfMemoryText = "insufficient virtual memory";

// The keyboard's and the console's descriptors: standard input and output.
constexpr int kKeyboardDescriptor = 0;
constexpr int kConsoleDescriptor = 1;

// ---- Building the texts -------------------------------------------------------
//
// Every text is built by appending pieces to an output: a std::string for the
// functions that hand a text back, or ReportText, fixed storage that never
// allocates, for the report a failure writes.

// Text in storage of its own: appending never allocates; what does not fit
// is dropped, and room for the terminator of the line being built is kept.
class ReportText {
 public:
  void add(std::string_view piece) {
    const std::size_t room =
        size_ + kLineEnd.size() <= kCapacity ? kCapacity - kLineEnd.size() - size_ : 0;
    piece = piece.substr(0, std::min(room, piece.size()));
    std::memcpy(data_ + size_, piece.data(), piece.size());
    size_ += piece.size();
  }
  // Room for the terminator is always kept while a line is built; once the
  // storage is full, nothing more goes in.
  void end_line() {
    if (size_ + kLineEnd.size() > kCapacity) return;
    std::memcpy(data_ + size_, kLineEnd.data(), kLineEnd.size());
    size_ += kLineEnd.size();
  }
  // Whether a line of `size` characters still fits, with its terminator.
  bool fits(std::size_t size) const { return size_ + size + 2 * kLineEnd.size() <= kCapacity; }
  void clear() { size_ = 0; }
  std::string_view text() const { return {data_, size_}; }

 private:
  static constexpr std::size_t kCapacity = std::size_t{64} << 10;
  char data_[kCapacity];
  std::size_t size_ = 0;
};

struct StringText {
  std::string text;
  void add(std::string_view piece) { text += piece; }
};

template <typename Out>
void add_number(Out& out, long long value) {
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  out.add(std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
}

template <typename Out>
void add_blanks(Out& out, std::size_t count) {
  constexpr std::string_view kBlanks = "                                ";
  for (; count > kBlanks.size(); count -= kBlanks.size()) out.add(kBlanks);
  out.add(kBlanks.substr(0, count));
}

// The text cut or padded with blanks to the width.
template <typename Out>
void add_fitted(Out& out, std::string_view text, std::size_t width) {
  text = text.substr(0, std::min(width, text.size()));
  out.add(text);
  add_blanks(out, width - text.size());
}

template <typename Out>
void add_right_aligned(Out& out, std::string_view text, std::size_t width) {
  if (text.size() < width) add_blanks(out, width - text.size());
  out.add(text.substr(0, std::min(width, text.size())));
}

std::string_view or_unknown(std::string_view text) {
  return text.empty() ? "Unknown" : text;
}

template <typename Out>
void add_diagnostic(Out& out, int number, int unit, std::string_view file) {
  out.add(kTag);
  out.add(": severe (");
  add_number(out, number);
  out.add("): ");
  for (const CatalogRow& row : kSevereCatalog) {
    if (row.number == number) {
      out.add(row.text);
      out.add(", ");
    }
  }
  out.add("unit ");
  add_number(out, unit);
  out.add(", file ");
  out.add(file);
}

template <typename Out>
void add_out_of_memory(Out& out) {
  out.add(kTag);
  out.add(": severe (");
  add_number(out, kOutOfMemory);
  out.add("): ");
  out.add(kOutOfMemoryText);
}

// The titles stand in the full widths of their columns (19, 10, 19, 12 and
// 19 characters), trailing blanks included, so they line up with the lines.
template <typename Out>
void add_traceback_header(Out& out) {
  add_fitted(out, "Image", 19);
  add_fitted(out, "PC", 10);
  add_fitted(out, "Routine", 19);
  add_fitted(out, "Line", 12);
  add_fitted(out, "Source", 19);
}

// The program counter is written as 8 uppercase hexadecimal digits.
template <typename Out>
void add_traceback_line(Out& out, std::string_view image, std::uint32_t pc,
                        std::string_view routine, std::string_view line, std::string_view source) {
  char digits[8];
  for (int i = 7; i >= 0; --i, pc >>= 4) digits[i] = "0123456789ABCDEF"[pc & 0xFu];
  add_fitted(out, or_unknown(image), 17);
  out.add("  ");
  out.add(std::string_view(digits, sizeof digits));
  out.add("  ");
  add_fitted(out, or_unknown(routine), 17);
  out.add("  ");
  add_right_aligned(out, or_unknown(line), 10);
  out.add("  ");
  out.add(or_unknown(source));
}

template <typename Out>
void add_math_error(Out& out, std::string_view kind) {
  out.add("run-time error M");
  add_number(out, math_number(kind));
  out.add(": MATH");
}

template <typename Out>
void add_math_function(Out& out, std::string_view function, std::string_view kind) {
  out.add("- ");
  out.add(function);
  out.add(": ");
  out.add(kind);
  out.add(" error");
}

// ---- Writing a report and ending the run -----------------------------------------
//
// A report is built in full before the run's single ending is claimed, and
// claiming it never allocates: so memory running out while a failure is
// reported changes at most the texts (an unknown routine in the traceback),
// never whether the report is written and the process ends. Only one report
// is built at a time: every one is built on the main flow, and a console
// event writes a text of its own.

ReportText report;

// Only one path ends the process. Whoever comes second (the main flow
// failing while a console event is being handled, or the other way round)
// waits without doing anything until the first one has ended it.
std::atomic<bool> ending{false};

bool claim_ending() {
  bool expected = false;
  return ending.compare_exchange_strong(expected, true);
}

void begin_ending() {
  if (!claim_ending()) platform::wait_forever();
}

// The exit status is the 32-bit code on Windows; POSIX systems keep its low
// 8 bits (29 for 0xC000001D). Nothing uses buffered standard streams for the run's
// output, so there is nothing to flush: every line was written when complete.
[[noreturn]] void end_run(std::uint32_t status) {
  close_all_connections();
  platform::end_process(status);
}

// The longest traceback line that is worth writing: the fixed fields and a
// source name.
constexpr std::size_t kTracebackLineRoom = 17 + 2 + 8 + 2 + 17 + 2 + 10 + 2 + 64;

// Innermost first, starting at the routine that called the report. A frame
// that cannot be described for want of memory is written with its program
// counter and "Unknown" fields.
void add_traceback(const void* from) {
  add_traceback_header(report);
  report.end_line();
  std::uintptr_t addresses[platform::kMaxFrames];
  const std::size_t count = platform::active_addresses(from, addresses, platform::kMaxFrames);
  for (std::size_t i = 0; i < count && report.fits(kTracebackLineRoom); ++i) {
    const auto pc = static_cast<std::uint32_t>(addresses[i]);
    try {
      const platform::Frame frame = platform::describe_address(addresses[i]);
      add_traceback_line(report, frame.image, pc, frame.routine, frame.line,
                         std::string_view(frame.source).substr(0, 64));
    } catch (const std::bad_alloc&) {
      add_traceback_line(report, "", pc, "", "", "");
    }
    report.end_line();
  }
}

// The end of the keyboard's input (24) and a failed write on the console
// (38) can be the trace of a console event: closing the terminal makes the
// pending read fail or meet the end of its input, and a write fail, at the
// moment the event is raised, and the read or write may come back first. The
// event is then the failure: one that is raised and not yet taken is taken
// here, and a terminal that has been hung up is the closing of the console.
// Called once the ending is claimed, so the console-event thread takes no
// event; -1 when no event stands behind the failure.
int console_event_behind(int number, int unit) {
  int fd = -1;
  if (number == 24 && unit == kKeyboardUnit) fd = kKeyboardDescriptor;
  if (number == 38 && unit == kConsoleUnit) fd = kConsoleDescriptor;
  if (fd < 0) return -1;
  const int event = platform::take_raised_console_event();
  if (event >= 0) return event;
  if (platform::terminal_hung_up(fd)) return kWindowClose;
  return -1;
}

[[noreturn]] void end_with_interrupt(int event) {
  if (event >= 0 && event <= 2) platform::write_to_standard_error(kInterruptLines[event]);
  end_run(static_cast<std::uint32_t>(event));
}

[[noreturn]] void severe(int number, int unit, std::string_view file, int os_error,
                         const void* from) {
  report.clear();
  if (os_error != 0) {
    report.add(kTag);
    report.add(": ");
    char text[256];
    report.add(platform::os_error_text(os_error, text, sizeof text));
    report.end_line();
  }
  add_diagnostic(report, number, unit, file);
  report.end_line();
  add_traceback(from);
  begin_ending();
  if (const int event = console_event_behind(number, unit); event >= 0) {
    end_with_interrupt(event);
  }
  platform::write_to_standard_error(report.text());
  end_run(kSevereClass + static_cast<std::uint32_t>(number));
}

}  // namespace

std::string diagnostic_line(int number, int unit, std::string_view file) {
  StringText out;
  add_diagnostic(out, number, unit, file);
  return out.text;
}

std::string out_of_memory_line() {
  StringText out;
  add_out_of_memory(out);
  return out.text;
}

std::string diagnostic_text(int number) {
  if (number == kOutOfMemory) return std::string(kOutOfMemoryText);
  for (const CatalogRow& row : kSevereCatalog) {
    if (row.number == number) return std::string(row.text);
  }
  return "diagnostic " + std::to_string(number);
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

std::string traceback_header() {
  StringText out;
  add_traceback_header(out);
  return out.text;
}

std::string traceback_line(std::string_view image, std::uint32_t pc, std::string_view routine,
                           std::string_view line, std::string_view source) {
  StringText out;
  add_traceback_line(out, image, pc, routine, line, source);
  return out.text;
}

int math_error_number(std::string_view kind) {
  return math_number(kind);
}

std::string math_error_line(std::string_view kind) {
  StringText out;
  add_math_error(out, kind);
  return out.text;
}

std::string math_function_line(std::string_view function, std::string_view kind) {
  StringText out;
  add_math_function(out, function, kind);
  return out.text;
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

void report_interrupt(int event) {
  begin_ending();
  end_with_interrupt(event);
}

namespace {

// The ending has been claimed for the console-event thread when it comes
// here: one write of a fixed line, no allocation, no traceback.
[[noreturn]] void report_claimed_interrupt(int event) {
  end_with_interrupt(event);
}

}  // namespace

// Called once the allocation that failed has unwound to the top of the run,
// so the memory of the run has mostly been given back; should it still run
// short, the traceback's fields are the only thing that changes.
__attribute__((noinline)) void report_out_of_memory() {
  report.clear();
  add_out_of_memory(report);
  report.end_line();
  add_traceback(__builtin_return_address(0));
  begin_ending();
  platform::write_to_standard_error(report.text());
  end_run(kSevereClass + static_cast<std::uint32_t>(kOutOfMemory));
}

__attribute__((noinline)) void report_math_error(const char* function, const char* kind) {
  report.clear();
  report.end_line();
  add_math_error(report, kind);
  report.end_line();
  add_math_function(report, function, kind);
  report.end_line();
  add_traceback(__builtin_return_address(0));
  begin_ending();
  platform::write_to_standard_error(report.text());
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
  platform::start_console_event_thread(claim_ending, report_claimed_interrupt);
}
