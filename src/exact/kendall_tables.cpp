// SPDX-License-Identifier: MIT
// Kendall's S with ties in both samples, by the network algorithm over the
// contingency table of the two samples' tie groups (Mehta and Patel, "A
// network algorithm for performing Fisher's exact test in r x c contingency
// tables", JASA 78, 1983, 427-434). The distinct arrangements of the second
// sample are enumerated block by block of the first (a block is one tie group
// of the first sample, taken in ascending order): a node is the multiset U of
// second-sample values placed in the blocks so far, and every arrangement that
// placed the same U is merged into it, carrying the distribution of its S so
// far. Placing the multiset V in the next block adds
//   sum over groups b of v_b * (U below b - U above b)
// to S (pairs inside a block are tied in the first sample and count nothing)
// and multiplies the number of arrangements by r! / prod v_b!, the distinct
// orders of V in the block's r places. Only placements that the later groups
// can complete are followed.
#include "exact/kendall_tables.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "exact/counting.h"

namespace exact {

namespace {

std::int64_t count_of(std::span<const std::int32_t> sizes) {
  std::int64_t n = 0;
  for (const std::int32_t t : sizes) n += t;
  return n;
}

// S ranges over -P..P, P the pairs not tied in the first sample.
std::int64_t untied_pairs(std::span<const std::int32_t> blocks) {
  const std::int64_t n = count_of(blocks);
  std::int64_t tied = 0;
  for (const std::int32_t r : blocks) tied += static_cast<std::int64_t>(r) * (r - 1) / 2;
  return n * (n - 1) / 2 - tied;
}

// Number of sub-multisets of each size k = 0..n of the multiset with these
// group sizes: the coefficients of prod (1 + z + ... + z^c).
std::vector<double> submultisets_by_size(std::span<const std::int32_t> groups) {
  std::vector<double> count(1, 1.0);
  for (const std::int32_t c : groups) {
    std::vector<double> next(count.size() + static_cast<std::size_t>(c), 0.0);
    for (std::size_t k = 0; k < count.size(); ++k) {
      for (std::size_t j = 0; j <= static_cast<std::size_t>(c); ++j) next[k + j] += count[k];
    }
    count.swap(next);
  }
  return count;
}

// The largest min(v, p - v) a placement takes: v values of group b with the
// other p - v left to the groups after it, so at most the smaller of group
// b's size and the sizes after it.
std::size_t narrow_binomial_band(std::span<const std::int32_t> groups) {
  std::int64_t after = 0;
  std::int64_t band = 0;
  for (std::size_t b = groups.size(); b-- > 0;) {
    band = std::max(band, std::min<std::int64_t>(groups[b], after));
    after += groups[b];
  }
  return static_cast<std::size_t>(band);
}

template <class Count>
class Network {
 public:
  Network(const TieLayout& layout, std::int64_t s)
      : blocks_(layout.blocks.begin(), layout.blocks.end()),
        groups_(layout.groups.begin(), layout.groups.end()),
        bound_(untied_pairs(layout.blocks)),
        width_(static_cast<std::size_t>(2 * bound_ + 1)),
        s_(s) {
    radix_.resize(groups_.size());
    std::uint64_t weight = 1;
    for (std::size_t b = 0; b < groups_.size(); ++b) {
      radix_[b] = weight;
      weight *= static_cast<std::uint64_t>(groups_[b]) + 1;
    }
    // Binomials C(p, v) by Pascal's rule for p up to the largest block and v
    // up to the band `narrow_binomial_band` gives: a placement never needs
    // min(v, p - v) beyond it, and Pascal's rule gives C(p, v) and C(p, p - v)
    // the same value (the same two terms, added in the other order).
    const auto rows =
        blocks_.empty()
            ? std::size_t{0}
            : static_cast<std::size_t>(*std::max_element(blocks_.begin(), blocks_.end()));
    const std::size_t band = std::min(rows, narrow_binomial_band(groups_));
    stride_ = band + 1;
    choose_.assign((rows + 1) * stride_, Count{});
    for (std::size_t p = 0; p <= rows; ++p) {
      choose_[p * stride_] = 1;
      for (std::size_t v = 1; v <= std::min(p, band); ++v) {
        choose_[p * stride_ + v] =
            choose_[(p - 1) * stride_ + v - 1] + (v < p ? choose_[(p - 1) * stride_ + v] : Count{});
      }
    }
  }

  Tail<Count> run() {
    Level level;
    level.add(0, width_);
    level.cells[static_cast<std::size_t>(bound_)] = 1;
    level.low[0] = level.high[0] = bound_;
    for (const std::int32_t r : blocks_) level = advance(level, r);

    Tail<Count> tail;
    const std::int64_t a = s_ < 0 ? -s_ : s_;
    for (std::size_t k = 0; k < width_; ++k) {
      const std::int64_t value = static_cast<std::int64_t>(k) - bound_;
      const Count c = level.cells[k];
      tail.total += c;
      if (value >= a || value <= -a) tail.extreme += c;
    }
    return tail;
  }

 private:
  struct Level {
    std::vector<std::uint64_t> codes;
    std::vector<Count> cells;             // width per node
    std::vector<std::int64_t> low, high;  // nonzero cells' range (offset by P)
    std::unordered_map<std::uint64_t, std::size_t> index;

