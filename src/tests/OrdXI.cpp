#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/randomness.h"

// The ordering is the one of repeated exchange passes over neighbours (an
// entry moves past its neighbour only when it is strictly greater): a stable
// sort, built as an insertion sort for short samples and a radix sort on the
// bits of the values for long ones, so that a long sample costs linear time.
//
// A NaN compares false with everything, so the exchange passes never move an
// entry across it: each stretch between NaNs is sorted on its own and every
// NaN keeps its place. The sort here does the same, stretch by stretch, so
// both give the same arrangement for any values.

namespace {

// Below this many values a stable insertion sort is quicker than the passes
// of the radix sort.
constexpr std::size_t kInsertionLimit = 48;

// Stable insertion sort of positions by their values with `<`: an entry moves
// left only past strictly greater values, so equal values (also -0 and +0)
// keep their order.
void insertion_sort(const float value[], std::int32_t position[], std::size_t count) {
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
}

// An unsigned key that orders like the float (not a NaN); -0 and +0 share
// the key of zero, so they stay equal as in the comparison of values.
std::uint32_t order_key(float x) {
  if (x == 0.0f) x = 0.0f;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  return (bits & 0x80000000u) != 0 ? ~bits : (bits | 0x80000000u);
}

struct Keyed {
  std::uint32_t key;
  std::int32_t position;
};

// Stable least-significant-digit radix sort on the keys, a byte per pass;
// a pass in which every key has the same byte is skipped.
void radix_sort(const float value[], std::int32_t position[], std::size_t count) {
  std::vector<Keyed> items(count);
  std::vector<Keyed> buffer(count);
  std::array<std::array<std::size_t, 256>, 4> histogram{};
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint32_t key = order_key(value[position[k] - 1]);
    items[k] = Keyed{key, position[k]};
    for (std::size_t byte = 0; byte < 4; ++byte) ++histogram[byte][(key >> (8 * byte)) & 0xFFu];
  }
  Keyed* source = items.data();
  Keyed* target = buffer.data();
  for (std::size_t byte = 0; byte < 4; ++byte) {
    std::array<std::size_t, 256>& counts = histogram[byte];
    if (counts[(source[0].key >> (8 * byte)) & 0xFFu] == count) continue;
    std::size_t offset = 0;
    for (std::size_t& c : counts) {
      const std::size_t here = c;
      c = offset;
      offset += here;
    }
    for (std::size_t k = 0; k < count; ++k) {
      target[counts[(source[k].key >> (8 * byte)) & 0xFFu]++] = source[k];
    }
    std::swap(source, target);
  }
  for (std::size_t k = 0; k < count; ++k) position[k] = source[k].position;
}

void sort_stretch(const float value[], std::int32_t position[], std::size_t count) {
  if (count < kInsertionLimit) {
    insertion_sort(value, position, count);
  } else {
    radix_sort(value, position, count);
  }
}

}  // namespace

void OrdXI(const float value[], std::int32_t n, float sorted[], std::int32_t origin[]) {
  if (n <= 0) return;
  const std::size_t count = static_cast<std::size_t>(n);
  // Positions are 1-based: origin k + 1 for the value at index k.
  for (std::size_t k = 0; k < count; ++k) origin[k] = static_cast<std::int32_t>(k + 1);

  std::size_t start = 0;
  while (start < count) {
    std::size_t end = start;
    while (end < count && !std::isnan(value[end])) ++end;
    sort_stretch(value, origin + start, end - start);
    start = end + 1;  // past the NaN (or past the end)
  }

  // The sorted copy holds the values themselves (a -0 stays -0).
  for (std::size_t k = 0; k < count; ++k) {
    sorted[k] = value[static_cast<std::size_t>(origin[k]) - 1];
  }
}
