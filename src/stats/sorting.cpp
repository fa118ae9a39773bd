// SPDX-License-Identifier: MIT
// The stable orders of float keys (insertion for short runs, radix passes on
// the keys' bits for long ones) that the rank and pair-order routines share.
#include "stats/sorting.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

#include "parallel/stop_point.h"
#include "stats/inversions.h"
#include "stats/radix_sort.h"

namespace sorting {
namespace {

// Elements passed between two looks at a requested stop in a long loop.
constexpr std::size_t kStopSpan = std::size_t{1} << 16;

// Below this many values insertion is quicker than radix or merge passes.
constexpr std::size_t kInsertionLimit = 48;

// An unsigned key that orders like the float; -0 and +0 share the key of
// zero, so they stay equal as in the comparison of values.
std::uint32_t order_key(float x) {
  std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  if ((bits & 0x7FFFFFFFu) == 0) bits = 0;  // -0 as +0
  return (bits & 0x80000000u) != 0 ? ~bits : (bits | 0x80000000u);
}

float from_key(std::uint32_t key) {
  return std::bit_cast<float>((key & 0x80000000u) != 0 ? (key & 0x7FFFFFFFu) : ~key);
}

using Keyed = KeyedPosition;

// The radix sort of stats/radix_sort.h on the 32-bit keys, a byte at a time.
template <typename Item>
std::uint32_t key_of(const Item& item) {
  if constexpr (std::is_same_v<Item, Keyed>) {
    return item.key;
  } else {
    return item;
  }
}

template <typename Item>
Item* byte_radix_sort(Item* items, Item* buffer, std::size_t count) {
  return radix_sort<32, 8>(items, buffer, count, [](const Item& item) { return key_of(item); });
}

template <typename Item>
void byte_radix_sort(std::vector<Item>& items) {
  radix_sort<32, 8>(items, [](const Item& item) { return key_of(item); });
}

bool ascending(const float values[], std::size_t count) {
  for (std::size_t k = 1; k < count; ++k) {
    if (values[k] < values[k - 1]) return false;
  }
  return true;
}

void insertion_sort(float values[], std::size_t count) {
  for (std::size_t i = 1; i < count; ++i) {
    const float moving = values[i];
    std::size_t j = i;
    while (j > 0 && moving < values[j - 1]) {
      values[j] = values[j - 1];
      --j;
    }
    values[j] = moving;
  }
}

}  // namespace

void stable_order(const float value[], std::int32_t position[], std::size_t count) {
  if (count < kInsertionLimit) {
    // An entry moves left only past strictly greater values.
    for (std::size_t i = 1; i < count; ++i) {
      const std::int32_t moving = position[i];
      const float key = value[moving - 1];
      std::size_t j = i;
      while (j > 0 && key < value[position[j - 1] - 1]) {
        position[j] = position[j - 1];
        --j;
      }
      position[j] = moving;
    }
    return;
  }
  bool in_order = true;
  for (std::size_t k = 1; k < count && in_order; ++k) {
    in_order = !(value[position[k] - 1] < value[position[k - 1] - 1]);
  }
  if (in_order) return;
  std::vector<Keyed> items(count);
  for (std::size_t k = 0; k < count; ++k) {
    items[k] = Keyed{order_key(value[position[k] - 1]), position[k]};
  }
  byte_radix_sort(items);
  for (std::size_t k = 0; k < count; ++k) position[k] = items[k].position;
}

void sort_values(float values[], std::size_t count) {
  if (ascending(values, count)) return;
  if (count < kInsertionLimit) {
    insertion_sort(values, count);
    return;
  }
  std::vector<std::uint32_t> keys(count);
  for (std::size_t k = 0; k < count; ++k) keys[k] = order_key(values[k]);
  byte_radix_sort(keys);
  for (std::size_t k = 0; k < count; ++k) values[k] = from_key(keys[k]);
}

std::int64_t sort_counting_inversions(float values[], std::size_t count) {
  if (ascending(values, count)) return 0;
  // On the integer keys: the same order, the same equalities.
  std::vector<std::uint32_t> keys(count);
  for (std::size_t k = 0; k < count; ++k) keys[k] = order_key(values[k]);
  const std::int64_t inversions = sort_counting_inversions(keys);
  for (std::size_t k = 0; k < count; ++k) values[k] = from_key(keys[k]);
  return inversions;
}

namespace {

// Up to this many distinct values a hash table tells them apart (it stays
// in the core's own cache); beyond it they are sorted.
constexpr std::size_t kHashedDistinct = std::size_t{1} << 15;

// Ranks by hashing the keys: each value gets the number of its key in order
// of first appearance, the distinct keys are sorted, and the numbers are
// mapped to ranks. Stops (rank[] left partly written) at a NaN or when the
// values hold more than kHashedDistinct distinct keys.
// The keys of NaNs lie above the key of +infinity and below that of
// -infinity (0x007FFFFF to 0xFF800000).
bool is_nan_key(std::uint32_t key) {
  return key - 0x007FFFFFu > 0xFF000001u;
}

enum class Hashed { ranked, too_many, nan };

// The slots hashed_ranks' table may grow to for n values: a power of two,
// at least four per value it can tell apart.
constexpr std::size_t hashed_slots(std::size_t n) {
  const std::size_t limit = std::min(n, kHashedDistinct);
  std::size_t most_slots = 64;
  while (most_slots < 4 * limit) most_slots *= 2;
  return most_slots;
}

// What hashed_ranks takes at most for n values: the counts, the table, the
// first keys and the two arrays of keyed numbers.
constexpr std::size_t hashed_work_bytes(std::size_t n) {
  const std::size_t limit = std::min(n, kHashedDistinct);
  return work::bytes_for<std::uint32_t>(limit) + work::bytes_for<std::uint64_t>(hashed_slots(n)) +
         work::bytes_for<std::uint32_t>(limit) + 2 * work::bytes_for<std::uint64_t>(limit);
}

Hashed hashed_ranks(const float values[], std::size_t n, std::uint32_t rank[], DenseRanks& ranks,
                    work::Scope& scope) {
  const std::size_t limit = std::min(n, kHashedDistinct);
  const std::size_t most_slots = hashed_slots(n);

  std::uint32_t* count = scope.take<std::uint32_t>(limit);
  work::Scope inner;
  // The table starts small (so that it stays in the nearest cache) and
  // doubles whenever it is half full. Key 0 is the key of no float but a
  // NaN: it marks an empty slot.
  struct Slot {
    std::uint32_t key;
    std::uint32_t id;
  };
  Slot* slot = inner.take<Slot>(most_slots);
  std::uint32_t* first_key = inner.take<std::uint32_t>(limit);
  std::size_t slots = 1024;
  while (slots < n / 32 && slots < most_slots) slots *= 2;
  slots = std::min(slots, most_slots);
  std::uint32_t mask = 0;
  int shift = 0;
  const auto find = [&](std::uint32_t key) {
    std::uint32_t h = (key * 0x9E3779B1u) >> shift;
    while (slot[h].key != key && slot[h].key != 0) h = (h + 1) & mask;
    return h;
  };
  std::uint32_t distinct = 0;
  const auto size_table = [&] {
    mask = static_cast<std::uint32_t>(slots - 1);
    shift = 32 - std::countr_zero(slots);
    std::fill(slot, slot + slots, Slot{0, 0});
    for (std::uint32_t id = 0; id < distinct; ++id) slot[find(first_key[id])] = {first_key[id], id};
  };
  size_table();
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t key = order_key(values[k]);
    if (is_nan_key(key)) return Hashed::nan;
    std::uint32_t h = find(key);
    if (slot[h].key == 0) {
      if (distinct == limit) return Hashed::too_many;
      first_key[distinct] = key;
      slot[h] = {key, distinct};
      ++distinct;
      if (4 * std::size_t{distinct} > slots && slots < most_slots) {
        slots *= 2;
        size_table();
        h = find(key);
      }
    }
    rank[k] = slot[h].id;
  }

