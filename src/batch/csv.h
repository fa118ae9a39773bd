// The CSV table of a batch (RFC 4180: comma, quotes doubled, LF rows): one
// header row, then one row per series. The columns are one table, each a
// name and how it is printed, so that a column is added by one entry.
#pragma once

#include <string>

#include "batch/series_result.h"

// The header row, its line feed included.
std::string csv_header();

// The series' row, its line feed included.
std::string csv_row(const SeriesResult& result);

// A field as RFC 4180 writes it: quoted when it holds a comma, a quote or a
// line end, the quotes inside doubled.
std::string csv_field(std::string_view text);
