// SPDX-License-Identifier: MIT
// Pettitt's change-point test. The ranks are carried doubled, so that every
// U_t is an exact integer; the permutation p draws each order of a kind of
// series from a seed of its own.
#include "methods/pettitt.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <utility>

#include "methods/pettitt_nulls.h"
#include "methods/random_stream.h"
#include "methods/value_order.h"
#include "parallel/stop_point.h"
#include "stats/sorting.h"

namespace methods {

std::vector<std::int32_t> twice_mid_ranks(std::span<const double> values) {
  const std::size_t n = values.size();
  const std::vector<std::uint32_t> order = ascending_order(values);
  std::vector<std::int32_t> twice(n);
  sorting::twice_mid_ranks_along(
      order.data(), n, [&](std::uint32_t a, std::uint32_t b) { return values[a] == values[b]; },
      [&](std::uint32_t p, std::int64_t rank2) { twice[p] = static_cast<std::int32_t>(rank2); });
  return twice;
}

std::optional<ChangePoint> pettitt_change(std::span<const std::int32_t> twice_ranks) {
  const auto n = static_cast<std::int64_t>(twice_ranks.size());
  if (n < 2) return std::nullopt;
  ChangePoint change;
  std::int64_t u = 0;
  for (std::int64_t t = 1; t < n; ++t) {
    u += twice_ranks[static_cast<std::size_t>(t - 1)] - (n + 1);
    const std::int64_t size = u < 0 ? -u : u;
    if (size > change.statistic || change.position == 0) {
      change.statistic = size;
      change.position = static_cast<std::int32_t>(t);
    }
  }
  return change;
}

double pettitt_approximate_p(std::int64_t statistic, std::int64_t n) {
  const double k = static_cast<double>(statistic);
  const double m = static_cast<double>(n);
  return std::min(1.0, 2.0 * std::exp(-6.0 * k * k / (m * m * m + m * m)));
}

std::int64_t PettittKind::n() const {
  std::int64_t n = 0;
  for (const std::int32_t g : groups) n += g;
  return n;
}

PettittKind pettitt_kind_of_groups(std::vector<std::int32_t> groups) {
  PettittKind kind;
  if (std::lexicographical_compare(groups.rbegin(), groups.rend(), groups.begin(), groups.end())) {
    std::reverse(groups.begin(), groups.end());
  }
  kind.groups = std::move(groups);
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  const auto add = [&hash](std::uint64_t word) {
    hash ^= word;
    hash *= 0x100000001b3ULL;
  };
  add(static_cast<std::uint32_t>(kind.n()));
  for (const std::int32_t g : kind.groups) add(static_cast<std::uint32_t>(g));
  kind.hash = hash;
  return kind;
}

PettittKind pettitt_kind(std::span<const std::int32_t> twice_ranks) {
  // A group of size g starting after c values has twice mid-rank 2c + g + 1:
  // distinct groups have distinct values in 2..2n, so counting them orders them.
  const std::size_t n = twice_ranks.size();
  std::vector<std::int32_t> count(2 * n + 2, 0);
  for (const std::int32_t r : twice_ranks) ++count[static_cast<std::size_t>(r)];
  std::vector<std::int32_t> groups;
  for (const std::int32_t c : count) {
    if (c > 0) groups.push_back(c);
  }
  return pettitt_kind_of_groups(std::move(groups));
}

std::uint64_t pettitt_draw_seed(std::uint64_t kind_hash, std::int32_t draw) {
  return murmur3_finaliser(kind_hash ^ (static_cast<std::uint64_t>(draw) * 0xd1b54a32d192ed03ULL));
}

std::vector<std::int32_t> pettitt_start(const PettittKind& kind) {
  const std::int64_t n = kind.n();
  std::vector<std::int32_t> d;
  d.reserve(static_cast<std::size_t>(n));
  std::int64_t before = 0;
  for (const std::int32_t g : kind.groups) {
    const auto deviation = static_cast<std::int32_t>(2 * before + g + 1 - (n + 1));
    d.insert(d.end(), static_cast<std::size_t>(g), deviation);
    before += g;
  }
  return d;
}

namespace {

// The draws of one kind in turn. Each is the shuffle of the definition taken
// from the last place down: once places i..n-1 are drawn, U_i is minus their
// sum, and the U_s, s < i, are partial sums of the undrawn deviations, so
// they lie between minus the sum of the undrawn negative ones and the sum of
// the undrawn positive ones. A draw may stop once that bound tells what is
// asked. Every draw starts from a fresh copy of the kind's order, and the
// place drawn is never written: no later step reads it.
class Draws {
 public:
  explicit Draws(const PettittKind& kind) : start_(pettitt_start(kind)), hash_(kind.hash) {
    d_.resize(start_.size());
    for (const std::int32_t v : start_) {
      if (v > 0) positive_ += v;
    }
  }

