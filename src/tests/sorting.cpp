#include "tests/sorting.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>
#include <vector>

namespace sorting {
namespace {

// Below this many values insertion is quicker than radix or merge passes.
constexpr std::size_t kInsertionLimit = 48;

// An unsigned key that orders like the float; -0 and +0 share the key of
// zero, so they stay equal as in the comparison of values.
std::uint32_t order_key(float x) {
  if (x == 0.0f) x = 0.0f;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  return (bits & 0x80000000u) != 0 ? ~bits : (bits | 0x80000000u);
}

float from_key(std::uint32_t key) {
  return std::bit_cast<float>((key & 0x80000000u) != 0 ? (key & 0x7FFFFFFFu) : ~key);
}

std::uint32_t key_of(std::uint32_t key) {
  return key;
}

struct Keyed {
  std::uint32_t key;
  std::int32_t position;
};

std::uint32_t key_of(const Keyed& item) {
  return item.key;
}

// Stable least-significant-digit radix sort on the keys, a byte per pass; a
// pass in which every key has the same byte is skipped. `items` is sorted in
// place, `buffer` is scratch of the same size.
template <typename Item>
void radix_sort(std::vector<Item>& items, std::vector<Item>& buffer) {
  const std::size_t count = items.size();
  std::array<std::array<std::size_t, 256>, 4> histogram{};
  for (const Item& item : items) {
    const std::uint32_t key = key_of(item);
    for (std::size_t byte = 0; byte < 4; ++byte) ++histogram[byte][(key >> (8 * byte)) & 0xFFu];
  }
  buffer.resize(count);
  Item* source = items.data();
  Item* target = buffer.data();
  for (std::size_t byte = 0; byte < 4; ++byte) {
    std::array<std::size_t, 256>& counts = histogram[byte];
    if (counts[(key_of(source[0]) >> (8 * byte)) & 0xFFu] == count) continue;
    std::size_t offset = 0;
    for (std::size_t& c : counts) offset += std::exchange(c, offset);
    for (std::size_t k = 0; k < count; ++k) {
      target[counts[(key_of(source[k]) >> (8 * byte)) & 0xFFu]++] = source[k];
    }
    std::swap(source, target);
  }
  if (source != items.data()) items.swap(buffer);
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
  std::vector<Keyed> buffer;
  radix_sort(items, buffer);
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
  std::vector<std::uint32_t> buffer;
  radix_sort(keys, buffer);
  for (std::size_t k = 0; k < count; ++k) values[k] = from_key(keys[k]);
}

std::int64_t sort_counting_inversions(float values[], std::size_t count) {
  if (ascending(values, count)) return 0;
  // On the integer keys (same order, same equalities): blocks sorted by
  // insertion, then merged pairwise. An element taken from the right run
  // passes every element still waiting in the left one; on equal values the
  // left one goes first (no inversion).
  constexpr std::size_t kBlock = 32;
  std::vector<std::uint32_t> keys(count);
  for (std::size_t k = 0; k < count; ++k) keys[k] = order_key(values[k]);
  std::int64_t inversions = 0;
  for (std::size_t low = 0; low < count; low += kBlock) {
    const std::size_t high = std::min(low + kBlock, count);
    for (std::size_t i = low + 1; i < high; ++i) {
      const std::uint32_t moving = keys[i];
      std::size_t j = i;
      while (j > low && moving < keys[j - 1]) {
        keys[j] = keys[j - 1];
        --j;
      }
      keys[j] = moving;
      inversions += static_cast<std::int64_t>(i - j);
    }
  }
  std::vector<std::uint32_t> buffer(count);
  std::uint32_t* source = keys.data();
  std::uint32_t* target = buffer.data();
  for (std::size_t width = kBlock; width < count; width *= 2) {
    for (std::size_t low = 0; low < count; low += 2 * width) {
      const std::size_t middle = std::min(low + width, count);
      const std::size_t high = std::min(middle + width, count);
      std::size_t i = low;
      std::size_t j = middle;
      std::size_t k = low;
      while (i < middle && j < high) {
        const std::uint32_t left = source[i];
        const std::uint32_t right = source[j];
        const bool take_right = right < left;
        target[k++] = take_right ? right : left;
        inversions += static_cast<std::int64_t>(take_right) * static_cast<std::int64_t>(middle - i);
        j += static_cast<std::size_t>(take_right);
        i += static_cast<std::size_t>(!take_right);
      }
      while (i < middle) target[k++] = source[i++];
      while (j < high) target[k++] = source[j++];
    }
    std::swap(source, target);
  }
  for (std::size_t k = 0; k < count; ++k) values[k] = from_key(source[k]);
  return inversions;
}

}  // namespace sorting
