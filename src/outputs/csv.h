// SPDX-License-Identifier: MIT
// The CSV table of a batch (RFC 4180: comma, quotes doubled, LF rows): one
// header row, then one row per series. The columns are one table, each a
// name and how it is printed, so that a column is added by one entry.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/series_result.h"

// The header row, its line feed included.
std::string csv_header();

// A column of the table: its name, and whether it holds words (series,
// title, message, warnings, station, verdict) rather than a number; either
// is empty where it is not defined.
struct CsvColumn {
  std::string_view name;
  bool text = false;
};

// The columns in their order.
std::vector<CsvColumn> csv_columns();

// The series' fields in the columns' order, before quoting (each valid
// UTF-8): what every front reads the series' numbers from, so that they
// are the CSV's to the bit.
std::vector<std::string> csv_fields(const SeriesResult& result);

// The series' row, its line feed included.
std::string csv_row(const SeriesResult& result);

// The series' row as csv_row wrote it with its q-values still empty, with
// them filled in (the four fields from autocorrelation_q).
std::string csv_row_with_q(std::string_view row, const std::array<std::optional<double>, 4>& q);

// A field as RFC 4180 writes it: quoted when it holds a comma, a quote or a
// line end, the quotes inside doubled.
std::string csv_field(std::string_view text);
