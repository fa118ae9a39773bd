// Orderings shared by the randomness routines. None of them takes a NaN:
// the callers leave NaNs out (they are equal to nothing and ordered with
// nothing). -0 and +0 are equal values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorting {

// Puts the 1-based positions into ascending order of value[position - 1],
// stably: equal values keep the order the positions had.
void stable_order(const float value[], std::int32_t position[], std::size_t count);

// Sorts the values ascending, for grouping equal values: equal values come
// in any order, and a -0 may come back as +0.
void sort_values(float values[], std::size_t count);

// Sorts the values ascending and returns how many pairs i < j had
// values[i] > values[j] (strictly) before; as for sort_values, a -0 may come
// back as +0.
std::int64_t sort_counting_inversions(float values[], std::size_t count);

}  // namespace sorting
