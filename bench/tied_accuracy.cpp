// SPDX-License-Identifier: MIT
// How accurate Kendall's exact p is when both samples are tied, over many
// series rather than the test's few families: random series of 21 to 3020
// values on 2 to 12 levels of random frequencies, those whose lag-1 test is
// within the tie tables' bounds with counts in double, each p from the far
// tail to the middle against the tie table counted in exact integers. Prints
// the worst relative error (of values above 1e-288; below, the test's
// absolute limit of 1e-300 is the wider) and the slowest of the program's
// computations met. With "apart", the same for the longest series within
// the bounds of zeros with 6, 7 and 8 ones among them (6 ones give the
// longest whose counts go in double), over 1 GB at once.
// Usage: tied_accuracy [series] [seed] | tied_accuracy apart
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "exact/counting.h"
#include "exact/exact.h"
#include "exact/kendall_tables.h"
#include "support/tied_kendall.h"

namespace {

std::vector<std::int32_t> groups_of(const float* v, std::size_t n) {
  std::map<float, std::int32_t> count;
  for (std::size_t k = 0; k < n; ++k) ++count[v[k]];
  std::vector<std::int32_t> g;
  g.reserve(count.size());
  for (const auto& entry : count) g.push_back(entry.second);
  return g;
}

struct Found {
  std::int64_t series = 0, values = 0;
  double worst = 0.0, slowest = 0.0;
  std::string worst_case, slowest_case;
};

std::string describe(std::size_t n, const std::vector<std::int32_t>& blocks,
                     const std::vector<std::int32_t>& groups, double work, double cells) {
  std::string text = "n = " + std::to_string(n) + ", groups";
  for (const std::int32_t g : blocks) text += " " + std::to_string(g);
  text += " against";
  for (const std::int32_t g : groups) text += " " + std::to_string(g);
  char cost[64];
  std::snprintf(cost, sizeof cost, " (work %.2g, cells %.2g)", work, cells);
  return text + cost;
}

// The program's layout (blocks, groups) and its p at each |S| from the most
// extreme to 1, against the exact route with the groups held.
template <std::size_t W>
void compare(const std::vector<std::int32_t>& blocks, const std::vector<std::int32_t>& groups,
             const std::string& name, Found& found) {
  const std::vector<double> exact =
      oracle::tied_tails(oracle::tied_kendall_counts<W>(groups, blocks));
  std::size_t most = exact.size() - 1;
  while (most > 1 && exact[most] == 0.0) --most;
  for (const double share : {1.0, 0.9, 0.7, 0.5, 0.35, 0.25, 0.15, 0.1, 0.05, 0.02, 0.0}) {
    const auto at = std::max<std::int64_t>(1, std::llround(share * static_cast<double>(most)));
    const auto start = std::chrono::steady_clock::now();
    const double p = exact::p_value(exact::kendall_tables_tail<double>({blocks, groups}, at));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > found.slowest) {
      found.slowest = seconds;
      found.slowest_case = name;
    }
    const double e = exact[static_cast<std::size_t>(at)];
    ++found.values;
    if (e < 1e-288) continue;
    const double relative = std::fabs(p - e) / e;
    if (relative > found.worst) {
      found.worst = relative;
      found.worst_case = name + ", |S| >= " + std::to_string(at);
    }
  }
}

// The program's choice of roles (blocks, groups) for the lag-1 test of x,
// and its cost.
exact::TableCost program_layout(const std::vector<float>& x, std::vector<std::int32_t>& blocks,
                                std::vector<std::int32_t>& groups) {
  blocks = groups_of(x.data(), x.size() - 1);
  groups = groups_of(x.data() + 1, x.size() - 1);
  exact::TableCost cost = exact::kendall_tables_cost({blocks, groups});
  const exact::TableCost swapped = exact::kendall_tables_cost({groups, blocks});
  if (swapped.work < cost.work) {
    std::swap(blocks, groups);
    cost = swapped;
  }
  return cost;
}

