// SPDX-License-Identifier: MIT
// The command line's options, parsed with getopt_long into a plain struct.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reading/table.h"
#include "wording/wording.h"

struct Options {
  bool csv = false;                          // --csv: the table instead of the report
  std::optional<std::int32_t> n1;            // --n1: the first sub-series' last position
  std::optional<double> split_year;          // --split-year: split after the record of this year
  std::string results_dir;                   // --results-dir: empty when no results files
  std::string plot_dir;                      // --plot: pictures and index page; empty when none
  bool replace = false;                      // --replace: outputs that exist are replaced
  int jobs = 0;                              // -j: series analysed at once; 0 for one per core
  Language language = Language::portuguese;  // --lang: of the report, pictures and page
  std::optional<std::string> unit;           // --unit: the pictures' unit of the values
  double alpha = 0.05;                       // --alpha: the level of every verdict
  std::int32_t permutations = 9999;  // --permutations: draws of Pettitt's permutation p; 0 none
  tables::TableOptions table;        // how a delimited table is read (--year-column, --annual, ...)
  std::vector<std::string> series;   // series files as given, "-" for standard input
};

struct ParsedCommandLine {
  enum class Outcome { run, help, version, usage_error };
  Outcome outcome = Outcome::run;
  Options options;
  std::string error;  // for usage_error: what was wrong, without the program name
};

// Parses argv[1..argc); never prints and never exits.
ParsedCommandLine parse_command_line(int argc, char* argv[]);

// The text of --help, of --version, and the hint after a usage error.
std::string usage_text();
std::string version_text();
std::string usage_hint();