  // Sorted (key, id): the id of the r-th smallest key becomes rank r.
  Keyed* by_key = inner.take<Keyed>(distinct);
  Keyed* buffer = inner.take<Keyed>(distinct);
  for (std::uint32_t id = 0; id < distinct; ++id) {
    by_key[id] = Keyed{first_key[id], static_cast<std::int32_t>(id)};
  }
  const Keyed* sorted = by_key;
  if (distinct < 256) {
    std::sort(by_key, by_key + distinct, [](Keyed a, Keyed b) { return a.key < b.key; });
  } else {
    sorted = byte_radix_sort(by_key, buffer, distinct);
  }
  std::uint32_t* rank_of_id = first_key;  // the keys are in by_key now
  for (std::uint32_t r = 0; r < distinct; ++r) {
    rank_of_id[static_cast<std::uint32_t>(sorted[r].position)] = r;
  }
  std::fill(count, count + distinct, 0u);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t r = rank_of_id[rank[k]];
    rank[k] = r;
    ++count[r];
  }
  ranks = DenseRanks{distinct, count};
  return Hashed::ranked;
}

// The (key, index) pairs of the values in ascending order of key, equal keys
// by index; null at a NaN. The pairs are first distributed by their key's
// 11 highest bits below those that every key shares (made in their places:
// one array of pairs), and each bucket is then sorted by a radix sort with a
// buffer of the largest bucket's size, in cache for most values.
const Keyed* sorted_pairs(const float values[], std::size_t n, work::Scope& scope) {
  constexpr int kBucketBits = 11;
  std::uint32_t lowest = ~std::uint32_t{0};
  std::uint32_t highest = 0;
  bool nan = false;
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t key = order_key(values[k]);
    nan |= is_nan_key(key);
    lowest = std::min(lowest, key);
    highest = std::max(highest, key);
  }
  if (nan) return nullptr;
  const int differing = std::bit_width(lowest ^ highest);  // the bits below the shared ones
  const int shift = std::max(differing - kBucketBits, 0);
  const std::uint32_t base = lowest >> shift;
  const std::size_t buckets = (std::size_t{1} << kBucketBits) + 1;
  std::uint32_t* end = scope.take<std::uint32_t>(buckets + 1);
  std::fill(end, end + buckets + 1, 0u);
  for (std::size_t k = 0; k < n; ++k) ++end[(order_key(values[k]) >> shift) - base + 1];
  std::uint32_t largest = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    largest = std::max(largest, end[b + 1]);
    end[b + 1] += end[b];
  }
  Keyed* items = scope.take<Keyed>(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t key = order_key(values[k]);
    items[end[(key >> shift) - base]++] = Keyed{key, static_cast<std::int32_t>(k)};
  }
  Keyed* buffer = scope.take<Keyed>(largest);
  std::size_t begin = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    const std::size_t size = end[b] - begin;
    if (size > 1) {
      const Keyed* sorted = byte_radix_sort(items + begin, buffer, size);
      if (sorted != items + begin) std::copy(sorted, sorted + size, items + begin);
    }
    begin = end[b];
  }
  return items;
}

