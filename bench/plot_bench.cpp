// SPDX-License-Identifier: MIT
// The Theil-Sen slope and the series picture, from 80 values (a series of
// the dialogue) to 10^7: the slope's selection against n log n growth, and
// the picture's cost and size once it thins long series.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "methods/test_verdict.h"
#include "methods/theil_sen.h"
#include "methods/theil_sen_selection.h"
#include "plot/series_picture.h"

namespace {

struct Series {
  std::vector<float> years;
  std::vector<float> values;
};

// Consecutive years from 1000; values normal around 800 with a slight trend,
// one decimal, so long series hold many ties.
Series annual(std::int64_t n) {
  std::mt19937 rng(20261222);
  std::normal_distribution<double> noise(0.0, 120.0);
  Series s;
  for (std::int64_t i = 0; i < n; ++i) {
    s.years.push_back(static_cast<float>(1000 + i));
    const double value = 800.0 + 0.01 * static_cast<double>(i) + noise(rng);
    s.values.push_back(static_cast<float>(std::round(value * 10.0) / 10.0));
  }
  return s;
}

void BM_TheilSenSlope(benchmark::State& state) {
  const Series s = annual(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(theil_sen_slope(s.years, s.values));
}
BENCHMARK(BM_TheilSenSlope)
    ->Arg(80)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond);

// The slope's 95 % interval as the command line asks for it: the two ranks
// (N -+ 1.96 sqrt(Var S)) / 2 of the N slopes, Var S without ties.
void BM_TheilSenInterval(benchmark::State& state) {
  const Series s = annual(state.range(0));
  const auto pairs = theil_sen_pair_count(s.years, s.values);
  const double n = static_cast<double>(s.years.size());
  const double c = 1.96 * std::sqrt(n * (n - 1.0) * (2.0 * n + 5.0) / 18.0);
  const std::int64_t ranks[] = {
      static_cast<std::int64_t>((static_cast<double>(pairs) - c) / 2.0),
      static_cast<std::int64_t>((static_cast<double>(pairs) + c) / 2.0) + 1};
  for (auto _ : state) benchmark::DoNotOptimize(theil_sen_ranked_slopes(s.years, s.values, ranks));
}
BENCHMARK(BM_TheilSenInterval)
    ->Arg(80)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond);

// The median and the interval's two ranks in one selection, as the command
// line computes them for every series (theil_sen_slopes); the second
// argument is the threads of its passes (0: the default, one per core).
void BM_TheilSenSlopes(benchmark::State& state) {
  const Series s = annual(state.range(0));
  const double n = static_cast<double>(s.years.size());
  const double c = 1.96 * std::sqrt(n * (n - 1.0) * (2.0 * n + 5.0) / 18.0);
  const auto ranks_of = [c](std::int64_t pairs) {
    return std::vector<std::int64_t>{
        static_cast<std::int64_t>((static_cast<double>(pairs) - c) / 2.0),
        static_cast<std::int64_t>((static_cast<double>(pairs) + c) / 2.0) + 1};
  };
  TheilSenTuning tuning;
  tuning.threads = state.range(1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(theil_sen_slopes_tuned(s.years, s.values, ranks_of, tuning));
  }
}
BENCHMARK(BM_TheilSenSlopes)
    ->ArgsProduct({{80, 1000, 100000, 1000000, 10000000}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

// The median alone on one thread (the default threads are BM_TheilSenSlope's).
void BM_TheilSenSlopeOneThread(benchmark::State& state) {
  const Series s = annual(state.range(0));
  TheilSenTuning tuning;
  tuning.threads = 1;
  for (auto _ : state) benchmark::DoNotOptimize(theil_sen_slope_tuned(s.years, s.values, tuning));
}
BENCHMARK(BM_TheilSenSlopeOneThread)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond);

void BM_RenderSeriesSvg(benchmark::State& state) {
  const Series s = annual(state.range(0));
  SeriesPicture picture{"Serie de referencia (mm)",
                        "serie.txt",
                        s.years,
                        s.values,
                        static_cast<std::int32_t>(s.years.size() / 2),
                        {TestOutcome{1, 0.5f, 0.6f}, TestOutcome{1, 2.5f, 0.01f},
                         TestOutcome{1, -1.2f, 0.2f}, TestOutcome{1, 0.3f, 0.7f}},
                        {},
                        theil_sen_slope(s.years, s.values)};
  picture.test_verdicts =
      methods::test_verdicts(picture.outcomes, picture.exact.by_test(),
                             static_cast<std::int32_t>(s.years.size()), picture.n1, picture.alpha);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string svg = render_series_svg(picture);
    bytes = svg.size();
    benchmark::DoNotOptimize(svg.data());
  }
  state.counters["svg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderSeriesSvg)->Arg(80)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