    std::size_t add(std::uint64_t code, std::size_t width) {
      const auto [it, inserted] = index.emplace(code, codes.size());
      if (inserted) {
        codes.push_back(code);
        cells.resize(cells.size() + width);
        low.push_back(static_cast<std::int64_t>(width));
        high.push_back(-1);
      }
      return it->second;
    }
  };

  // One node's placement of V into the next block, found group by group.
  struct Placement {
    std::vector<std::int32_t> used;        // U
    std::vector<std::int32_t> below;       // U below group b
    std::vector<std::int64_t> room_after;  // free places in the groups after b
    std::int64_t placed = 0;               // |U|
    std::size_t source = 0;
    std::uint64_t code = 0;
  };

  Level advance(const Level& level, std::int32_t r) {
    Level next;
    Placement place;
    place.used.resize(groups_.size());
    place.below.resize(groups_.size());
    place.room_after.resize(groups_.size());
    for (std::size_t node = 0; node < level.codes.size(); ++node) {
      std::uint64_t code = level.codes[node];
      place.placed = 0;
      for (std::size_t b = 0; b < groups_.size(); ++b) {
        const std::uint64_t base = static_cast<std::uint64_t>(groups_[b]) + 1;
        place.used[b] = static_cast<std::int32_t>(code % base);
        code /= base;
        place.below[b] = static_cast<std::int32_t>(place.placed);
        place.placed += place.used[b];
      }
      // Room left in the groups after each one.
      std::int64_t room = 0;
      for (std::size_t b = groups_.size(); b-- > 0;) {
        place.room_after[b] = room;
        room += groups_[b] - place.used[b];
      }
      place.source = node;
      place.code = level.codes[node];
      choose(level, next, place, 0, r, r, 0, Count{1}, place.code);
    }
    return next;
  }

  // Chooses v_b for groups b.. with `left` values still to place of the
  // block's r; `gain` is the S added so far, `ways` the orders so far.
  void choose(const Level& level, Level& next, const Placement& place, std::size_t b,
              std::int32_t r, std::int32_t left, std::int64_t gain, Count ways,
              std::uint64_t code) {
    if (left == 0) {
      transfer(level, next, place.source, gain, ways, code);
      return;
    }
    if (b == groups_.size()) return;
    const std::int32_t free = groups_[b] - place.used[b];
    const std::int64_t above = place.placed - place.below[b] - place.used[b];  // U above group b
    const std::int64_t per_value = place.below[b] - above;
    const std::int32_t most = std::min(free, left);
    // Fewer than `least` here would leave more than the later groups hold.
    const auto least =
        static_cast<std::int32_t>(std::max<std::int64_t>(0, left - place.room_after[b]));
    for (std::int32_t v = least; v <= most; ++v) {
      const Count orders = choose_[static_cast<std::size_t>(left) * stride_ +
                                   static_cast<std::size_t>(std::min(v, left - v))];
      choose(level, next, place, b + 1, r, left - v, gain + v * per_value, ways * orders,
             code + static_cast<std::uint64_t>(v) * radix_[b]);
    }
  }

  void transfer(const Level& level, Level& next, std::size_t source, std::int64_t gain, Count ways,
                std::uint64_t code) {
    const std::size_t target = next.add(code, width_);
    const std::int64_t low = level.low[source];
    const std::int64_t high = level.high[source];
    if (high < low) return;
    const Count* from = &level.cells[source * width_];
    Count* to = &next.cells[target * width_];
    for (std::int64_t k = low; k <= high; ++k) {
      to[k + gain] += ways * from[k];
    }
    next.low[target] = std::min(next.low[target], low + gain);
    next.high[target] = std::max(next.high[target], high + gain);
  }

  std::vector<std::int32_t> blocks_;
  std::vector<std::int32_t> groups_;
  std::int64_t bound_;
  std::size_t width_;
  std::int64_t s_;
  std::vector<std::uint64_t> radix_;
  std::vector<Count> choose_;
  std::size_t stride_ = 0;
};

}  // namespace

template <class Count>
Tail<Count> kendall_tables_tail(const TieLayout& layout, std::int64_t s) {
  Network<Count> network(layout, s);
  return network.run();
}

TableCost kendall_tables_cost(const TieLayout& layout) {
  TableCost cost;
  // Node codes are mixed-radix numbers in 64 bits.
  double codes = 1.0;
  for (const std::int32_t c : layout.groups) codes *= static_cast<double>(c) + 1.0;
  if (!(codes < 0x1p62)) {
    cost.work = cost.cells = HUGE_VAL;
    return cost;
  }
  const std::vector<double> nodes = submultisets_by_size(layout.groups);
  const double width = static_cast<double>(2 * untied_pairs(layout.blocks) + 1);
  std::size_t placed = 0;
  for (const std::int32_t r : layout.blocks) {
    const std::size_t size = static_cast<std::size_t>(r);
    cost.work += nodes[placed] * nodes[size] * width;
    placed += size;
    cost.cells = std::max(cost.cells, nodes[placed] * width);
  }
  return cost;
}

double kendall_tables_least_cells(const TieLayout& layout) {
  return static_cast<double>(2 * untied_pairs(layout.blocks) + 1);
}

template Tail<std::uint64_t> kendall_tables_tail(const TieLayout&, std::int64_t);
template Tail<double> kendall_tables_tail(const TieLayout&, std::int64_t);

}  // namespace exact
