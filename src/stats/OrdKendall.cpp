// SPDX-License-Identifier: MIT
// OrdKendall: the pairs of a Kendall test ordered by their first value.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "stats/randomness.h"

// Orders the pairs by their first value with the ordering of OrdXI (stable:
// pairs with equal x keep their input order), carrying each y with its x.
void OrdKendall(const float x[], std::int32_t n, const float y[], float u[], float v[]) {
  if (n <= 0) return;
  const std::size_t count = static_cast<std::size_t>(n);
  std::vector<std::int32_t> origin(count);
  OrdXI(x, n, u, origin.data());
  for (std::size_t k = 0; k < count; ++k) {
    v[k] = y[static_cast<std::size_t>(origin[k]) - 1];
  }
}
