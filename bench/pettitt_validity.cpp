// SPDX-License-Identifier: MIT
// Whether Pettitt's permutation p, drawn once per kind of series, holds its
// level: the share of series without a change (independent normal noise,
// tie-free or on a grid) whose p is at most alpha, at n = 20, 50, 80 and
// 150; and at n = 10, over all 10! orders of the ranks of a few kinds, the
// exact size of the drawn p beside that of the exact permutation test.
// Usage: pettitt_validity [series per row, default 20000]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "methods/pettitt.h"

namespace {

constexpr std::int32_t kDraws = 9999;
constexpr double kLevels[] = {0.01, 0.05, 0.10};

// The series' values: normal noise, on a grid of `grid` standard deviations when positive.
std::vector<double> noise(std::mt19937_64& random, int n, double grid) {
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> x(static_cast<std::size_t>(n));
  for (double& v : x) {
    v = normal(random);
    if (grid > 0.0) v = grid * std::round(v / grid);
  }
  return x;
}

void sizes(int series) {
  std::printf("| n | values | series | kinds | size at 0.01 | at 0.05 | at 0.10 |\n");
  std::printf("|---:|:---|---:|---:|---:|---:|---:|\n");
  std::mt19937_64 random(1979);
  for (const int n : {20, 50, 80, 150}) {
    for (const double grid : {0.0, 0.5, 1.0}) {
      std::vector<int> rejected(3, 0);
      std::map<std::vector<std::int32_t>, int> kinds;
      for (int s = 0; s < series; ++s) {
        const std::vector<std::int32_t> ranks = methods::twice_mid_ranks(noise(random, n, grid));
        const methods::PettittKind kind = methods::pettitt_kind(ranks);
        ++kinds[kind.groups];
        const double p =
            methods::pettitt_permutation_p(kind, methods::pettitt_change(ranks)->statistic, kDraws);
        for (std::size_t a = 0; a < 3; ++a) rejected[a] += p <= kLevels[a];
      }
      const std::string values =
          grid == 0.0 ? "tie-free" : "grid of " + std::to_string(grid).substr(0, 3) + " sd";
      std::printf("| %d | %s | %d | %zu |", n, values.c_str(), series, kinds.size());
      for (const int r : rejected) {
        const double size = static_cast<double>(r) / series;
        std::printf(" %.4f ± %.4f |", size, 1.96 * std::sqrt(size * (1.0 - size) / series));
      }
      std::printf("\n");
      std::fflush(stdout);
    }
  }
}

// Over every order of a kind of 10 values: the exact law of K, then the
// exact probability that the drawn p, and the exact p, are at most alpha.
void all_orders() {
  std::printf(
      "\n| kind (tie groups) | distinct K | largest abs(drawn p - exact p) | drawn p: size at 0.01 "
      "| 0.05 | 0.10 | exact test: 0.01 | 0.05 | 0.10 |\n");
  std::printf("|:---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  const std::vector<std::vector<std::int32_t>> kinds = {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                                                        {2, 2, 2, 2, 2},
                                                        {1, 2, 3, 4},
                                                        {3, 1, 1, 1, 1, 3},
                                                        {5, 5},
                                                        {1, 1, 1, 1, 6}};
  for (const std::vector<std::int32_t>& groups : kinds) {
    const methods::PettittKind kind = methods::pettitt_kind_of_groups(groups);
    std::vector<std::int32_t> d = methods::pettitt_start(kind);
    // Each distinct arrangement of the deviations stands for the same number of rank orders.
    std::map<std::int64_t, double> law;
    double orders = 0.0;
    do {
      std::int64_t u = 0;
      std::int64_t k = 0;
      for (std::size_t t = 0; t + 1 < d.size(); ++t) {
        u += d[t];
        k = std::max(k, u < 0 ? -u : u);
      }
      law[k] += 1.0;
      orders += 1.0;
    } while (std::next_permutation(d.begin(), d.end()));
    double tail = 1.0;
    double worst = 0.0;
    std::vector<double> drawn_size(3, 0.0);
    std::vector<double> exact_size(3, 0.0);
    for (const auto& [k, count] : law) {
      const double probability = count / orders;
      const double p = methods::pettitt_permutation_p(kind, k, kDraws);
      worst = std::max(worst, std::abs(p - tail));
      for (std::size_t a = 0; a < 3; ++a) {
        if (p <= kLevels[a]) drawn_size[a] += probability;
        if (tail <= kLevels[a] + 1e-12) exact_size[a] += probability;
      }
      tail -= probability;
    }
    std::string name;
    for (const std::int32_t g : kind.groups) name += (name.empty() ? "" : ",") + std::to_string(g);
    std::printf("| %s | %zu | %.4f |", name.c_str(), law.size(), worst);
    for (const double s : drawn_size) std::printf(" %.4f |", s);
    for (const double s : exact_size) std::printf(" %.4f |", s);
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int series = argc > 1 ? std::atoi(argv[1]) : 20000;
  sizes(series);
  all_orders();
}
