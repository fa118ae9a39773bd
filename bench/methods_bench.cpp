// SPDX-License-Identifier: MIT
// The methods beyond the four tests at 10^2..10^7 values: Pettitt's
// statistic and its permutation p, the lag-1 test's permutation p, Hamed and Rao's corrected trend
// test (with its lag sums), trend-free pre-whitening, Kendall's counts and tau-b, and the
// Benjamini-Hochberg q of as many p-values. The Sen slope the two trend tests take is given (its
// own cost is plot_bench's Theil-Sen figure).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "methods/autocorrelation.h"
#include "methods/corrected_trend.h"
#include "methods/kendall_counts.h"
#include "methods/lag1_null.h"
#include "methods/network.h"
#include "methods/pettitt.h"

namespace {

// An AR(1) series with a small trend, on a float grid as series files hold.
std::vector<double> series(std::int64_t n) {
  std::mt19937_64 random(42);
  std::normal_distribution<double> noise(0.0, 100.0);
  std::vector<double> x(static_cast<std::size_t>(n));
  double previous = 0.0;
  for (std::size_t t = 0; t < x.size(); ++t) {
    previous = 0.5 * previous + noise(random);
    x[t] = static_cast<float>(800.0 + 0.01 * static_cast<double>(t) + previous);
  }
  return x;
}

void BM_PettittStatistic(benchmark::State& state) {
  const std::vector<double> x = series(state.range(0));
  for (auto _ : state) {
    const std::vector<std::int32_t> ranks = methods::twice_mid_ranks(x);
    benchmark::DoNotOptimize(methods::pettitt_change(ranks));
  }
}
BENCHMARK(BM_PettittStatistic)
    ->RangeMultiplier(10)
    ->Range(100, 10'000'000)
    ->Unit(benchmark::kMillisecond);

// 9999 orders at the K of the series itself, each stopped once its outcome
// is known: a kind's first series.
void BM_PettittEarlyExit(benchmark::State& state) {
  const std::vector<double> x = series(state.range(0));
  const std::vector<std::int32_t> ranks = methods::twice_mid_ranks(x);
  const methods::PettittKind kind = methods::pettitt_kind(ranks);
  const std::int64_t k = methods::pettitt_change(ranks)->statistic;
  for (auto _ : state) benchmark::DoNotOptimize(methods::pettitt_reaching_draws(kind, k, 9999));
}
BENCHMARK(BM_PettittEarlyExit)->Arg(80)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The sorted null of 9999 orders: what a kind's second series draws.
void BM_PettittSortedNull(benchmark::State& state) {
  const std::vector<std::int32_t> ranks = methods::twice_mid_ranks(series(state.range(0)));
  const methods::PettittKind kind = methods::pettitt_kind(ranks);
  for (auto _ : state) benchmark::DoNotOptimize(methods::pettitt_sorted_null(kind, 9999));
}
BENCHMARK(BM_PettittSortedNull)->Arg(80)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The permutation p of a kind whose null is kept: the kind from the ranks and the search.
void BM_PettittFromKeptNull(benchmark::State& state) {
  const std::vector<std::int32_t> ranks = methods::twice_mid_ranks(series(state.range(0)));
  const std::int64_t k = methods::pettitt_change(ranks)->statistic;
  for (int warm = 0; warm < 2; ++warm) methods::pettitt_permutation_p(ranks, k, 9999);
  for (auto _ : state) benchmark::DoNotOptimize(methods::pettitt_permutation_p(ranks, k, 9999));
}
BENCHMARK(BM_PettittFromKeptNull)->Arg(80)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The lag-1 test's permutation p of a kind met for the first time with
// every draw taken (a steady rise, far from its null): each call a count of
// draws of its own (9999 and down), so that none is kept from an earlier one. Tied (values on a
// grid of 4) from the second argument on.
void BM_Lag1FirstDraws(benchmark::State& state) {
  std::vector<double> x(static_cast<std::size_t>(state.range(0)));
  for (std::size_t t = 0; t < x.size(); ++t) {
    x[t] = state.range(1) != 0 ? static_cast<double>(t / 4) : static_cast<double>(t);
  }
  const std::vector<std::int32_t> ranks = methods::twice_mid_ranks(x);
  // Across the benchmark's runs too, each of which calls this again.
  static std::int32_t draws = 9999;
  for (auto _ : state) benchmark::DoNotOptimize(methods::lag1_permutation_p(ranks, draws--));
}
BENCHMARK(BM_Lag1FirstDraws)
    ->Args({80, 0})
    ->Args({80, 1})
    ->Args({1000, 0})
    ->Unit(benchmark::kMillisecond);

void BM_HamedRao(benchmark::State& state) {
  const std::vector<double> x = series(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(methods::hamed_rao_trend(x, 0.01));
}
BENCHMARK(BM_HamedRao)->RangeMultiplier(10)->Range(100, 10'000'000)->Unit(benchmark::kMillisecond);

void BM_LagSumsDirect(benchmark::State& state) {
  const std::vector<double> x = series(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(methods::lag_sums_direct(x));
}
BENCHMARK(BM_LagSumsDirect)->Arg(1000)->Arg(2048)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_LagSumsFft(benchmark::State& state) {
  const std::vector<double> x = series(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(methods::lag_sums_fft(x));
}
BENCHMARK(BM_LagSumsFft)->Arg(1000)->Arg(2048)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_Tfpw(benchmark::State& state) {
  const std::vector<double> x = series(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(methods::trend_free_prewhitened_trend(x, 0.01));
}
BENCHMARK(BM_Tfpw)->RangeMultiplier(10)->Range(100, 10'000'000)->Unit(benchmark::kMillisecond);

void BM_TauBLagOne(benchmark::State& state) {
  const std::vector<double> x = series(state.range(0));
  const std::span<const double> all(x);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        methods::tau_b(methods::kendall_counts(all.first(x.size() - 1), all.subspan(1))));
  }
}
BENCHMARK(BM_TauBLagOne)
    ->RangeMultiplier(10)
    ->Range(100, 10'000'000)
    ->Unit(benchmark::kMillisecond);

void BM_BenjaminiHochberg(benchmark::State& state) {
  std::mt19937_64 random(1);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> p(static_cast<std::size_t>(state.range(0)));
  for (double& v : p) v = u(random);
  for (auto _ : state) benchmark::DoNotOptimize(methods::benjamini_hochberg(p));
}
BENCHMARK(BM_BenjaminiHochberg)
    ->RangeMultiplier(10)
    ->Range(100, 10'000'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
