// LSD radix sort of doubles: each key's bits mapped onto an unsigned integer
// that orders as the double does, sorted 11 bits at a time from the lowest,
// each pass a stable counting sort; a pass whose digit is the same for every
// key is skipped. A few keys are sorted by comparison instead.
#include "beyond/value_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <numeric>

#include "stopping/stop_point.h"

namespace beyond {

namespace {

// Unsigned bits ordered as the double: negatives reversed below positives.
std::uint64_t ordered_bits(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v);
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  return (bits & kSign) != 0 ? ~bits : bits | kSign;
}

struct Item {
  std::uint64_t key;
  std::uint32_t position;
};

// Up to this many keys a comparison sort of (key, place) costs less than
// the passes' tables of counts; it gives the same stable order.
constexpr std::size_t kCompared = 256;

void order_by_comparison(std::span<const double> keys, std::vector<std::uint32_t>& order) {
  const std::size_t n = order.size();
  std::vector<Item> items(n);
  for (std::size_t k = 0; k < n; ++k) {
    items[k] = {ordered_bits(keys[order[k]]), static_cast<std::uint32_t>(k)};
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return a.key < b.key || (a.key == b.key && a.position < b.position);
  });
  const std::vector<std::uint32_t> before = order;
  for (std::size_t k = 0; k < n; ++k) order[k] = before[items[k].position];
}

}  // namespace

void order_by_key(std::span<const double> keys, std::vector<std::uint32_t>& order) {
  const std::size_t n = order.size();
  if (n <= kCompared) {
    order_by_comparison(keys, order);
    return;
  }
  std::vector<Item> items(n);
  constexpr int kDigitBits = 11;
  constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
  constexpr int kPasses = (64 + kDigitBits - 1) / kDigitBits;
  // Every pass's counts in one reading of the keys.
  std::vector<std::array<std::size_t, kDigits>> count(kPasses);
  for (auto& c : count) c.fill(0);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint64_t key = ordered_bits(keys[order[k]]);
    items[k] = {key, order[k]};
    for (int pass = 0; pass < kPasses; ++pass) {
      ++count[static_cast<std::size_t>(pass)][(key >> (pass * kDigitBits)) & (kDigits - 1)];
    }
  }
  stop_point();
  std::vector<Item> other(n);
  for (int pass = 0; pass < kPasses && n > 0; ++pass) {
    const int shift = pass * kDigitBits;
    std::array<std::size_t, kDigits>& at = count[static_cast<std::size_t>(pass)];
    if (at[(items[0].key >> shift) & (kDigits - 1)] == n) continue;
    stop_point();
    std::size_t start = 0;
    for (std::size_t& c : at) {
      const std::size_t here = c;
      c = start;
      start += here;
    }
    for (const Item& item : items) other[at[(item.key >> shift) & (kDigits - 1)]++] = item;
    items.swap(other);
  }
  for (std::size_t k = 0; k < n; ++k) order[k] = items[k].position;
}

std::vector<std::uint32_t> ascending_order(std::span<const double> keys) {
  std::vector<std::uint32_t> order(keys.size());
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  order_by_key(keys, order);
  return order;
}

}  // namespace beyond
