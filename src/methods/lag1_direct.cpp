// SPDX-License-Identifier: MIT
// The direct lag-1 count in GCC's vector types, one body for each width; the
// wider one is compiled for AVX2 alone and chosen where the processor has it,
// so the program still runs on any x86-64. Both give the same whole number.
#include "methods/lag1_direct.h"

#include <cstring>

#include "platform/processor.h"

namespace methods {

namespace {

// The 16-bit lanes of a register of kBytes.
template <std::size_t kBytes>
struct LanesOf {
  typedef std::int16_t type __attribute__((vector_size(kBytes)));
};

// Each row i sums its products for j = i+1..m-1 a register at a time, the
// lanes past the row's end cleared. A row adds at most m / 8 + 1 terms of
// +-1 to a lane, so the lanes are emptied into the whole sum every
// kRowsPerSum rows, before 16 bits could overflow.
constexpr std::size_t kRowsPerSum = 32767 / (kLag1DirectValues / 8 + 1);
template <std::size_t kBytes>
[[gnu::always_inline]] inline std::int64_t lag1_s_lanes(const std::int16_t* d, std::size_t n) {
  using Lanes = typename LanesOf<kBytes>::type;
  constexpr std::size_t kLanes = kBytes / sizeof(std::int16_t);
  static_assert(kLanes <= kLag1DirectPadding);
  // From kOnes + kLag1DirectPadding - r, the first r lanes all ones, the others clear.
  static constexpr std::int16_t kOnes[2 * kLag1DirectPadding] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                                 -1, -1, -1, -1, -1, -1, -1, -1};
  if (n < 3) return 0;
  const std::size_t m = n - 1;  // pairs (d_t, d_t+1), t < m
  std::int64_t s = 0;
  Lanes total{};
  const auto empty = [&] {
    for (std::size_t k = 0; k < kLanes; ++k) s += total[k];
    total = Lanes{};
  };
  for (std::size_t i = 0; i + 1 < m; ++i) {
    if (i % kRowsPerSum == kRowsPerSum - 1) empty();
    const Lanes a = Lanes{} + d[i], b = Lanes{} + d[i + 1];
    for (std::size_t j = i + 1; j < m; j += kLanes) {
      Lanes u, v;
      std::memcpy(&u, d + j, sizeof u);
      std::memcpy(&v, d + j + 1, sizeof v);
      // sgn(u - a) sgn(v - b), a comparison giving -1 where it holds.
      Lanes products = (static_cast<Lanes>(u < a) - static_cast<Lanes>(u > a)) *
                       (static_cast<Lanes>(v < b) - static_cast<Lanes>(v > b));
      if (j + kLanes > m) {
        Lanes kept;
        std::memcpy(&kept, kOnes + kLag1DirectPadding - (m - j), sizeof kept);
        products &= kept;
      }
      total += products;
    }
  }
  empty();
  return s;
}

}  // namespace

std::int64_t lag1_s_8_lanes(const std::int16_t* d, std::size_t n) {
  return lag1_s_lanes<16>(d, n);
}

#if defined(__x86_64__) || defined(__i386__)

bool lag1_has_16_lanes() {
  return processor_has_avx2();
}

__attribute__((target("avx2"))) std::int64_t lag1_s_16_lanes(const std::int16_t* d, std::size_t n) {
  return lag1_s_lanes<32>(d, n);
}

#else

bool lag1_has_16_lanes() {
  return false;
}

std::int64_t lag1_s_16_lanes(const std::int16_t* d, std::size_t n) {
  return lag1_s_lanes<32>(d, n);
}

#endif

std::size_t lag1_direct_values() {
  return lag1_has_16_lanes() ? kLag1DirectValues : 700;
}

std::int64_t lag1_s_direct(const std::int16_t* d, std::size_t n) {
  return lag1_has_16_lanes() ? lag1_s_16_lanes(d, n) : lag1_s_8_lanes(d, n);
}

}  // namespace methods
