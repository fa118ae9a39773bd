// SPDX-License-Identifier: MIT
// Where the memory of a frame's analysis goes: the heap in use (glibc's
// mallinfo2) after each step the Python and R fronts take over a wide frame
// of STATIONS x 80 years (gamma values with one decimal): the frame's table
// text, the table read from it, every series' result, the result columns.
// Usage: table_memory [STATIONS] [THREADS] [OPTION...]
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "analysis/series_analysis.h"
#include "embedded/embedded.h"

namespace {

// Blocks in use, those the allocator mapped on their own included.
double heap_mb() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / 1e6;
}

std::size_t held(const std::string& s) {
  return s.capacity() > 15 ? s.capacity() + 1 : 0;
}
std::size_t held(const Phrase& p) {
  return held(p.en) + held(p.pt);
}
std::size_t held(const std::vector<Phrase>& phrases) {
  std::size_t bytes = phrases.capacity() * sizeof(Phrase);
  for (const Phrase& p : phrases) bytes += held(p);
  return bytes;
}

void show(const char* step, double before) {
  std::printf("%-52s %8.1f MB in use (%+8.1f MB)\n", step, heap_mb(), heap_mb() - before);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t stations = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 4;
  constexpr std::size_t kYears = 80;
  std::mt19937_64 rng(60);
  std::gamma_distribution<double> gamma(4.0, 25.0);
  std::vector<std::vector<double>> data(stations + 1, std::vector<double>(kYears));
  for (std::size_t y = 0; y < kYears; ++y) data[0][y] = 1941.0 + static_cast<double>(y);
  for (std::size_t s = 1; s <= stations; ++s) {
    for (double& v : data[s]) v = static_cast<double>(static_cast<long>(gamma(rng) * 10.0)) / 10.0;
  }
  std::vector<embedded::FrameColumn> frame(stations + 1);
  for (std::size_t c = 0; c <= stations; ++c) {
    frame[c].name = c == 0 ? "year" : "s" + std::to_string(c);
    frame[c].numbers = data[c].data();
  }
  const double start = heap_mb();
  std::printf("frame: %zu stations x %zu years, %.1f MB of numbers\n", stations, kYears,
              static_cast<double>((stations + 1) * kYears * sizeof(double)) / 1e6);
  show("the frame", 0.0);
  std::string text = embedded::frame_text(frame, kYears);
  show("+ its table text", start);
  // Further words are the command line's options ("--permutations", "0").
  std::vector<std::string> words(argv + std::min(argc, 3), argv + argc);
  const Options options = embedded::parsed_options(words);
  TableRead table = embedded::read_table_text(text, options.table);
  show("+ the table read from it", start);
  std::string().swap(text);
  show("- the text", start);
  std::vector<SeriesResult> results =
      analyse_table(table, "", options.table, embedded::analysis_of(options), threads);
  show("+ every series' result", start);
  embedded::ResultColumns columns(results.size());
  for (std::size_t s = 0; s < results.size(); ++s) columns.put(s, results[s]);
  columns.set_q();
  show("+ the result columns", start);
  std::printf("SeriesResult: %zu bytes each (%zu series)\n", sizeof(SeriesResult), results.size());
  // What the results hold outside themselves, by field.
  std::size_t names = 0, reading = 0, verdict = 0, notes = 0, message = 0, pending = 0;
  for (const SeriesResult& r : results) {
    names += held(r.series) + held(r.title) + held(r.station) + held(r.picture);
    reading += held(r.reading);
    verdict += held(r.findings.verdict_text);
    notes += held(r.warnings) + held(r.findings.notes);
    message += held(r.message);
    pending += r.pending.capacity() * sizeof(PendingFile);
  }
  const auto mb = [](std::size_t bytes) { return static_cast<double>(bytes) / 1e6; };
  std::printf(
      "held outside: names %.1f MB, reading %.1f MB, verdict text %.1f MB, "
      "warnings and notes %.1f MB, message %.1f MB, pending %.1f MB\n",
      mb(names), mb(reading), mb(verdict), mb(notes), mb(message), mb(pending));
  const double before_freeing = heap_mb();
  std::vector<SeriesResult>().swap(results);
  show("- every series' result", before_freeing);
  table = TableRead();
  show("- the table", before_freeing);
  std::printf("left after both: %.1f MB above the frame and its columns\n", heap_mb() - start);
}
