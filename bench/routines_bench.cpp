// SPDX-License-Identifier: MIT
// Cost of each randomness routine, and of a whole series through all four
// tests, from an annual record to a long daily one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "stats/randomness.h"

namespace {

// Values with one decimal: long series hold many ties, as measured data do.
std::vector<float> make_series(std::int64_t n, unsigned seed = 20261222) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> level(800.0, 160.0);
  std::vector<float> series(static_cast<std::size_t>(n));
  for (float& v : series) v = static_cast<float>(static_cast<int>(level(rng) * 10.0) / 10.0);
  return series;
}

std::vector<float> positions(std::int64_t n) {
  std::vector<float> t(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<float>(i + 1);
  return t;
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t n : {80, 1000, 10000, 100000, 1000000}) b->Arg(n);
  b->Unit(benchmark::kMicrosecond);
}

void BM_KendallTau(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const std::vector<float> x = make_series(n);
  const std::vector<float> t = positions(n);
  TestOutcome out;
  for (auto _ : state) {
    KendallTau(t.data(), n, x.data(), out.asymptotic, out.statistic, out.alfap);
    benchmark::DoNotOptimize(out);
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_KendallTau)->Apply(Sizes);

void BM_KendallTrend(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const std::vector<float> x = make_series(n);
  TestOutcome out;
  for (auto _ : state) {
    KendallTrend(x.data(), n, out.asymptotic, out.statistic, out.alfap);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_KendallTrend)->Apply(Sizes);

void BM_OrdKendall(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const std::vector<float> x = make_series(n);
  const std::vector<float> y = make_series(n, 1961);
  std::vector<float> u(x.size()), v(x.size());
  for (auto _ : state) {
    OrdKendall(x.data(), n, y.data(), u.data(), v.data());
    benchmark::DoNotOptimize(u.data());
  }
}
BENCHMARK(BM_OrdKendall)->Apply(Sizes);

void BM_SKendall(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const std::vector<float> x = make_series(n);
  const std::vector<float> y = make_series(n, 1961);
  std::vector<float> u(x.size()), v(x.size());
  OrdKendall(x.data(), n, y.data(), u.data(), v.data());
  std::int64_t s = 0;
  for (auto _ : state) {
    SKendall(u.data(), n, v.data(), s);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_SKendall)->Apply(Sizes);

void BM_TieKendall(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const std::vector<float> x = make_series(n);
  const std::vector<float> y = make_series(n, 1961);
  std::vector<float> u(x.size()), v(x.size());
  OrdKendall(x.data(), n, y.data(), u.data(), v.data());
  std::vector<std::int32_t> table(x.size());
  std::int32_t any = 0;
  for (auto _ : state) {
    TieKendall(u.data(), n, v.data(), any, table.data());
    benchmark::DoNotOptimize(table.data());
  }
}
BENCHMARK(BM_TieKendall)->Apply(Sizes);

void BM_RankX(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const std::vector<float> x = make_series(n);
  std::vector<float> rank(x.size());
  std::int32_t ties = 0;
  for (auto _ : state) {
    RankX(x.data(), n, ties, rank.data());
    benchmark::DoNotOptimize(rank.data());
  }
}
BENCHMARK(BM_RankX)->Apply(Sizes);

void BM_MannWhitney(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const std::vector<float> x = make_series(n);
  const std::int32_t n1 = n / 2;
  TestOutcome out;
  for (auto _ : state) {
    MannWhitney(x.data(), n1, x.data() + n1, n - n1, out.asymptotic, out.statistic, out.alfap);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_MannWhitney)->Apply(Sizes);

void BM_TVar(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const std::vector<float> x = make_series(n);
  const std::int32_t n1 = n / 2;
  TestOutcome out;
  for (auto _ : state) {
    TVar(x.data(), n1, x.data() + n1, n - n1, out.asymptotic, out.statistic, out.alfap);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_TVar)->Apply(Sizes);

// What a run computes: both Kendall tests on the whole series, then the two
// homogeneity tests on its halves.
void BM_AllFourTests(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const std::vector<float> x = make_series(n);
  const std::int32_t n1 = n / 2;
  TestOutcome out[4];
  for (auto _ : state) {
    KendallTau(x.data(), n - 1, x.data() + 1, out[0].asymptotic, out[0].statistic, out[0].alfap);
    KendallTrend(x.data(), n, out[1].asymptotic, out[1].statistic, out[1].alfap);
    MannWhitney(x.data(), n1, x.data() + n1, n - n1, out[2].asymptotic, out[2].statistic,
                out[2].alfap);
    TVar(x.data(), n1, x.data() + n1, n - n1, out[3].asymptotic, out[3].statistic, out[3].alfap);
    benchmark::DoNotOptimize(out);
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_AllFourTests)->Apply(Sizes)->Arg(10000000);

}  // namespace
