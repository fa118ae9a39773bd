// SPDX-License-Identifier: MIT
// Failures that end a run: every one is reported on standard error in one
// fixed form, every open file is closed and kept with what was written, and
// the process ends with the status that tells the failure. None returns.
#pragma once

#include <cstdint>
#include <string>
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

// Severe diagnostic 41, "insufficient virtual memory", when the memory a
// long series needs cannot be had; no unit or file goes with it. Ends the
// process with status 0xC0000029.
[[noreturn]] void report_out_of_memory();

// Diagnostic 200 for a console event; ends the process with the event number.
[[noreturn]] void report_interrupt(int event);

// MATH run-time error of `function` ("sqrt", "exp") of `kind` ("DOMAIN").
[[noreturn]] void report_math_error(const char* function, const char* kind);

// Closes every open file and ends the process with `status`.
[[noreturn]] void close_all_and_exit(std::uint32_t status);

// Floating-point environment, console-event handling and the math-error
// hook; called once at start-up, before the first output.
void start_run_environment();

// ---- The texts of the reports, without their line terminator ----------------

// "hydrorand: severe (29): file not found, unit 1, file /home/user/serie.txt"
std::string diagnostic_line(int number, int unit, std::string_view file);

// "hydrorand: severe (41): insufficient virtual memory"
std::string out_of_memory_line();

// The text a diagnostic's line gives its number, without unit and file: "file
// not found" for 29, "insufficient virtual memory" for 41; "diagnostic N" for a
// number the catalogue does not hold.
std::string diagnostic_text(int number);

// "hydrorand: error (200): program aborting due to control-C event"; empty
// for an event number that is not one of the three.
std::string_view interrupt_line(int event);

// "hydrorand: " and the system's own description of the errno value.
std::string os_error_line(int os_error);

// The traceback's column titles and one of its lines; a field that is not
// known is given as "Unknown".
std::string traceback_header();
std::string traceback_line(std::string_view image, std::uint32_t pc, std::string_view routine,
                           std::string_view line, std::string_view source);

// "run-time error M6201: MATH" and "- sqrt: DOMAIN error".
std::string math_error_line(std::string_view kind);
std::string math_function_line(std::string_view function, std::string_view kind);

// 6201 for "DOMAIN" ... 6206 for "PLOSS"; 0 for a word not in the table.
int math_error_number(std::string_view kind);
