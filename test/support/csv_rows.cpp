// SPDX-License-Identifier: MIT
// CSV rows and fields read back for the end-to-end tests.
#include "support/csv_rows.h"

#include <gtest/gtest.h>

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "a row without its line end";
  return lines;
}

std::vector<std::string> fields_of(const std::string& row) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const char c = row[i];
    if (quoted && c == '"' && i + 1 < row.size() && row[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::string CsvTable::at(std::size_t row, const std::string& column) const {
  for (std::size_t c = 0; c < header.size(); ++c) {
    if (header[c] == column) return rows.at(row).at(c);
  }
  ADD_FAILURE() << "no column " << column;
  return {};
}

CsvTable csv_table(const std::string& text) {
  CsvTable table;
  if (text.empty()) return table;
  const std::vector<std::string> lines = lines_of(text);
  table.header = fields_of(lines.at(0));
  for (std::size_t k = 1; k < lines.size(); ++k) table.rows.push_back(fields_of(lines[k]));
  return table;
}
