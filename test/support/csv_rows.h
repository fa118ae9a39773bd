// SPDX-License-Identifier: MIT
// Reading back the CSV table the command line writes: its rows and fields.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The lines of `text`, each ended by a line feed (a missing last line end
// fails the calling test).
std::vector<std::string> lines_of(const std::string& text);

// The fields of one CSV row (RFC 4180).
std::vector<std::string> fields_of(const std::string& row);

// A whole table: its header and rows of fields, a field found by its column's name.
struct CsvTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;

  // The field of `row` in the named column (a missing column fails the calling test).
  std::string at(std::size_t row, const std::string& column) const;
};

// The table the command line wrote as `text` (empty text: an empty table).
CsvTable csv_table(const std::string& text);