  // Draw j up to the first place where `done(suffix, undrawn positive,
  // undrawn negative)` (after each place) says so.
  template <class Done>
  void draw(std::int32_t j, Done done) {
    const std::size_t n = d_.size();
    std::copy(start_.begin(), start_.end(), d_.begin());
    std::int32_t* d = d_.data();
    RandomStream random(pettitt_draw_seed(hash_, j));
    std::int64_t suffix = 0;
    std::int64_t undrawn_positive = positive_;
    for (std::size_t i = n - 1;; --i) {
      const std::uint32_t k = random.below(static_cast<std::uint32_t>(i + 1));
      const std::int32_t placed = d[k];
      d[k] = d[i];
      suffix += placed;
      undrawn_positive -= placed > 0 ? placed : 0;
      // The undrawn part sums to -suffix, its negative part to -suffix - undrawn_positive.
      if (done(suffix, undrawn_positive, undrawn_positive + suffix) || i == 1) break;
    }
  }

 private:
  std::vector<std::int32_t> start_, d_;
  std::uint64_t hash_;
  std::int64_t positive_ = 0;
};

}  // namespace

std::int64_t pettitt_reaching_draws(const PettittKind& kind, std::int64_t statistic,
                                    std::int32_t permutations) {
  if (kind.n() < 2) return permutations;  // every K* is 0
  Draws draws(kind);
  std::int64_t reached = 0;
  for (std::int32_t j = 1; j <= permutations; ++j) {
    // A stop signal ends many draws of a long series within a millisecond.
    if (j % 256 == 0) stop_point();
    draws.draw(j, [&](std::int64_t suffix, std::int64_t positive, std::int64_t negative) {
      if (std::llabs(suffix) >= statistic) {
        ++reached;
        return true;
      }
      return positive < statistic && negative < statistic;
    });
  }
  return reached;
}

std::vector<std::int64_t> pettitt_sorted_null(const PettittKind& kind, std::int32_t permutations) {
  std::vector<std::int64_t> null(static_cast<std::size_t>(std::max(permutations, 0)), 0);
  if (kind.n() < 2) return null;
  Draws draws(kind);
  for (std::int32_t j = 1; j <= permutations; ++j) {
    if (j % 256 == 0) stop_point();
    std::int64_t largest = 0;
    draws.draw(j, [&](std::int64_t suffix, std::int64_t positive, std::int64_t negative) {
      largest = std::max(largest, suffix < 0 ? -suffix : suffix);
      return positive <= largest && negative <= largest;
    });
    null[static_cast<std::size_t>(j - 1)] = largest;
  }
  std::sort(null.begin(), null.end());
  return null;
}

double pettitt_permutation_p(const PettittKind& kind, std::int64_t statistic,
                             std::int32_t permutations) {
  const std::int64_t reached = PettittNulls::shared().reaching_draws(kind, statistic, permutations);
  return static_cast<double>(1 + reached) / (static_cast<double>(permutations) + 1.0);
}

double pettitt_permutation_p(std::span<const std::int32_t> twice_ranks, std::int64_t statistic,
                             std::int32_t permutations) {
  return pettitt_permutation_p(pettitt_kind(twice_ranks), statistic, permutations);
}

}  // namespace methods