// Ranks by a radix sort of (key, index) pairs; nothing at a NaN. The counts
// are taken along the sorted keys (the groups come one after another);
// `order`, when given, receives the positions in the sorted order, and
// rank[] is left alone when null.
std::optional<DenseRanks> sorted_ranks(const float values[], std::size_t n, std::uint32_t rank[],
                                       work::Scope& scope, std::uint32_t* order = nullptr) {
  // At most n ranks; the pages of those there are not are never touched.
  std::uint32_t* count = scope.take<std::uint32_t>(n);
  std::uint32_t distinct = 0;
  work::Scope inner;
  const Keyed* sorted = sorted_pairs(values, n, inner);
  if (sorted == nullptr) return std::nullopt;
  count[0] = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (k > 0 && sorted[k].key != sorted[k - 1].key) count[++distinct] = 0;
    const auto position = static_cast<std::uint32_t>(sorted[k].position);
    if (rank != nullptr) rank[position] = distinct;
    ++count[distinct];
    if (order != nullptr) order[k] = position;
  }
  return DenseRanks{distinct + 1, count};
}

// Counts of the inserted ranks, one table per bit of a rank: the table of
// bit b counts, for each value of the bits above b, the inserted ranks with
// bit b set. An inserted rank q is above r exactly when, at the highest bit
// where they differ, q has a 1 and r a 0; so the inserted ranks above r are
// the sum, over the bits b where r has a 0, of the count of bit b under r's
// higher bits. (A binary trie over the bits of the ranks with a count at
// each node: it answers what a Fenwick tree answers, P. M. Fenwick, "A new
// data structure for cumulative frequency tables", Software: Practice and
// Experience 24(3), 1994, with one independent count per bit instead of a
// chain of dependent indices.)
class BitCounts {
 public:
  BitCounts(std::uint32_t distinct, work::Scope& scope)
      : bits_(distinct > 1 ? std::bit_width(distinct - 1) : 0) {
    std::uint32_t total = 0;
    for (int b = 0; b < bits_; ++b) {
      offset_[b] = total;
      total += ((distinct - 1) >> (b + 1)) + 1;
    }
    total_ = total;
    counts_ = scope.take<std::uint32_t>(total);
    clear();
  }
  // Nothing inserted, as after construction.
  void clear() { std::fill(counts_, counts_ + total_, 0u); }
  // How many inserted ranks are above `rank`; then `rank` is inserted.
  std::uint64_t above_then_insert(std::uint32_t rank) {
    std::uint64_t count = 0;
    for (int b = 0; b < bits_; ++b) {
      const std::uint32_t bit = (rank >> b) & 1u;
      std::uint32_t& c = counts_[offset_[b] + (rank >> (b + 1))];
      count += c & (bit - 1u);
      c += bit;
    }
    return count;
  }

