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

#include "methods/lag1_direct.h"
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

// S of the lag-1 pairs of deviations 2r - (n + 1) (whole numbers within
// +-(n - 1)) by Knight's count, the pairs ordered by two counting sorts: S =
// P - T_u - T_v + T_uv - 2 D over the P pairs of pairs, T the pairs tied in u,
// in v and in both, D the strict inversions of v once the pairs are in (u, v)
// order. The buffers are kept between draws.
class Lag1Counter {
 public:
  explicit Lag1Counter(std::size_t n)
      : offset_(static_cast<std::int32_t>(n)),
        counts_(2 * n + 1),
        order_(n),
        sorted_(n),
        v_(n),
        buffer_(n) {}

  std::int64_t s(std::span<const std::int32_t> d) {
    const std::size_t m = d.size() - 1;
    // By v, then stably by u.
    counting_sort(d, 1, identity(m), sorted_);
    counting_sort(d, 0, std::span<const std::uint32_t>(sorted_).first(m), order_);
    std::int64_t tied_u = 0, tied_both = 0;
    const std::int64_t tied_v = tied_pairs(d, 1);
    std::int64_t run_u = 1, run_both = 1;
    for (std::size_t k = 0; k < m; ++k) {
      v_[k] = d[order_[k] + 1];
      if (k == 0) continue;
      const bool same_u = d[order_[k]] == d[order_[k - 1]];
      run_u = same_u ? run_u + 1 : 1;
      run_both = same_u && v_[k] == v_[k - 1] ? run_both + 1 : 1;
      tied_u += run_u - 1;
      tied_both += run_both - 1;
    }
    const auto pairs = static_cast<std::int64_t>(m * (m - 1) / 2);
    return pairs - tied_u - tied_v + tied_both - 2 * inversions(0, m);
  }

 private:
  // 0..m-1.
  std::span<const std::uint32_t> identity(std::size_t m) {
    for (std::size_t k = 0; k < m; ++k) sorted_[k] = static_cast<std::uint32_t>(k);
    return std::span<const std::uint32_t>(sorted_).first(m);
  }
  // The pair indices `in` stably sorted by d[i + shift] into `out`.
  void counting_sort(std::span<const std::int32_t> d, std::size_t shift,
                     std::span<const std::uint32_t> in, std::vector<std::uint32_t>& out) {
    copy_.assign(in.begin(), in.end());
    std::fill(counts_.begin(), counts_.end(), 0);
    for (const std::uint32_t i : copy_) ++counts_[key(d[i + shift])];
    std::uint32_t sum = 0;
    for (std::uint32_t& c : counts_) {
      const std::uint32_t here = c;
      c = sum;
      sum += here;
    }
    for (const std::uint32_t i : copy_) out[counts_[key(d[i + shift])]++] = i;
  }
  std::size_t key(std::int32_t value) const {
    return static_cast<std::size_t>(static_cast<std::int64_t>(value) + offset_);
  }
  // Pairs of pairs tied in d[i + shift], i < m.
  std::int64_t tied_pairs(std::span<const std::int32_t> d, std::size_t shift) {
    std::fill(counts_.begin(), counts_.end(), 0);
    std::int64_t tied = 0;
    for (std::size_t i = 0; i + 1 < d.size(); ++i) tied += counts_[key(d[i + shift])]++;
    return tied;
  }
  // Strict inversions of v_[first, last), which it leaves sorted.
  std::int64_t inversions(std::size_t first, std::size_t last) {
    if (last - first < 2) return 0;
    const std::size_t middle = first + (last - first) / 2;
    std::int64_t count = inversions(first, middle) + inversions(middle, last);
    std::size_t a = first, b = middle, out = first;
    while (a < middle && b < last) {
      if (v_[b] < v_[a]) {
        count += static_cast<std::int64_t>(middle - a);
        buffer_[out++] = v_[b++];
      } else {
        buffer_[out++] = v_[a++];
      }
    }
    while (a < middle) buffer_[out++] = v_[a++];
    while (b < last) buffer_[out++] = v_[b++];
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(first),
              buffer_.begin() + static_cast<std::ptrdiff_t>(last),
              v_.begin() + static_cast<std::ptrdiff_t>(first));
    return count;
  }

  std::int32_t offset_;
  std::vector<std::uint32_t> counts_, order_, sorted_, copy_;
  std::vector<std::int32_t> v_, buffer_;
};

