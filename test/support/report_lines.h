// SPDX-License-Identifier: MIT
// Reading back what a failure wrote on standard error.
#pragma once

#include <string>
#include <vector>

// The traceback's column titles, in their full widths.
extern const std::string kTracebackHeader;

// A traceback line: image (17), PC (8 uppercase hexadecimal digits),
// routine (17), line number right-aligned (10), source (not empty), two
// blanks between the fields.
bool is_traceback_line(const std::string& line);

// The lines of `text` that end with `end`; a last line without it (cut by a
// file-size limit, say) is left out.
std::vector<std::string> complete_lines(const std::string& text, const std::string& end = "\r\n");
