// SPDX-License-Identifier: MIT
// Counts of any size for the exact p-values' oracles: unsigned integers of W
// 64-bit words with arithmetic modulo 2^(64 W). A computation whose every
// true result is below 2^(64 W) comes out exact even through differences
// that wrap on the way, so the counts of assignments (up to 350! and more)
// are held exactly, and their quotient is taken to about 2^-52 relative.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace oracle {

template <std::size_t W>
struct BigCount {
  std::array<std::uint64_t, W> word{};  // least significant first

  static BigCount of(std::uint64_t v) {
    BigCount c;
    c.word[0] = v;
    return c;
  }

  BigCount& operator+=(const BigCount& b) {
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < W; ++i) {
      const std::uint64_t s = word[i] + carry;
      const std::uint64_t c1 = s < carry ? 1 : 0;
      word[i] = s + b.word[i];
      carry = c1 + (word[i] < s ? 1 : 0);
    }
    return *this;
  }

  BigCount& operator-=(const BigCount& b) {
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < W; ++i) {
      const std::uint64_t d = word[i] - borrow;
      const std::uint64_t b1 = word[i] < borrow ? 1 : 0;
      word[i] = d - b.word[i];
      borrow = b1 + (d < b.word[i] ? 1 : 0);
    }
    return *this;
  }

  // Times a small factor.
  BigCount& operator*=(std::uint32_t f) {
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < W; ++i) {
      const std::uint64_t lo = (word[i] & 0xffffffffu) * f + carry;
      const std::uint64_t hi = (word[i] >> 32) * f + (lo >> 32);
      word[i] = (lo & 0xffffffffu) | (hi << 32);
      carry = hi >> 32;
    }
    return *this;
  }

  // Divided by a small divisor that divides it exactly.
  BigCount& operator/=(std::uint32_t d) {
    std::uint64_t rest = 0;
    for (std::size_t i = W; i-- > 0;) {
      const std::uint64_t hi = (rest << 32) | (word[i] >> 32);
      const std::uint64_t qh = hi / d;
      const std::uint64_t lo = ((hi % d) << 32) | (word[i] & 0xffffffffu);
      word[i] = (qh << 32) | (lo / d);
      rest = lo % d;
    }
    return *this;
  }

  friend BigCount operator+(BigCount a, const BigCount& b) { return a += b; }
  friend BigCount operator-(BigCount a, const BigCount& b) { return a -= b; }

  bool is_zero() const {
    for (const std::uint64_t w : word) {
      if (w != 0) return false;
    }
    return true;
  }

  // The value as m * 2^e with m holding its leading 64 bits (m = 0 for 0).
  void split(double& m, int& e) const {
    std::size_t top = W;
    while (top > 0 && word[top - 1] == 0) --top;
    if (top == 0) {
      m = 0.0;
      e = 0;
      return;
    }
    const int lead = std::countl_zero(word[top - 1]);
    std::uint64_t bits = word[top - 1] << lead;
    if (lead > 0 && top >= 2) bits |= word[top - 2] >> (64 - lead);
    m = static_cast<double>(bits);
    e = static_cast<int>(64 * (top - 1)) - lead;
  }
};

// to += a * b, modulo 2^(64 W) like the rest.
template <std::size_t W>
void add_product(BigCount<W>& to, const BigCount<W>& a, const BigCount<W>& b) {
  __extension__ typedef unsigned __int128 Product;
  for (std::size_t j = 0; j < W; ++j) {
    if (b.word[j] == 0) continue;
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i + j < W; ++i) {
      const Product t = static_cast<Product>(a.word[i]) * b.word[j] + to.word[i + j] + carry;
      to.word[i + j] = static_cast<std::uint64_t>(t);
      carry = static_cast<std::uint64_t>(t >> 64);
    }
  }
}

// a / b, b not zero.
template <std::size_t W>
double quotient(const BigCount<W>& a, const BigCount<W>& b) {
  double ma = 0.0;
  double mb = 0.0;
  int ea = 0;
  int eb = 0;
  a.split(ma, ea);
  b.split(mb, eb);
  if (ma == 0.0) return 0.0;
  return std::ldexp(ma / mb, ea - eb);
}

}  // namespace oracle
