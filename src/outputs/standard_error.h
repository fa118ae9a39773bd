// SPDX-License-Identifier: MIT
// Standard error of the command line: its messages, each series' failure and
// warnings as lines that name the series, and the progress line on a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "analysis/series_result.h"
#include "wording/wording.h"

// Writes the text on standard error; one that nobody reads holds the run
// only until a stop.
void write_error(std::string_view text);

// The diagnostic line of a failed series, naming the file and the line.
// Names and texts from files go to standard error as a terminal shows
// them harmlessly (shown_text): no escape sequence of theirs reaches it.
std::string failure_line(const SeriesResult& r);

// A warning of the series as its line, shown as harmlessly.
std::string warning_line(const SeriesResult& r, const Phrase& warning);

// Done/total, rate and time left, rewritten in place on a terminal once the
// work has taken more than about a second.
class Progress {
 public:
  explicit Progress(std::size_t total);
  void update(std::size_t done);
  // Clears the line, so that a message can be written on standard error.
  void clear();

 private:
  using Clock = std::chrono::steady_clock;
  std::size_t total_;
  bool enabled_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point last_{};
};
