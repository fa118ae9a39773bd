// SPDX-License-Identifier: MIT
// The lag-1 test's permutation null: counted over every order by
// lexicographic enumeration of the multiset of ranks, or drawn per kind with
// the kind's sorted distances kept.
#include "methods/lag1_null.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "methods/kendall_counts.h"
#include "methods/pettitt.h"
#include "methods/random_stream.h"
#include "parallel/stop_point.h"

namespace methods {

namespace {

int sign(std::int64_t v) {
  return (v > 0) - (v < 0);
}

// |D S - N|: the distance of S from the null mean, scaled to a whole number.
std::int64_t distance(std::int64_t s, std::int64_t n, std::int64_t mean_scaled) {
  return std::llabs(n * (n - 1) * s - mean_scaled);
}

// The number of distinct orders of a kind: n! / prod g!, in double.
double orders(const PettittKind& kind) {
  double count = std::lgamma(static_cast<double>(kind.n()) + 1.0);
  for (const std::int32_t g : kind.groups) count -= std::lgamma(static_cast<double>(g) + 1.0);
  return std::exp(count);
}

// S of `values` by Knight's count once series are long enough for it to pay.
std::int64_t lag1_s_of(std::span<const std::int32_t> values) {
  if (values.size() <= 160) return lag1_s(values);
  const std::vector<double> x(values.begin(), values.end());
  const std::span<const double> all(x);
  return kendall_counts(all.first(x.size() - 1), all.subspan(1)).s;
}

// The kept sorted distances of the kinds met, with their draws' count.
class Lag1Nulls {
 public:
  using Null = std::shared_ptr<const std::vector<std::int64_t>>;
  Null find(const PettittKind& kind, std::int32_t permutations) {
    const std::lock_guard lock(mutex_);
    const auto found = kept_.find(kind.hash ^ static_cast<std::uint64_t>(permutations));
    if (found == kept_.end() || !(found->second.kind == kind) ||
        found->second.permutations != permutations) {
      return nullptr;
    }
    return found->second.null;
  }
  // Keeps a null; past the limit every kept null is given up first.
  void keep(const PettittKind& kind, std::int32_t permutations, Null null) {
    const std::lock_guard lock(mutex_);
    const std::size_t size = null->size() * sizeof(std::int64_t);
    if (bytes_ + size > kLimit) {
      kept_.clear();
      bytes_ = 0;
    }
    if (size > kLimit) return;
    bytes_ += size;
    kept_[kind.hash ^ static_cast<std::uint64_t>(permutations)] = {kind, permutations,
                                                                   std::move(null)};
  }

 private:
  static constexpr std::size_t kLimit = std::size_t{64} << 20;
  struct Entry {
    PettittKind kind;
    std::int32_t permutations = 0;
    Null null;
  };
  std::mutex mutex_;
  std::unordered_map<std::uint64_t, Entry> kept_;
  std::size_t bytes_ = 0;
};

Lag1Nulls& kept_nulls() {
  static Lag1Nulls nulls;
  return nulls;
}

// The sorted distances of draws 1..B of a kind.
std::vector<std::int64_t> drawn_distances(const PettittKind& kind, std::int64_t mean_scaled,
                                          std::int32_t permutations) {
  const std::vector<std::int32_t> start = pettitt_start(kind);
  const std::int64_t n = kind.n();
  std::vector<std::int64_t> distances(static_cast<std::size_t>(permutations));
  std::vector<std::int32_t> d;
  for (std::int32_t j = 1; j <= permutations; ++j) {
    if (j % 256 == 0) stop_point();
    d = start;
    RandomStream random(pettitt_draw_seed(kind.hash, j));
    for (std::size_t i = d.size() - 1; i >= 1; --i) {
      std::swap(d[i], d[random.below(static_cast<std::uint32_t>(i + 1))]);
    }
    distances[static_cast<std::size_t>(j - 1)] = distance(lag1_s_of(d), n, mean_scaled);
  }
  std::sort(distances.begin(), distances.end());
  return distances;
}

}  // namespace

std::int64_t lag1_s(std::span<const std::int32_t> values) {
  std::int64_t s = 0;
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    for (std::size_t j = i + 1; j + 1 < values.size(); ++j) {
      s += static_cast<std::int64_t>(sign(values[j] - values[i]) *
                                     sign(values[j + 1] - values[i + 1]));
    }
  }
  return s;
}

std::int64_t lag1_null_mean_scaled(std::span<const std::int32_t> twice_ranks) {
  // A value of twice mid-rank r in a group of g has (r - g - 1)/2 values below it.
  std::vector<std::int32_t> sorted(twice_ranks.begin(), twice_ranks.end());
  std::sort(sorted.begin(), sorted.end());
  const auto n = static_cast<std::int64_t>(sorted.size());
  std::int64_t sum = 0;
  for (std::size_t begin = 0; begin < sorted.size();) {
    std::size_t end = begin;
    while (end < sorted.size() && sorted[end] == sorted[begin]) ++end;
    const auto below = static_cast<std::int64_t>(begin);
    const auto above = n - static_cast<std::int64_t>(end);
    const auto g = static_cast<std::int64_t>(end - begin);
    sum += g * (2 * below * above - below * (below - 1) - above * (above - 1));
    begin = end;
  }
  return sum;
}

std::optional<double> lag1_exact_p(std::span<const std::int32_t> twice_ranks) {
  const auto n = static_cast<std::int64_t>(twice_ranks.size());
  if (n < 3) return std::nullopt;
  const PettittKind kind = pettitt_kind(twice_ranks);
  const double count = orders(kind);
  if (count * static_cast<double>((n - 1) * (n - 2)) / 2.0 > kLag1EnumerationWork) {
    return std::nullopt;
  }
  const std::int64_t mean = lag1_null_mean_scaled(twice_ranks);
  const std::int64_t observed = distance(lag1_s(twice_ranks), n, mean);
  // Kept with a count of draws of 0, which no drawn null has.
  Lag1Nulls::Null null = kept_nulls().find(kind, 0);
  if (!null) {
    std::vector<std::int32_t> order = pettitt_start(kind);
    std::vector<std::int64_t> distances;
    distances.reserve(static_cast<std::size_t>(std::llround(count)));
    do {
      distances.push_back(distance(lag1_s(order), n, mean));
    } while (std::next_permutation(order.begin(), order.end()));
    std::sort(distances.begin(), distances.end());
    null = std::make_shared<const std::vector<std::int64_t>>(std::move(distances));
    kept_nulls().keep(kind, 0, null);
  }
  const auto reaching = null->end() - std::lower_bound(null->begin(), null->end(), observed);
  return static_cast<double>(reaching) / static_cast<double>(null->size());
}

double lag1_permutation_p(std::span<const std::int32_t> twice_ranks, std::int32_t permutations) {
  const auto n = static_cast<std::int64_t>(twice_ranks.size());
  if (n < 3 || permutations <= 0) return 1.0;
  const PettittKind kind = pettitt_kind(twice_ranks);
  const std::int64_t mean = lag1_null_mean_scaled(twice_ranks);
  const std::int64_t observed = distance(lag1_s_of(twice_ranks), n, mean);
  Lag1Nulls::Null null = kept_nulls().find(kind, permutations);
  if (!null) {
    null = std::make_shared<const std::vector<std::int64_t>>(
        drawn_distances(kind, mean, permutations));
    kept_nulls().keep(kind, permutations, null);
  }
  const auto reaching = null->end() - std::lower_bound(null->begin(), null->end(), observed);
  return static_cast<double>(1 + reaching) / (static_cast<double>(permutations) + 1.0);
}

}  // namespace methods
