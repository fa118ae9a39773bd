// SPDX-License-Identifier: MIT
// Random series for the tests of the further methods: noise with ties, a
// step, a trend or AR(1) correlation, each value one a float holds.
#pragma once

#include <cmath>
#include <random>
#include <vector>

namespace test_series {

// kind 0 noise, 1 noise on a grid of halves (ties), 2 a step after a third, 3 a trend, 4 AR(1).
inline std::vector<double> random_series(std::mt19937_64& random, int n, int kind) {
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<double> x(static_cast<std::size_t>(n));
  double previous = 0.0;
  for (int t = 0; t < n; ++t) {
    double v = noise(random);
    if (kind == 1) v = std::round(v * 2.0);
    if (kind == 2 && t >= n / 3) v += 1.5;
    if (kind == 3) v += 0.05 * t;
    if (kind == 4) v = previous = 0.8 * previous + v;
    x[static_cast<std::size_t>(t)] = static_cast<float>(v);
  }
  return x;
}

}  // namespace test_series
