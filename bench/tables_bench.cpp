// SPDX-License-Identifier: MIT
// The table reader alone, in memory (Google Benchmark): a wide table of
// 10^3 value columns x 100 years (';' with decimal commas), and a daily long
// table of 10^6 rows of 10 stations made annual (--by, --annual max), and a
// table whose quoted field holds L line ends (L = 10^4 to 8 x 10^4: the time
// grows as L, not as its square), each recognised and read whole; bytes per
// second of input.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "reading/table.h"

namespace {

std::string wide_table() {
  std::mt19937 random(2);
  std::uniform_int_distribution<int> tenths(0, 20000);
  std::string text = "ano";
  for (int c = 0; c < 1000; ++c) text += ";P" + std::to_string(c);
  text += '\n';
  for (int year = 1901; year <= 2000; ++year) {
    text += std::to_string(year);
    for (int c = 0; c < 1000; ++c) {
      const int v = tenths(random);
      text += ';' + std::to_string(v / 10) + ',' + std::to_string(v % 10);
    }
    text += '\n';
  }
  return text;
}

std::string daily_table(int rows, int stations) {
  std::mt19937 random(1);
  std::uniform_int_distribution<int> hundredths(0, 90000);
  std::string text = "posto,data,vazao\n";
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int s = 0; s < stations; ++s) {
    int year = 1900, month = 1, day = 1;
    for (int r = 0; r < rows / stations; ++r) {
      const int v = hundredths(random);
      char row[64];
      std::snprintf(row, sizeof row, "P%03d,%04d-%02d-%02d,%d.%02d\n", s, year, month, day, v / 100,
                    v % 100);
      text += row;
      const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
      if (++day > (month == 2 && leap ? 29 : kDays[month - 1])) {
        day = 1;
        if (++month > 12) month = 1, ++year;
      }
    }
  }
  return text;
}

void read_whole(benchmark::State& state, const std::string& text,
                const tables::TableOptions& options) {
  for (auto _ : state) {
    tables::TextLines sample(text);
    const auto layout = tables::detect_layout(tables::sample_lines(sample), options);
    tables::TextLines lines(text);
    tables::TableContents contents = tables::read_table(lines, *layout, options);
    benchmark::DoNotOptimize(contents.series.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

void BM_WideTable(benchmark::State& state) {
  static const std::string text = wide_table();
  read_whole(state, text, {});
}
BENCHMARK(BM_WideTable)->Unit(benchmark::kMillisecond);

void BM_DailyTableAnnualMax(benchmark::State& state) {
  static const std::string text = daily_table(1'000'000, 10);
  tables::TableOptions options;
  options.by = "posto";
  options.annual = tables::Statistic::max;
  read_whole(state, text, options);
}
BENCHMARK(BM_DailyTableAnnualMax)->Unit(benchmark::kMillisecond);

void BM_QuotedFieldOfManyLines(benchmark::State& state) {
  std::string text = "ano,valor,nota\n";
  for (int year = 1961; year <= 1990; ++year) text += std::to_string(year) + ",1.5,x\n";
  text += "1991,2.5,\"";
  for (std::int64_t i = 0; i < state.range(0); ++i) text += "linha\n";
  text += "\"\n";
  read_whole(state, text, {});
}
BENCHMARK(BM_QuotedFieldOfManyLines)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Arg(40'000)
    ->Arg(80'000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
