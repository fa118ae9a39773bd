#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/randomness.h"

// The ordering is the one of repeated exchange passes over neighbours (an
// entry moves past its neighbour only when it is strictly greater), built as
// a stable bottom-up merge sort so that long samples cost n log n.
//
// A NaN compares false with everything, so the exchange passes never move an
// entry across it: each stretch between NaNs is sorted on its own and every
// NaN keeps its place. The merge sort does the same, stretch by stretch, so
// both give the same arrangement for any values.

namespace {

struct Item {
  float value;
  std::int32_t origin;
};

// Stable bottom-up merge sort of items[0..count) by value with `<`: when two
// values are equal (also -0 and +0) the one from the left half goes first.
void merge_sort(Item* items, std::size_t count, std::vector<Item>& buffer) {
  if (count < 2) return;
  if (buffer.size() < count) buffer.resize(count);
  Item* source = items;
  Item* target = buffer.data();
  for (std::size_t width = 1; width < count; width *= 2) {
    for (std::size_t low = 0; low < count; low += 2 * width) {
      const std::size_t middle = (count - low > width) ? low + width : count;
      const std::size_t high = (count - middle > width) ? middle + width : count;
      std::size_t i = low;
      std::size_t j = middle;
      std::size_t k = low;
      while (i < middle && j < high) {
        if (source[j].value < source[i].value) {
          target[k++] = source[j++];
        } else {
          target[k++] = source[i++];
        }
      }
      while (i < middle) target[k++] = source[i++];
      while (j < high) target[k++] = source[j++];
    }
    Item* swap = source;
    source = target;
    target = swap;
  }
  if (source != items) {
    for (std::size_t k = 0; k < count; ++k) items[k] = source[k];
  }
}

}  // namespace

void OrdXI(const float value[], std::int32_t n, float sorted[], std::int32_t origin[]) {
  if (n <= 0) return;
  const std::size_t count = static_cast<std::size_t>(n);
  std::vector<Item> items(count);
  for (std::size_t k = 0; k < count; ++k) {
    // Positions are 1-based: origin k + 1 for the value at index k.
    items[k] = Item{value[k], static_cast<std::int32_t>(k + 1)};
  }

  std::vector<Item> buffer;
  std::size_t start = 0;
  while (start < count) {
    std::size_t end = start;
    while (end < count && !std::isnan(items[end].value)) ++end;
    merge_sort(items.data() + start, end - start, buffer);
    start = end + 1;  // past the NaN (or past the end)
  }

  for (std::size_t k = 0; k < count; ++k) {
    sorted[k] = items[k].value;
    origin[k] = items[k].origin;
  }
}
