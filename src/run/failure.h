// Failures that end a run: every one is reported on standard error in one
// fixed form, every open file is closed and kept with what was written, and
// the process ends with the status that tells the failure. None returns.
#pragma once

#include <cstdint>
#include <string_view>

// Unit numbers shown in diagnostics.
inline constexpr int kSeriesUnit = 1;
inline constexpr int kResultsUnit = 9;
inline constexpr int kKeyboardUnit = -4;
inline constexpr int kConsoleUnit = -1;
inline constexpr std::string_view kKeyboardName = "CONIN$";
inline constexpr std::string_view kConsoleName = "CONOUT$";

// Console events, by their exit status.
inline constexpr int kControlC = 0;
inline constexpr int kControlBreak = 1;
inline constexpr int kWindowClose = 2;

// Severe diagnostic `number` for `unit` and `file`, with its traceback; ends
// the process with status 0xC0000000 + number.
[[noreturn]] void report_severe(int number, int unit, std::string_view file);

// The same, preceded by the line with the system's description of
// `os_error` (an errno value).
[[noreturn]] void report_severe_after_os_error(int number, int unit, std::string_view file,
                                               int os_error);

// Diagnostic 200 for a console event; ends the process with the event number.
[[noreturn]] void report_interrupt(int event);

// MATH run-time error of `function` ("sqrt", "exp") of `kind` ("DOMAIN").
[[noreturn]] void report_math_error(const char* function, const char* kind);

// Closes every open file and ends the process with `status`.
[[noreturn]] void close_all_and_exit(std::uint32_t status);

// Floating-point environment, console-event handling and the math-error
// hook; called once at start-up, before the first output.
void start_run_environment();