 private:
  int bits_;
  std::array<std::uint32_t, 32> offset_{};
  std::uint32_t total_ = 0;
  std::uint32_t* counts_ = nullptr;
};

// The same counts for ranks below 2^Bits, the tables' sizes and places
// fixed (level b's 2^(Bits - 1 - b) counts after those of the levels below),
// so that every level's step is written out with its offset.
template <int Bits>
class FixedBitCounts {
 public:
  void clear() { counts_.fill(0u); }
  std::uint64_t above_then_insert(std::uint32_t rank) {
    std::uint64_t count = 0;
    [&]<int... level>(std::integer_sequence<int, level...>) {
      (step<level>(rank, count), ...);
    }
    (std::make_integer_sequence<int, Bits>{});
    return count;
  }

 private:
  template <int level>
  void step(std::uint32_t rank, std::uint64_t& count) {
    constexpr std::uint32_t kOffset =
        (std::uint32_t{1} << Bits) - (std::uint32_t{1} << (Bits - level));
    const std::uint32_t bit = (rank >> level) & 1u;
    std::uint32_t& c = counts_[kOffset + (rank >> (level + 1))];
    count += c & (bit - 1u);
    c += bit;
  }
  std::array<std::uint32_t, std::size_t{1} << Bits> counts_{};
};

}  // namespace

std::int64_t tied_pairs(const DenseRanks& ranks) {
  std::int64_t tied = 0;
  for (std::uint32_t r = 0; r < ranks.distinct; ++r) {
    const std::int64_t c = ranks.count[r];
    tied += c * (c - 1) / 2;
  }
  return tied;
}

std::optional<DenseRanks> dense_ranks(const float values[], std::size_t n, std::uint32_t rank[],
                                      work::Scope& scope) {
  if (n == 0) return DenseRanks{};
  DenseRanks ranks;
  switch (hashed_ranks(values, n, rank, ranks, scope)) {
    case Hashed::ranked:
      return ranks;
    case Hashed::nan:
      return std::nullopt;
    case Hashed::too_many:
      break;
  }
  return sorted_ranks(values, n, rank, scope);
}

