// SPDX-License-Identifier: MIT
// Binomial and multinomial counts with an overflow limit.
#include "exact/counting.h"

#include <cstdint>
#include <optional>
#include <span>

namespace exact {

namespace {

__extension__ typedef unsigned __int128 Wide;

}  // namespace

std::optional<std::uint64_t> binomial_within(std::int64_t n, std::int64_t k, std::uint64_t limit) {
  if (k < 0 || k > n) return 0;
  if (k > n - k) k = n - k;
  // C(n - k + i, i) = C(n - k + i - 1, i - 1) * (n - k + i) / i, exact at every step; the
  // running value never decreases, so exceeding the limit once is final.
  Wide c = 1;
  for (std::int64_t i = 1; i <= k; ++i) {
    c = c * static_cast<Wide>(n - k + i) / static_cast<Wide>(i);
    if (c > limit) return std::nullopt;
  }
  return static_cast<std::uint64_t>(c);
}

std::optional<std::uint64_t> multinomial_within(std::span<const std::int32_t> sizes,
                                                std::uint64_t limit) {
  // Product over the groups of C(placed + size, size).
  Wide total = 1;
  std::int64_t placed = 0;
  for (const std::int32_t size : sizes) {
    const std::optional<std::uint64_t> c = binomial_within(placed + size, size, limit);
    if (!c) return std::nullopt;
    total *= *c;
    if (total > limit) return std::nullopt;
    placed += size;
  }
  return static_cast<std::uint64_t>(total);
}

double multinomial_double(std::span<const std::int32_t> sizes) {
  double total = 1.0;
  std::int64_t placed = 0;
  for (const std::int32_t size : sizes) {
    for (std::int32_t i = 1; i <= size; ++i) {
      total = total * static_cast<double>(placed + i) / static_cast<double>(i);
    }
    placed += size;
  }
  return total;
}

}  // namespace exact
