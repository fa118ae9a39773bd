// SPDX-License-Identifier: MIT
// The one radix sort of the program: a stable least-significant-digit radix
// sort (D. E. Knuth, The Art of Computer Programming, vol. 3, section 5.2.5)
// of items by an unsigned integer key, for every order of float or double
// keys the tests and the methods take.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "parallel/stop_point.h"

namespace sorting {

// Sorts items[0, count) stably by key(item), an unsigned integer of KeyBits
// bits, DigitBits at a time from the lowest, each pass a counting sort and all
// passes counted in one reading; a pass whose digit is the same for every item
// is skipped. Sorts between `items` and `buffer` (count items each) and returns
// the one that holds the result.
template <int KeyBits, int DigitBits, typename Item, typename Key>
Item* radix_sort(Item* items, Item* buffer, std::size_t count, Key key) {
  constexpr std::size_t kPasses = (KeyBits + DigitBits - 1) / DigitBits;
  constexpr std::size_t kDigits = std::size_t{1} << DigitBits;
  using Counts = std::array<std::array<std::size_t, kDigits>, kPasses>;
  if (count == 0) return items;
  // The counts of 8-bit digits stay on the stack; those of wider ones go to the heap.
  constexpr bool kOnStack = sizeof(Counts) <= 16384;
  std::conditional_t<kOnStack, Counts, std::unique_ptr<Counts>> storage{};
  Counts* counts = nullptr;
  if constexpr (kOnStack) {
    counts = &storage;
  } else {
    storage = std::make_unique<Counts>();
    counts = storage.get();
  }
  Counts& histogram = *counts;
  const auto digit = [&](const Item& item, std::size_t pass) {
    return static_cast<std::size_t>((key(item) >> (pass * DigitBits)) & (kDigits - 1));
  };
  for (std::size_t k = 0; k < count; ++k) {
    for (std::size_t pass = 0; pass < kPasses; ++pass) ++histogram[pass][digit(items[k], pass)];
  }
  Item* source = items;
  Item* target = buffer;
  for (std::size_t pass = 0; pass < kPasses; ++pass) {
    stop_point();
    std::array<std::size_t, kDigits>& at = histogram[pass];
    if (at[digit(source[0], pass)] == count) continue;
    std::size_t offset = 0;
    for (std::size_t& c : at) offset += std::exchange(c, offset);
    for (std::size_t k = 0; k < count; ++k) target[at[digit(source[k], pass)]++] = source[k];
    std::swap(source, target);
  }
  return source;
}

// The same on a vector, which holds the result.
template <int KeyBits, int DigitBits, typename Item, typename Key>
void radix_sort(std::vector<Item>& items, Key key) {
  std::vector<Item> buffer(items.size());
  if (radix_sort<KeyBits, DigitBits>(items.data(), buffer.data(), items.size(), key) !=
      items.data()) {
    items.swap(buffer);
  }
}

}  // namespace sorting
