// Exact p-values at their size bounds: one benchmark per distribution at the
// largest size its bound admits, and the four values of one series as a run
// of the batch computes them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "exact/exact.h"

namespace {

// Distinct values in a random order (no ties anywhere).
std::vector<float> shuffled(std::int32_t n, std::uint32_t seed) {
  std::vector<float> x(static_cast<std::size_t>(n));
  for (std::size_t k = 0; k < x.size(); ++k) x[k] = static_cast<float>(k + 1);
  std::mt19937 rng(seed);
  std::shuffle(x.begin(), x.end(), rng);
  return x;
}

// One decimal in 0..2, so that most values are tied.
std::vector<float> tied(std::int32_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> tenth(0, 20);
  std::vector<float> x(static_cast<std::size_t>(n));
  for (float& v : x) v = static_cast<float>(tenth(rng)) / 10.0f;
  return x;
}

void require(benchmark::State& state, const std::optional<double>& p) {
  if (!p) state.SkipWithError("beyond the bound");
}

// Trend test, n values without ties: the q-multinomial at its bound; S near 0
// (its costliest case) from the random order.
void BM_KendallInversions(benchmark::State& state) {
  const std::int32_t n = static_cast<std::int32_t>(state.range(0));
  const std::vector<float> time = shuffled(n, 1);
  std::vector<float> order(time.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<float>(k + 1);
  for (auto _ : state) {
    const std::optional<double> p = exact::kendall_exact_p(order.data(), n, time.data());
    benchmark::DoNotOptimize(p);
    require(state, p);
  }
}
BENCHMARK(BM_KendallInversions)
    ->Arg(80)
    ->Arg(exact::kInversionsMaxPairs)
    ->Unit(benchmark::kMicrosecond);

// Lag-1 test of a tied series of n + 1 values: the network over the tie table.
void BM_KendallTables(benchmark::State& state) {
  const std::int32_t n = static_cast<std::int32_t>(state.range(0));
  std::vector<float> x =
      n == 10 ? std::vector<float>{3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 8} : tied(n + 1, 7);
  for (auto _ : state) {
    const std::optional<double> p = exact::kendall_exact_p(x.data(), n, x.data() + 1);
    benchmark::DoNotOptimize(p);
    require(state, p);
  }
}
BENCHMARK(BM_KendallTables)->Arg(10)->Arg(30)->Unit(benchmark::kMicrosecond);

// Rank sum and squared ranks, n values split in halves, with and without ties.
template <bool kTied, bool kSquared>
void BM_ScoreSum(benchmark::State& state) {
  const std::int32_t n = static_cast<std::int32_t>(state.range(0));
  const std::vector<float> x = kTied ? tied(n, 3) : shuffled(n, 3);
  const std::int32_t n1 = n / 2;
  for (auto _ : state) {
    const std::optional<double> p =
        kSquared ? exact::squared_ranks_exact_p(x.data(), n1, x.data() + n1, n - n1)
                 : exact::rank_sum_exact_p(x.data(), n1, x.data() + n1, n - n1);
    benchmark::DoNotOptimize(p);
    require(state, p);
  }
}
BENCHMARK(BM_ScoreSum<false, false>)
    ->Name("BM_RankSum")
    ->DenseRange(20, 100, 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScoreSum<true, false>)
    ->Name("BM_RankSumTied")
    ->DenseRange(20, 100, 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScoreSum<false, true>)
    ->Name("BM_SquaredRanks")
    ->DenseRange(10, 50, 5)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScoreSum<true, true>)
    ->Name("BM_SquaredRanksTied")
    ->DenseRange(10, 50, 5)
    ->Unit(benchmark::kMicrosecond);

// All four of one series of n values, split in halves.
void BM_ExactPValues(benchmark::State& state) {
  const std::int32_t n = static_cast<std::int32_t>(state.range(0));
  const std::vector<float> x = shuffled(n, 5);
  for (auto _ : state) {
    const ExactPValues p = exact_p_values(x.data(), n, n / 2);
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_ExactPValues)->Arg(10)->Arg(20)->Arg(40)->Arg(80)->Unit(benchmark::kMicrosecond);

}  // namespace
