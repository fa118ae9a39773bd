// SPDX-License-Identifier: MIT
// The index page of a batch: one self-contained HTML page listing every
// series with its outcomes, a thumbnail of its picture, and the failures.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "exact/exact.h"
#include "methods/network.h"
#include "methods/test_verdict.h"
#include "stats/randomness.h"
#include "wording/wording.h"

struct IndexEntry {
  std::string series;  // path as given
  std::string title;
  std::int32_t n = 0, n1 = 0;
  std::optional<float> first_year, last_year;
  std::array<TestOutcome, 4> outcomes{};  // autocorrelation, trend, mean, variance
  ExactPValues exact;
  std::array<methods::TestVerdict, 4> test_verdicts{};  // each test's own, at the page's level
  std::optional<double> trend_slope;
  int status = 0;                     // 0 analysed, else the failure's number
  std::string message;                // failure or check text; empty when analysed
  std::string picture;                // the SVG's file name relative to the page; empty when none
  std::vector<std::string> warnings;  // in the page's language
  // Beyond the four tests: Pettitt's change year, the verdict (its codes joined
  // by ';' and its sentence, in the page's language) and the p each test gives
  // the network (exact where there is one, else the normal p).
  std::optional<double> change_year;
  std::string verdict, verdict_text;
  std::array<std::optional<double>, 4> network_p{};
};

// The page for the entries, in their order, in the language: inline style
// and script only, nothing fetched but the pictures. Every text from an
// entry is escaped. The table fits a window 1400 pixels wide (long files and
// titles are cut, whole on hover). Check boxes keep only the rows
// significant in a test, with a rising or falling trend, with warnings or
// failed, scripts or not (by style rules); with scripts a click on a column
// title sorts by it and a box filters by file or title.
// Every mark, count and verdict of the page is at the level alpha.
std::string render_index_html(std::span<const IndexEntry> entries,
                              Language language = Language::portuguese, double alpha = 0.05);

// What the page's head shows: the entries counted one at a time, and the
// network's summary of their p (methods::network_summary), whose counts per
// test are the head's too.
struct IndexSummary {
  std::size_t stopped_of = 0;  // the series asked for, when a stop ended the batch early
  std::size_t series = 0;
  std::size_t failed = 0;
  std::size_t warned = 0;
  methods::NetworkSummary network{};
  void add(const IndexEntry& entry);
};

// The network's summary of the entries' p at alpha, which render_index_html
// shows (a batch hands the page the one it computed).
methods::NetworkSummary network_of(std::span<const IndexEntry> entries, double alpha);

// The page in pieces, in the order it is read, so that a batch of any size
// can write it holding one entry at a time: frame 0 (the head, with the
// summary of every entry); each entry's row; frame 1; each entry's
// warnings; frame 2; each failed entry's failure; frame 3 (the end). An
// entry with nothing in a part gives an empty text. render_index_html is
// these joined.
enum class IndexPart { rows, warnings, failures };
std::string index_page_item(IndexPart part, const IndexEntry& entry, std::size_t index,
                            Language language, double alpha);
std::string index_page_frame(std::size_t before, const IndexSummary& summary, Language language,
                             double alpha);

// Significance level of the marks on the page.
inline constexpr double kSignificanceLevel = 0.05;
