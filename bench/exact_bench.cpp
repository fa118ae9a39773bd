// SPDX-License-Identifier: MIT
// Exact p-values at their size bounds: one benchmark per distribution at the
// largest size its bound admits (and at 80 values, the capacity of a series
// of the dialogue), and the four values of one series together.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "exact/exact.h"
#include "exact/score_sum.h"
#include "stats/randomness.h"
#include "support/score_inputs.h"

namespace {

// Distinct values in a random order (no ties anywhere).
std::vector<float> shuffled(std::int32_t n, std::uint32_t seed) {
  std::vector<float> x(static_cast<std::size_t>(n));
  for (std::size_t k = 0; k < x.size(); ++k) x[k] = static_cast<float>(k + 1) * 1.37f;
  std::mt19937 rng(seed);
  std::shuffle(x.begin(), x.end(), rng);
  return x;
}

// Whole numbers 0..levels-1: most values tied.
std::vector<float> tied(std::int32_t n, int levels, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> level(0, levels - 1);
  std::vector<float> x(static_cast<std::size_t>(n));
  for (float& v : x) v = static_cast<float>(level(rng));
  return x;
}

void require(benchmark::State& state, const std::optional<double>& p) {
  if (!p) state.SkipWithError("beyond the bound");
}

// Trend test of n values without ties: the q-multinomial.
void BM_KendallInversions(benchmark::State& state) {
  const std::int32_t n = static_cast<std::int32_t>(state.range(0));
  const std::vector<float> y = shuffled(n, 1);
  std::vector<float> time(y.size());
  for (std::size_t k = 0; k < time.size(); ++k) time[k] = static_cast<float>(k + 1);
  for (auto _ : state) {
    const std::optional<double> p = exact::kendall_exact_p(time.data(), n, y.data());
    benchmark::DoNotOptimize(p);
    require(state, p);
  }
}
BENCHMARK(BM_KendallInversions)
    ->Arg(80)
    ->Arg(exact::kInversionsMaxPairs)
    ->Unit(benchmark::kMicrosecond);

// Lag-1 test of series tied in both samples: the network over the tie table.
// Ten pairs of 11 values; and the costliest of 400 random tied series within
// the bound (16 pairs of 11 levels).
void BM_KendallTables(benchmark::State& state) {
  const std::vector<float> x =
      state.range(0) == 10 ? std::vector<float>{3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 8}
                           : std::vector<float>{6, 9, 6, 2, 9, 7, 0, 0, 1, 10, 2, 0, 6, 2, 3, 0, 7};
  const std::int32_t n = static_cast<std::int32_t>(x.size()) - 1;
  for (auto _ : state) {
    const std::optional<double> p = exact::kendall_exact_p(x.data(), n, x.data() + 1);
    benchmark::DoNotOptimize(p);
    require(state, p);
  }
}
BENCHMARK(BM_KendallTables)->Arg(10)->Arg(16)->Unit(benchmark::kMicrosecond);

using score_inputs::scores_of;

std::vector<float> series_of(std::int32_t n, bool with_ties) {
  return with_ties ? tied(n, 8, 3) : shuffled(n, 3);
}

// The largest n whose halves-split series is within the work bound.
std::int32_t largest_within(bool with_ties, bool squared) {
  std::int32_t largest = 0;
  for (std::int32_t n = 4; n <= 400; ++n) {
    const std::vector<float> x = series_of(n, with_ties);
    if (exact::score_sum_work(scores_of(x, n / 2, squared), n / 2) <= exact::kScoreSumMaxWork) {
      largest = n;
    }
  }
  return largest;
}

// Rank sums and squared ranks of n values split in halves: the shift
// algorithm (the rank sum without ties goes by the q-multinomial).
void BM_ScoreSum(benchmark::State& state, bool with_ties, bool squared) {
  const std::int32_t n = static_cast<std::int32_t>(state.range(0));
  const std::vector<float> x = series_of(n, with_ties);
  const std::int32_t n1 = n / 2;
  for (auto _ : state) {
    const std::optional<double> p =
        squared ? exact::squared_ranks_exact_p(x.data(), n1, x.data() + n1, n - n1)
                : exact::rank_sum_exact_p(x.data(), n1, x.data() + n1, n - n1);
    benchmark::DoNotOptimize(p);
    require(state, p);
  }
  state.counters["n"] = n;
}

void register_score_sums() {
  struct Kind {
    const char* name;
    bool with_ties, squared;
  };
  for (const Kind k :
       {Kind{"BM_RankSum", false, false}, Kind{"BM_RankSumTied", true, false},
        Kind{"BM_SquaredRanks", false, true}, Kind{"BM_SquaredRanksTied", true, true}}) {
    auto* b = benchmark::RegisterBenchmark(k.name, BM_ScoreSum, k.with_ties, k.squared);
    b->Arg(20);
    if (k.squared) {
      b->Arg(largest_within(k.with_ties, k.squared));
    } else if (k.with_ties) {
      b->Arg(largest_within(true, false));
    } else {
      b->Arg(80);
      b->Arg(exact::kInversionsMaxPairs);
    }
    b->Unit(benchmark::kMicrosecond);
  }
}

// All four of one series of n values, split in halves: after the first
// iteration from the distributions the thread keeps, as in a batch of one length.
void BM_ExactPValues(benchmark::State& state) {
  const std::int32_t n = static_cast<std::int32_t>(state.range(0));
  const std::vector<float> x = shuffled(n, 5);
  for (auto _ : state) {
    const ExactPValues p = exact_p_values(x.data(), n, n / 2);
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_ExactPValues)->Arg(10)->Arg(20)->Arg(40)->Arg(80)->Unit(benchmark::kMicrosecond);

// All four of 3,000 series of 10 to 80 values (each length equally often),
// normal values with one decimal, split in halves: the average per series,
// as a batch of short series pays it. The 71 lengths in turn are more than
// the distributions a thread keeps, so each is computed afresh.
void BM_ExactPValuesMixed(benchmark::State& state) {
  std::mt19937 rng(1);
  std::normal_distribution<double> value(700.0, 150.0);
  std::vector<std::vector<float>> batch(3000);
  for (std::size_t s = 0; s < batch.size(); ++s) {
    batch[s].resize(10 + s % 71);
    for (float& v : batch[s]) v = static_cast<float>(std::round(value(rng) * 10.0) / 10.0);
  }
  for (auto _ : state) {
    for (const std::vector<float>& x : batch) {
      const std::int32_t n = static_cast<std::int32_t>(x.size());
      const ExactPValues p = exact_p_values(x.data(), n, n / 2);
      benchmark::DoNotOptimize(p);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(batch.size()));
}
BENCHMARK(BM_ExactPValuesMixed)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  register_score_sums();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