// The distances kept for the kinds met: all orders' sorted (under a count of
// draws of 0), or the first draws' in draw order.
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
  // Keeps a null unless as long a one is kept; past the limit every kept null is given up.
  void keep(const PettittKind& kind, std::int32_t permutations, Null null) {
    const std::lock_guard lock(mutex_);
    const std::uint64_t key = kind.hash ^ static_cast<std::uint64_t>(permutations);
    const auto found = kept_.find(key);
    std::size_t replaced = 0;
    if (found != kept_.end()) {
      if (found->second.kind == kind && found->second.permutations == permutations &&
          found->second.null->size() >= null->size()) {
        return;
      }
      replaced = found->second.null->size() * sizeof(std::int64_t);
    }
    const std::size_t size = null->size() * sizeof(std::int64_t);
    if (size > kLimit) return;
    bytes_ -= replaced;
    if (bytes_ + size > kLimit) {
      kept_.clear();
      bytes_ = 0;
    }
    bytes_ += size;
    kept_[key] = {kind, permutations, std::move(null)};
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

// The shuffle of the definition (methods/pettitt.h) of `d` for draw j.
template <class Value>
void shuffle(std::span<Value> d, std::uint64_t kind_hash, std::int32_t j) {
  RandomStream random(pettitt_draw_seed(kind_hash, j));
  for (std::size_t i = d.size() - 1; i >= 1; --i) {
    std::swap(d[i], d[random.below(static_cast<std::uint32_t>(i + 1))]);
  }
}

// The distance of draw j of a kind (Pettitt's seed and shuffle of its start).
class Lag1Draws {
 public:
  Lag1Draws(const PettittKind& kind, std::int64_t mean_scaled)
      : kind_(kind), start_(pettitt_start(kind)), mean_(mean_scaled), counter_(start_.size()) {
    if (start_.size() <= lag1_direct_values()) {
      short_start_.assign(start_.begin(), start_.end());
      short_start_.resize(start_.size() + kLag1DirectPadding, 0);
    }
  }
  std::int64_t draw(std::int32_t j) {
    if (j % 256 == 0) stop_point();
    if (!short_start_.empty()) {
      short_ = short_start_;
      shuffle(std::span<std::int16_t>(short_).first(start_.size()), kind_.hash, j);
      return distance(lag1_s_direct(short_.data(), start_.size()), kind_.n(), mean_);
    }
    d_ = start_;
    shuffle(std::span<std::int32_t>(d_), kind_.hash, j);
    return distance(counter_.s(d_), kind_.n(), mean_);
  }

 private:
  const PettittKind& kind_;
  std::vector<std::int32_t> start_, d_;
  std::vector<std::int16_t> short_start_, short_;
  std::int64_t mean_;
  Lag1Counter counter_;
};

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

std::int64_t lag1_s_counted(std::span<const std::int32_t> deviations) {
  if (deviations.size() < 2) return 0;
  return Lag1Counter(deviations.size()).s(deviations);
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
  // Two tie groups or more have at least n orders, too many from 128 values on.
  if (n >= 128 && !std::all_of(twice_ranks.begin(), twice_ranks.end(),
                               [&](std::int32_t r) { return r == twice_ranks[0]; })) {
    return std::nullopt;
  }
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
  std::vector<std::int32_t> deviations(twice_ranks.begin(), twice_ranks.end());
  for (std::int32_t& d : deviations) d -= static_cast<std::int32_t>(n + 1);
  const std::int64_t observed = distance(lag1_s_counted(deviations), n, mean);
  // The kind's draws kept so far, then as many more as the p needs.
  const Lag1Nulls::Null kept = kept_nulls().find(kind, permutations);
  std::int64_t reaching = 0;
  std::size_t used = 0;
  if (kept) {
    for (; used < kept->size(); ++used) {
      reaching += (*kept)[used] >= observed;
      if (reaching == kLag1Exceedances) {
        return static_cast<double>(reaching) / static_cast<double>(used + 1);
      }
    }
  }
  const auto draws = static_cast<std::size_t>(permutations);
  std::optional<double> p;
  if (used < draws) {
    std::vector<std::int64_t> longer = kept ? *kept : std::vector<std::int64_t>();
    Lag1Draws drawer(kind, mean);
    while (used < draws && !p) {
      longer.push_back(drawer.draw(static_cast<std::int32_t>(used + 1)));
      reaching += longer.back() >= observed;
      ++used;
      if (reaching == kLag1Exceedances) {
        p = static_cast<double>(reaching) / static_cast<double>(used);
      }
    }
    kept_nulls().keep(kind, permutations,
                      std::make_shared<const std::vector<std::int64_t>>(std::move(longer)));
  }
  if (p) return *p;
  return static_cast<double>(1 + reaching) / (static_cast<double>(permutations) + 1.0);
}

}  // namespace methods