bool within_bounds(const exact::TableCost& cost) {
  return cost.work <= exact::kTablesMaxWork && cost.cells <= exact::kTablesMaxCells;
}

// The exact route's counts in as many words as they need: the blocks'
// arrangements times their number, and a word to spare.
void compare_any(const std::vector<std::int32_t>& blocks, const std::vector<std::int32_t>& groups,
                 const std::string& name, Found& found) {
  double n = 0.0;
  double bits = 64.0;
  for (const std::int32_t b : blocks) {
    n += b;
    bits -= std::lgamma(b + 1.0) / std::log(2.0);
  }
  bits += std::lgamma(n + 1.0) / std::log(2.0) + std::log2(n);
  if (bits < 4 * 64) {
    compare<4>(blocks, groups, name, found);
  } else if (bits < 8 * 64) {
    compare<8>(blocks, groups, name, found);
  } else {
    compare<17>(blocks, groups, name, found);
  }
}

void print(const Found& found) {
  std::printf("series %lld, values %lld\n", static_cast<long long>(found.series),
              static_cast<long long>(found.values));
  std::printf("worst relative error %.2g: %s\n", found.worst, found.worst_case.c_str());
  std::printf("slowest computation %.1f ms: %s\n", found.slowest * 1e3, found.slowest_case.c_str());
}

// Random series until `wanted` of them are within the bounds in double.
void sweep(std::int64_t wanted, std::mt19937& random) {
  Found found;
  while (found.series < wanted) {
    const auto n = static_cast<std::size_t>(21 + random() % (random() % 4 == 0 ? 3000 : 300));
    std::vector<double> weight(2 + random() % 11);
    for (double& w : weight) w = std::pow(std::uniform_real_distribution<>(0.01, 1.0)(random), 3);
    std::discrete_distribution<int> level(weight.begin(), weight.end());
    std::vector<float> x(n);
    for (float& v : x) v = static_cast<float>(level(random));
    std::vector<std::int32_t> blocks, groups;
    const exact::TableCost cost = program_layout(x, blocks, groups);
    if (blocks.size() == n - 1 || groups.size() == n - 1) continue;  // one sample free of ties
    if (!within_bounds(cost)) continue;
    if (exact::multinomial_within(groups, ~std::uint64_t{0})) continue;  // exact 64-bit counts
    ++found.series;
    compare_any(blocks, groups, describe(n - 1, blocks, groups, cost.work, cost.cells), found);
  }
  print(found);
}

// Zeros with `ones` ones 37 places apart from place 7 on: the longest such
// series within the bounds (its cost grows with its length).
void longest_apart(std::size_t ones) {
  const auto series = [ones](std::size_t n) {
    std::vector<float> x(n, 0.0f);
    for (std::size_t k = 0; k < ones; ++k) x[7 + 37 * k] = 1.0f;
    return x;
  };
  std::vector<std::int32_t> blocks, groups;
  std::size_t n = 8 + 37 * ones;
  while (within_bounds(program_layout(series(n + 1), blocks, groups))) ++n;
  const exact::TableCost cost = program_layout(series(n), blocks, groups);
  std::printf("%zu ones, n = %zu, counts in %s\n", ones, n,
              exact::multinomial_within(groups, ~std::uint64_t{0}) ? "64 bits" : "double");
  Found found;
  found.series = 1;
  compare_any(blocks, groups, describe(n - 1, blocks, groups, cost.work, cost.cells), found);
  print(found);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "apart") {
    for (const std::size_t ones : {6, 7, 8}) longest_apart(ones);
    return 0;
  }
  std::mt19937 random(argc > 2 ? static_cast<std::mt19937::result_type>(std::atoll(argv[2])) : 25);
  sweep(argc > 1 ? std::atoll(argv[1]) : 2000, random);
}
