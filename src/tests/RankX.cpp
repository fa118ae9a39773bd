#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/randomness.h"

// Mid-ranks: the values are ordered with OrdXI and cut into runs of exactly
// equal neighbours (-0 equals +0); every value of the run a..b (1-based
// sorted positions) gets (a + b) * 0.5, with a + b an exact integer.
void RankX(const float value[], std::int32_t n, std::int32_t& ties, float rank[]) {
  ties = 0;
  if (n <= 0) return;
  const std::size_t count = static_cast<std::size_t>(n);
  std::vector<float> sorted(count);
  std::vector<std::int32_t> origin(count);
  OrdXI(value, n, sorted.data(), origin.data());

  std::size_t run_start = 0;  // 0-based sorted index of the open run
  for (std::size_t k = 1; k <= count; ++k) {
    if (k == count || !(sorted[k] == sorted[run_start])) {
      const std::int64_t a = static_cast<std::int64_t>(run_start) + 1;
      const std::int64_t b = static_cast<std::int64_t>(k);
      const float r = static_cast<float>(static_cast<double>(a + b) * 0.5);
      for (std::size_t m = run_start; m < k; ++m) {
        rank[static_cast<std::size_t>(origin[m]) - 1] = r;
      }
      if (b > a) ties = 1;
      run_start = k;
    }
  }
}
