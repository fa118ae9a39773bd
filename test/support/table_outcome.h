// SPDX-License-Identifier: MIT
// A table's text read as the command line reads it (layout, then rows),
// with whatever refusal ended it, for the reading tests; and the options a
// refusal suggests, applied as the command line applies them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reading/table.h"

// A series as a test expects it: its name, years and values.
struct SeriesValues {
  std::string station;
  std::vector<float> years;
  std::vector<float> values;
};

struct TableOutcome {
  bool own_format = false;
  std::vector<tables::TableSeries> series;
  std::vector<Phrase> warnings;
  std::string title;
  std::string reading;  // describe_layout, in English
  bool refused = false;
  std::int64_t line = 0;
  std::string message;
};

// Reads the text as a table; a refusal of the whole file is kept in the
// outcome (a series' own refusal stays in its series).
TableOutcome read_table_text(const std::string& text, const tables::TableOptions& options);

// The options of a refusal's text that are written out in full: "--missing
// -9999", "--thousands ." (not "--year-column NAME|N").
std::vector<std::string> suggested_options(const std::string& message);

// The options with one more, typed as on the command line ("--missing
// -9999", "--decimal-comma"); false for an option this helper does not know.
bool apply_option(tables::TableOptions& options, const std::string& typed);