std::optional<SeriesRanks> series_ranks(const float values[], std::size_t n) {
  SeriesRanks ranks;
  ranks.rank.resize(n);
  if (n == 0) return ranks;
  // Sized for the sort at once (the counts, the pairs and a buffer at most
  // as long), beside the hash table's work; taken in growing blocks, the
  // memory would be given back and taken again, its pages touched anew, by
  // the next tests. Sized for this series' length, not the table's largest:
  // a block of a mebibyte or more is mapped in huge pages, and the first
  // touch of one zeroes two mebibytes, which a short series would pay for
  // nothing.
  work::Scope scope(hashed_work_bytes(n) + work::bytes_for<std::uint32_t>(n) +
                    2 * work::bytes_for<Keyed>(n));
  DenseRanks dense;
  switch (hashed_ranks(values, n, ranks.rank.data(), dense, scope)) {
    case Hashed::ranked:
      break;
    case Hashed::nan:
      return std::nullopt;
    case Hashed::too_many: {
      ranks.order.resize(n);
      const std::optional<DenseRanks> sorted =
          sorted_ranks(values, n, ranks.rank.data(), scope, ranks.order.data());
      if (!sorted) return std::nullopt;
      dense = *sorted;
      break;
    }
  }
  ranks.count.assign(dense.count, dense.count + dense.distinct);
  return ranks;
}

namespace {

// Up to this many distinct ranks one set of bitwise counts stays in the
// core's caches; beyond it each insertion would miss in most of its tables.
constexpr std::uint32_t kMostTabledRanks = std::uint32_t{1} << 16;
// The low bits of a rank that the second of two steps counts (the first
// counts the rest), each step's tables in the nearest cache.
constexpr int kTabledBits = 12;

// The pairs i < j with b[i] > b[j] among few distinct ranks.
std::uint64_t tabled_inversions(const std::uint32_t b[], std::uint32_t distinct, std::size_t n,
                                work::Scope& scope) {
  BitCounts counts(distinct, scope);
  std::uint64_t inversions = 0;
  for (std::size_t j = 0; j < n; ++j) {
    if (j % kStopSpan == kStopSpan - 1) stop_point();
    inversions += counts.above_then_insert(b[j]);
  }
  return inversions;
}

// The same for more ranks. A pair out of order either differs in the ranks'
// high bits (those above the lowest kTabledBits), where it is out of order
// in them, or shares them and is out of order in the low bits: the first
// pairs are counted on the high bits in order, the others within each group
// of equal high bits, its low bits in their order after a stable distribution
// of the ranks by their high bits. Each count's tables stay in cache.
std::uint64_t split_inversions(const std::uint32_t b[], std::uint32_t distinct, std::size_t n,
                               work::Scope& scope) {
  constexpr std::uint32_t kLowMask = (std::uint32_t{1} << kTabledBits) - 1;
  const std::uint32_t groups = ((distinct - 1) >> kTabledBits) + 1;
  // end[g]: where group g's low bits start, then (after the distribution) end.
  std::uint32_t* end = scope.take<std::uint32_t>(groups + 1);
  std::fill(end, end + groups + 1, 0u);
  for (std::size_t j = 0; j < n; ++j) ++end[(b[j] >> kTabledBits) + 1];
  for (std::uint32_t g = 0; g < groups; ++g) end[g + 1] += end[g];
  auto* low = scope.take<std::uint16_t>(n);
  std::uint64_t inversions = 0;
  const auto distribute = [&](auto& high) {
    for (std::size_t j = 0; j < n; ++j) {
      if (j % kStopSpan == kStopSpan - 1) stop_point();
      const std::uint32_t group = b[j] >> kTabledBits;
      inversions += high.above_then_insert(group);
      low[end[group]++] = static_cast<std::uint16_t>(b[j] & kLowMask);
    }
  };
  if (groups <= kLowMask + 1) {
    FixedBitCounts<kTabledBits> high;
    distribute(high);
  } else {
    work::Scope inner;
    BitCounts high(groups, inner);
    distribute(high);
  }
  FixedBitCounts<kTabledBits> within;
  std::size_t k = 0;
  for (std::uint32_t g = 0; g < groups; ++g) {
    if (end[g] - k > 1) {
      stop_point();
      within.clear();
      for (; k < end[g]; ++k) inversions += within.above_then_insert(low[k]);
    }
    k = end[g];
  }
  return inversions;
}

// The pairs i < j with b[i] > b[j], b of `distinct` dense ranks.
std::uint64_t inversions_of(const std::uint32_t b[], std::uint32_t distinct, std::size_t n) {
  work::Scope scope;
  if (distinct <= kMostTabledRanks) {
    return tabled_inversions(b, distinct, n, scope);
  }
  return split_inversions(b, distinct, n, scope);
}

}  // namespace

