// SPDX-License-Identifier: MIT
// The run's connections: keyboard, console, series file and results file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct Connection {
  int fd = -1;
  int unit = 0;
  std::string file;               // as shown in diagnostics: a full path, "CONIN$" or "CONOUT$"
  int slot = -1;                  // its place among the open files; -1 for the console and keyboard
  std::int64_t complete_end = 0;  // bytes written in complete lines
};

Connection keyboard_connection();
Connection console_connection();

// Opens the series file (unit 1) for reading; the typed name is trimmed of
// leading and trailing blanks. Any failure is reported and ends the run.
Connection open_series_file(std::string_view typed_name);

// Creates the results file (unit 9) exclusively: it must not exist. Any
// failure is reported and ends the run.
Connection create_results_file(std::string_view typed_name);

// Writes one line (its terminator included, or a prompt without one) at
// once. A failure is reported (error during write) and ends the run; a
// results file then keeps exactly the complete lines written before.
void write_line(Connection& connection, std::string_view bytes);

// Writes several lines at once, the i-th ending at bytes[ends[i]] (ascending,
// the last at bytes.size()): as many line writes would, but in one call. A
// failure keeps the lines that went through whole and cuts off a part of one.
void write_lines(Connection& connection, std::string_view bytes, std::span<const std::size_t> ends);

void close_connection(Connection& connection);

// Closes every file that open_series_file or create_results_file opened and
// close_connection has not closed yet; a results file is cut back to its
// last complete line if a line is half written. Safe from any thread while
// the main flow is anywhere: no lock, no allocation.
void close_all_connections();

// The full path of the name (leading and trailing blanks removed) as the
// system shows it (platform::full_path): on POSIX systems the current
// directory joined with the name, lexically normalised (".", ".." and
// repeated slashes resolved on the text, symbolic links not followed); an
// absolute name is only normalised. A name of blanks only gives an empty text.
std::string full_path(std::string_view name);
