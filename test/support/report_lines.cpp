// SPDX-License-Identifier: MIT
#include "support/report_lines.h"

const std::string kTracebackHeader =
    "Image              PC        Routine            Line        Source             ";

namespace {

bool blanks_at(const std::string& line, std::size_t at) {
  return line[at] == ' ' && line[at + 1] == ' ';
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool is_traceback_line(const std::string& line) {
  // Columns (from 0): image 0-16, PC 19-26, routine 29-45, line 48-57,
  // source from 60.
  if (line.size() < 61) return false;
  if (!blanks_at(line, 17) || !blanks_at(line, 27) || !blanks_at(line, 46) ||
      !blanks_at(line, 58)) {
    return false;
  }
  for (std::size_t i = 19; i < 27; ++i) {
    if (!is_hex_digit(line[i])) return false;
  }
  // Right-aligned: blanks, then a word without blanks that ends in column 57.
  std::size_t i = 48;
  while (i < 58 && line[i] == ' ') ++i;
  if (i == 58) return false;
  for (; i < 58; ++i) {
    if (line[i] == ' ') return false;
  }
  return line[60] != ' ';
}

std::vector<std::string> complete_lines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size()) {
    lines.push_back(text.substr(start, at - start));
  }
  return lines;
}
