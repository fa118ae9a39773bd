// SPDX-License-Identifier: MIT
// The pseudo-random stream of the permutation tests: xoshiro256** (D.
// Blackman and S. Vigna, "Scrambled linear pseudorandom number generators",
// ACM TOMS 47(4), 2021), and unbiased integers below a bound by Lemire's
// multiply-shift with rejection ("Fast random integer generation in an
// interval", ACM TOMACS 29(1), 2019).
#pragma once

#include <cstdint>

namespace methods {

// The 64-bit finaliser of MurmurHash3 (A. Appleby): a bijection whose every
// output bit depends on every input bit.
inline std::uint64_t murmur3_finaliser(std::uint64_t z) {
  z ^= z >> 33;
  z *= 0xff51afd7ed558ccdULL;
  z ^= z >> 33;
  z *= 0xc4ceb9fe1a85ec53ULL;
  return z ^ (z >> 33);
}

class RandomStream {
 public:
  // The state from the seed by the finaliser of MurmurHash3 applied to four
  // successive counters (never all zero).
  explicit RandomStream(std::uint64_t seed) {
    for (std::uint64_t& word : state_) word = murmur3_finaliser(seed += 0x9e3779b97f4a7c15ULL);
  }

  std::uint64_t next() {
    const std::uint64_t result = rotate(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotate(state_[3], 45);
    return result;
  }

  // Uniform on 0..bound-1 (1 <= bound < 2^32), from 32 bits of the stream at a time.
  std::uint32_t below(std::uint32_t bound) {
    std::uint64_t m = std::uint64_t{take32()} * bound;
    auto low = static_cast<std::uint32_t>(m);
    if (low < bound) {
      const std::uint32_t threshold = static_cast<std::uint32_t>(-bound) % bound;
      while (low < threshold) {
        m = std::uint64_t{take32()} * bound;
        low = static_cast<std::uint32_t>(m);
      }
    }
    return static_cast<std::uint32_t>(m >> 32);
  }

 private:
  static std::uint64_t rotate(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint32_t take32() {
    if (spare_full_) {
      spare_full_ = false;
      return spare_;
    }
    const std::uint64_t word = next();
    spare_ = static_cast<std::uint32_t>(word);
    spare_full_ = true;
    return static_cast<std::uint32_t>(word >> 32);
  }

  std::uint64_t state_[4];
  std::uint32_t spare_ = 0;
  bool spare_full_ = false;
};

}  // namespace methods
