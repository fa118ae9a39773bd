// SPDX-License-Identifier: MIT
// The order of doubles: each key's bits mapped onto an unsigned integer that
// orders as the double does, sorted by the radix sort of stats/radix_sort.h
// 11 bits at a time. Keys that are all floats are sorted on their 32 bits; a
// few keys are sorted by comparison instead.
#include "methods/value_order.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>

#include "stats/radix_sort.h"

namespace methods {

namespace {

// Unsigned bits ordered as the double: negatives reversed below positives.
std::uint64_t ordered_bits(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v);
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  return (bits & kSign) != 0 ? ~bits : bits | kSign;
}

// The same for a double that is a float (no NaN): 32 bits.
std::uint32_t ordered_float_bits(double v) {
  const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(v == 0.0 ? 0.0 : v));
  constexpr std::uint32_t kSign = std::uint32_t{1} << 31;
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

// Eleven bits a digit: three passes for a float's key, six for a double's.
constexpr int kDigitBits = 11;

}  // namespace

void order_by_key(std::span<const double> keys, std::vector<std::uint32_t>& order) {
  const std::size_t n = order.size();
  if (n <= kCompared) {
    order_by_comparison(keys, order);
    return;
  }
  const bool floats = std::all_of(order.begin(), order.end(), [&](std::uint32_t k) {
    const double v = keys[k];
    return std::fabs(v) <= std::numeric_limits<float>::max() &&
           static_cast<double>(static_cast<float>(v)) == v;
  });
  if (floats) {
    // Keys that are floats order as their 32 bits: key and position in one word.
    std::vector<std::uint64_t> items(n);
    for (std::size_t k = 0; k < n; ++k) {
      items[k] = (std::uint64_t{ordered_float_bits(keys[order[k]])} << 32) | order[k];
    }
    sorting::radix_sort<32, kDigitBits>(items, [](std::uint64_t item) { return item >> 32; });
    for (std::size_t k = 0; k < n; ++k) order[k] = static_cast<std::uint32_t>(items[k]);
    return;
  }
  std::vector<Item> items(n);
  for (std::size_t k = 0; k < n; ++k) items[k] = {ordered_bits(keys[order[k]]), order[k]};
  sorting::radix_sort<64, kDigitBits>(items, [](const Item& item) { return item.key; });
  for (std::size_t k = 0; k < n; ++k) order[k] = items[k].position;
}

std::vector<std::uint32_t> ascending_order(std::span<const double> keys) {
  std::vector<std::uint32_t> order(keys.size());
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  order_by_key(keys, order);
  return order;
}

}  // namespace methods
