// How accurate Kendall's exact p is when both samples are tied, over many
// series rather than the test's few families: random series of 21 to 3020
// values on 2 to 12 levels of random frequencies, those whose lag-1 test is
// within the tie tables' bounds with counts in double, each p from the far
// tail to the middle against the tie table counted in exact integers. Prints
// the worst relative error (of values above 1e-288; below, the test's
// absolute limit of 1e-300 is the wider) and the slowest of the program's
// computations met. Usage: tied_accuracy [series] [seed]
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

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t wanted = argc > 1 ? std::atoll(argv[1]) : 2000;
  std::mt19937 random(argc > 2 ? static_cast<std::mt19937::result_type>(std::atoll(argv[2])) : 25);
  Found found;
  while (found.series < wanted) {
    const auto n = static_cast<std::size_t>(21 + random() % (random() % 4 == 0 ? 3000 : 300));
    std::vector<double> weight(2 + random() % 11);
    for (double& w : weight) w = std::pow(std::uniform_real_distribution<>(0.01, 1.0)(random), 3);
    std::discrete_distribution<int> level(weight.begin(), weight.end());
    std::vector<float> x(n);
    for (float& v : x) v = static_cast<float>(level(random));
    std::vector<std::int32_t> blocks = groups_of(x.data(), n - 1);
    std::vector<std::int32_t> groups = groups_of(x.data() + 1, n - 1);
    if (blocks.size() == n - 1 || groups.size() == n - 1) continue;  // one sample free of ties
    // The program's choice of roles and its bounds.
    exact::TableCost cost = exact::kendall_tables_cost({blocks, groups});
    const exact::TableCost swapped = exact::kendall_tables_cost({groups, blocks});
    if (swapped.work < cost.work) {
      std::swap(blocks, groups);
      cost = swapped;
    }
    if (!(cost.work <= exact::kTablesMaxWork && cost.cells <= exact::kTablesMaxCells)) continue;
    if (exact::multinomial_within(groups, ~std::uint64_t{0})) continue;  // exact 64-bit counts
    ++found.series;
    // Bits of the exact route's counts: the blocks' arrangements times n, and a word.
    double bits = std::lgamma(static_cast<double>(n)) / std::log(2.0) + 64.0 + std::log2(n);
    for (const std::int32_t b : blocks) bits -= std::lgamma(b + 1.0) / std::log(2.0);
    const std::string name = describe(n - 1, blocks, groups, cost.work, cost.cells);
    if (bits < 4 * 64) {
      compare<4>(blocks, groups, name, found);
    } else if (bits < 8 * 64) {
      compare<8>(blocks, groups, name, found);
    } else {
      compare<17>(blocks, groups, name, found);
    }
  }
  std::printf("series %lld, values %lld\n", static_cast<long long>(found.series),
              static_cast<long long>(found.values));
  std::printf("worst relative error %.2g: %s\n", found.worst, found.worst_case.c_str());
  std::printf("slowest computation %.1f ms: %s\n", found.slowest * 1e3, found.slowest_case.c_str());
}