// The pairs i < j untied in b, less twice the pairs with b[i] > b[j].
std::int64_t sign_sum(const std::uint32_t b[], const DenseRanks& b_ranks, std::size_t n) {
  const std::uint64_t inversions = inversions_of(b, b_ranks.distinct, n);
  const auto all = static_cast<std::int64_t>(n);
  return all * (all - 1) / 2 - tied_pairs(b_ranks) - 2 * static_cast<std::int64_t>(inversions);
}

namespace {

// Knight's count (W. R. Knight, "A computer method for calculating Kendall's
// tau with ungrouped data", JASA 61(314), 1966): with the pairs ordered by a
// and, within equal a, by b, every pair out of order in b is discordant, so
// S = (pairs) - (tied in a) - (tied in b) + (tied in both) - 2 (inversions of
// b). `ordered` holds the b of the n pairs in that order.
std::int64_t s_of_ordered(const std::uint32_t ordered[], const DenseRanks& a_ranks,
                          const DenseRanks& b_ranks, std::size_t n) {
  const std::uint64_t inversions = inversions_of(ordered, b_ranks.distinct, n);
  std::int64_t tied_in_both = 0;
  std::size_t k = 0;
  for (std::uint32_t group = 0; group < a_ranks.distinct; ++group) {
    std::size_t run_start = k;  // runs of equal b within the group
    for (const std::size_t end = k + a_ranks.count[group]; k < end; ++k) {
      if (ordered[k] != ordered[run_start]) run_start = k;
      tied_in_both += static_cast<std::int64_t>(k - run_start);
    }
  }
  const auto all = static_cast<std::int64_t>(n);
  return all * (all - 1) / 2 - tied_pairs(a_ranks) - tied_pairs(b_ranks) + tied_in_both -
         2 * static_cast<std::int64_t>(inversions);
}

// Up to this many values in a group of equal a, the b of the group are put
// in order by insertion.
constexpr std::uint32_t kInsertedGroup = 16;

}  // namespace

// The order of (a, b) from two counting sorts, by b and then stably by a.
std::int64_t kendall_s(const std::uint32_t a[], const DenseRanks& a_ranks, const std::uint32_t b[],
                       const DenseRanks& b_ranks, std::size_t n) {
  work::Scope scope;
  std::uint32_t* ordered = scope.take<std::uint32_t>(n);  // b, in the order of (a, b)
  {
    work::Scope inner;
    std::uint32_t* a_by_b = inner.take<std::uint32_t>(n);
    std::uint32_t* next = inner.take<std::uint32_t>(std::max(a_ranks.distinct, b_ranks.distinct));
    std::uint32_t offset = 0;
    for (std::uint32_t r = 0; r < b_ranks.distinct; ++r) {
      next[r] = offset;
      offset += b_ranks.count[r];
    }
    for (std::size_t k = 0; k < n; ++k) a_by_b[next[b[k]]++] = a[k];
    offset = 0;
    for (std::uint32_t r = 0; r < a_ranks.distinct; ++r) {
      next[r] = offset;
      offset += a_ranks.count[r];
    }
    std::size_t k = 0;
    for (std::uint32_t r = 0; r < b_ranks.distinct; ++r) {
      for (const std::size_t end = k + b_ranks.count[r]; k < end; ++k)
        ordered[next[a_by_b[k]]++] = r;
    }
  }
  return s_of_ordered(ordered, a_ranks, b_ranks, n);
}

