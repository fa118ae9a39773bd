// SPDX-License-Identifier: MIT
// Checks of what the free-form rules read from a series file (or a caller
// gives), before any test runs: the misreads that would otherwise give a plausible result
// (a decimal comma, an empty last field, a slash in a hydrological year, a
// footer word, a missing title) are refused or warned about, by line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reading/reader.h"
#include "wording/wording.h"

// A series file as read: the title line, and per record its year, its value
// and the line of the file its first item stood on (1 is the title line).
struct ReadSeries {
  std::string title;
  std::vector<float> years;
  std::vector<float> values;
  std::vector<std::int64_t> lines;
  std::vector<std::size_t> unset_values;  // records whose value was left unset (read as 0.0)
};

struct Refusal {
  int status = 0;
  Phrase message;  // names the line where there is one
  std::int64_t line = 0;
};

// The first refusal, in file order, of a series that must not be tested;
// `lines` reads the same file again from its start, for looking at the
// records' lines. Nothing when it may be.
std::optional<Refusal> refusal_of(const ReadSeries& series, InputSource& lines);

// The first refusal of years given as numbers rather than read (a caller's
// array): each a whole number, each after the one before; `line` is the
// position from 1. Nothing when they may be analysed.
std::optional<Refusal> years_refusal(std::span<const float> years);

// Warnings about a series that passed the checks, in a fixed order.
std::vector<Phrase> warnings_of(const ReadSeries& series);

// The likely cause of a misread line, for the messages: empty when none is
// recognised.
Phrase likely_cause(std::string_view line);
