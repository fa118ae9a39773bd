// SPDX-License-Identifier: MIT
// OrdXI: the stable ascending order of a sample with the original position
// of each value, as the rank routines take it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "stats/randomness.h"
#include "stats/sorting.h"

// The ordering is the one of repeated exchange passes over neighbours (an
// entry moves past its neighbour only when it is strictly greater): a stable
// sort, built as an insertion sort for short samples and a radix sort on the
// bits of the values for long ones, so that a long sample costs linear time.
//
// A NaN compares false with everything, so the exchange passes never move an
// entry across it: each stretch between NaNs is sorted on its own and every
// NaN keeps its place. The sort here does the same, stretch by stretch, so
// both give the same arrangement for any values.

void OrdXI(const float value[], std::int32_t n, float sorted[], std::int32_t origin[]) {
  if (n <= 0) return;
  const std::size_t count = static_cast<std::size_t>(n);
  // Positions are 1-based: origin k + 1 for the value at index k.
  for (std::size_t k = 0; k < count; ++k) origin[k] = static_cast<std::int32_t>(k + 1);

  std::size_t start = 0;
  while (start < count) {
    std::size_t end = start;
    while (end < count && !std::isnan(value[end])) ++end;
    sorting::stable_order(value, origin + start, end - start);
    start = end + 1;  // past the NaN (or past the end)
  }

  // The sorted copy holds the values themselves (a -0 stays -0).
  for (std::size_t k = 0; k < count; ++k) {
    sorted[k] = value[static_cast<std::size_t>(origin[k]) - 1];
  }
}