// The series' order gives the pairs by a (equal a by position); the few b of
// each small group of equal a are then put in order in place. Large groups
// take the counting sorts of kendall_s, which are quicker for them.
std::int64_t lag1_kendall_s(const SeriesRanks& series, const DenseRanks& a_ranks,
                            const DenseRanks& b_ranks) {
  const std::size_t n = series.rank.size() - 1;  // pairs
  const std::uint32_t* rank = series.rank.data();
  std::uint32_t largest = 0;
  for (std::uint32_t r = 0; r < a_ranks.distinct; ++r)
    largest = std::max(largest, a_ranks.count[r]);
  if (largest > kInsertedGroup || series.order.size() != n + 1) {
    return kendall_s(rank, a_ranks, rank + 1, b_ranks, n);
  }
  work::Scope scope;
  std::uint32_t* ordered = scope.take<std::uint32_t>(n);
  std::size_t k = 0;
  for (const std::uint32_t position : series.order) {
    if (position < n) ordered[k++] = rank[position + 1];
  }
  k = 0;
  for (std::uint32_t r = 0; r < a_ranks.distinct; ++r) {
    const std::size_t end = k + a_ranks.count[r];
    for (std::size_t i = k + 1; i < end; ++i) {
      const std::uint32_t moving = ordered[i];
      std::size_t j = i;
      for (; j > k && moving < ordered[j - 1]; --j) ordered[j] = ordered[j - 1];
      ordered[j] = moving;
    }
    k = end;
  }
  return s_of_ordered(ordered, a_ranks, b_ranks, n);
}

float mid_rank(std::int64_t twice) {
  return static_cast<float>(static_cast<double>(twice) * 0.5);
}

void mid_ranks(const DenseRanks& ranks, float mid[]) {
  std::int64_t below = 0;
  for (std::uint32_t r = 0; r < ranks.distinct; ++r) {
    const std::int64_t extent = ranks.count[r];
    mid[r] = mid_rank(2 * below + 1 + extent);  // the positions below+1..below+extent
    below += extent;
  }
}

namespace {

GroupedMidRanks grouped_from(const DenseRanks& groups, work::Scope& scope) {
  GroupedMidRanks ranks;
  ranks.groups = groups;
  float* mid = scope.take<float>(ranks.groups.distinct);
  mid_ranks(ranks.groups, mid);
  std::uint64_t* twice = scope.take<std::uint64_t>(ranks.groups.distinct);
  for (std::uint32_t d = 0; d < ranks.groups.distinct; ++d) {
    twice[d] = static_cast<std::uint64_t>(2.0 * static_cast<double>(mid[d]));
    if (ranks.groups.count[d] > 1) ranks.ties = true;
  }
  ranks.mid = mid;
  ranks.twice = twice;
  return ranks;
}

}  // namespace

std::optional<GroupedMidRanks> grouped_mid_ranks(const float values[], std::size_t n,
                                                 std::uint32_t group[], work::Scope& scope) {
  const std::optional<DenseRanks> ranked = dense_ranks(values, n, group, scope);
  if (!ranked) return std::nullopt;
  return grouped_from(*ranked, scope);
}

Grouping few_grouped_mid_ranks(const float values[], std::size_t n, std::uint32_t group[],
                               work::Scope& scope, GroupedMidRanks& ranks) {
  if (n == 0) {
    ranks = GroupedMidRanks{};
    return Grouping::grouped;
  }
  DenseRanks dense;
  switch (hashed_ranks(values, n, group, dense, scope)) {
    case Hashed::ranked:
      ranks = grouped_from(dense, scope);
      return Grouping::grouped;
    case Hashed::nan:
      return Grouping::nan;
    case Hashed::too_many:
      break;
  }
  return Grouping::too_many;
}

const KeyedPosition* sorted_positions(const float values[], std::size_t n, work::Scope& scope) {
  return sorted_pairs(values, n, scope);
}

}  // namespace sorting
