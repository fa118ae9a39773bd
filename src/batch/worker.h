// SPDX-License-Identifier: MIT
// The per-series worker: reads one series file, checks what was read, runs
// the four tests and writes its results file. Safe to run on several
// threads at once; a failure of any kind ends in the series' result, never
// in the process.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/series_result.h"
#include "batch/options.h"

// What was read from standard input, for the path "-".
struct StandardInputText {
  std::string_view bytes;
  int os_error = 0;  // the errno value of a read that failed (ENOMEM: memory ran out); 0 when it
                     // ended normally
};

// True once a signal has asked the batch to stop (defined with the batch's
// signal handling). A series file still being read is then given up.
bool batch_stop_requested();

// Every series of the file `path` (as given) analysed as the options say:
// one for a file in the program's own format, one per value column (and
// station) of a table, in their order; a file that cannot be read gives one
// failed result. The series of a table are analysed on up to `threads`
// threads at once, and the parts of a long series on the threads the
// file's series leave over; the results keep their order.
std::vector<SeriesResult> analyse_file(const std::string& path, const Options& options,
                                       const StandardInputText& standard_input, int threads = 1);

// The first series of the file; for a file that gives one series.
SeriesResult analyse_series(const std::string& path, const Options& options,
                            const StandardInputText& standard_input);

// The name the results file shows in its header line (20 characters, as the
// dialogue shows a typed name): the path as given when it fits, else the
// file's own name, cut to 20.
std::string typed_name_for(std::string_view path);

// The file name of the series' results file inside --results-dir: the
// series file's own name (platform::file_name_of), never a path.
std::string results_file_name(std::string_view path);

// A station as a part of a file name, the same on every system: the bytes
// no system takes in a name (\ / : * ? " < > |, control characters) and a
// trailing dot or blank, which Windows drops, written as '_'.
std::string station_in_name(std::string_view station);
