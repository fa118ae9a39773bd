// SPDX-License-Identifier: MIT
// How close Pettitt's approximate p is to the permutation p as series grow:
// for series of 100 to 3000 values with a step of growing size, the
// approximate p beside the permutation p of 99,999 draws (its standard error
// beside it). Usage: pettitt_accuracy
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "methods/pettitt.h"

int main() {
  std::printf("| n | step (sd) | K | approximate p | permutation p (99,999 draws) | its s.e. |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|\n");
  std::mt19937_64 random(1979);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (const int n : {100, 300, 1000, 3000}) {
    for (const double effect : {0.0, 1.2, 2.0, 2.8}) {
      // A step after a third of the series, scaled so that K grows like n^1.5.
      const double step = effect * 3.0 / std::sqrt(static_cast<double>(n));
      std::vector<double> x(static_cast<std::size_t>(n));
      for (int t = 0; t < n; ++t) {
        x[static_cast<std::size_t>(t)] = noise(random) + (t >= n / 3 ? step : 0.0);
      }
      const std::vector<std::int32_t> ranks = methods::twice_mid_ranks(x);
      const methods::ChangePoint c = *methods::pettitt_change(ranks);
      const double approximate = methods::pettitt_approximate_p(c.statistic, n);
      constexpr int kDraws = 99'999;
      const double p = methods::pettitt_permutation_p(ranks, c.statistic, kDraws);
      std::printf("| %d | %.3f | %lld | %.4g | %.4g | %.2g |\n", n, step,
                  static_cast<long long>(c.statistic), approximate, p,
                  std::sqrt(p * (1.0 - p) / kDraws));
    }
  }
}
