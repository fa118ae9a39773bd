// SPDX-License-Identifier: MIT
// The library entry on one short series, as the Python and R fronts call it:
// the C++ per-series cost their call overhead is measured against
// (bench/embedded_fronts.py).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "analysis/series_analysis.h"
#include "embedded/embedded.h"

namespace {

// A 60-value annual series with one decimal (ties), 1961..2020.
struct Series {
  std::vector<float> years, values;
};

Series sixty() {
  Series s;
  std::mt19937 rng(60);
  std::normal_distribution<float> normal(500.0f, 100.0f);
  for (int i = 0; i < 60; ++i) {
    s.years.push_back(static_cast<float>(1961 + i));
    s.values.push_back(static_cast<float>(static_cast<int>(normal(rng) * 10.0f)) / 10.0f);
  }
  return s;
}

// Args: the permutations, the threads.
void AnalyseValues(benchmark::State& state) {
  const Series s = sixty();
  AnalysisOptions options;
  options.permutations = static_cast<std::int32_t>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  for (auto _ : state) {
    benchmark::DoNotOptimize(analyse_values(s.years, s.values, options, "", "", threads));
  }
}
BENCHMARK(AnalyseValues)
    ->Args({9999, 2})
    ->Args({9999, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond);

// The same with the fronts' columns (the CSV's fields read back) and q.
void AnalyseValuesToColumns(benchmark::State& state) {
  const Series s = sixty();
  AnalysisOptions options;
  options.permutations = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    embedded::ResultColumns columns(1);
    columns.put(0, analyse_values(s.years, s.values, options, "", "", 1));
    columns.set_q();
    benchmark::DoNotOptimize(columns);
  }
}
BENCHMARK(AnalyseValuesToColumns)->Arg(9999)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
