// SPDX-License-Identifier: MIT
// Cost of reading a long series file through the free-form reader.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <string>

#include "reading/reader.h"

namespace {

std::string make_file(int records) {
  std::string text = "Serie diaria de ensaio\n";
  char line[64];
  for (int i = 0; i < records; ++i) {
    const int n = std::snprintf(line, sizeof line, "%d %.1f\n", 1900 + i % 100,
                                500.0 + (i * 7919 % 10007) / 10.0);
    text.append(line, static_cast<std::size_t>(n));
  }
  return text;
}

void BM_ReadSeries(benchmark::State& state) {
  const std::string file = make_file(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    InputSource source = InputSource::from_bytes(file, 1, "serie.txt");
    float year = 0.0f;
    float value = 0.0f;
    const std::array<FreeItem, 2> items = {&year, &value};
    read_free(source, {});
    std::int64_t records = 0;
    while (read_free(source, items) == ReadStatus::complete) ++records;
    benchmark::DoNotOptimize(records);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(file.size()));
}
BENCHMARK(BM_ReadSeries)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
