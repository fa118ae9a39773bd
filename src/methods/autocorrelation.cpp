// SPDX-License-Identifier: MIT
// Lag sums directly and by an iterative radix-2 transform of a real series
// packed as half as many complex points, whose twiddle factors are each
// computed from the sine and cosine (no recurrence), so that the error stays
// near the unit roundoff times log n of the largest sum. The loops over the
// points are spread in pieces that touch points of their own.
#include "methods/autocorrelation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>

#include "parallel/stop_point.h"

namespace methods {

namespace {

using Complex = std::complex<double>;

// x w, as the product of complex numbers is rounded for finite operands,
// without the library's recovery of infinite parts from NaNs (none arise).
Complex times(Complex x, Complex w) {
  return {x.real() * w.real() - x.imag() * w.imag(), x.real() * w.imag() + x.imag() * w.real()};
}

// W^k = exp(-2 pi i k / size), from the cosine and sine of its angle; one
// routine for every use, so that each W^k is the same number wherever it is
// taken.
[[gnu::noinline]] Complex twiddle_at(std::size_t k, std::size_t size) {
  const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
  return Complex(std::cos(angle), std::sin(angle));
}

// Points a part of a long loop takes at a time.
constexpr std::size_t kPiece = std::size_t{1} << 14;

// The number of pieces of kPiece in `count` (the last one shorter).
std::size_t pieces(std::size_t count) {
  return (count + kPiece - 1) / kPiece;
}

// i with its lowest `bits` bits in reverse order.
std::size_t reversed(std::size_t i, int bits) {
  std::size_t r = 0;
  for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1u) << (bits - 1 - b);
  return r;
}

// In-place transform of a, whose size is a power of two; `inverse` without the
// 1/size. half_twiddle[j] = exp(-2 pi i j / size) for j < size / 2. Every
// butterfly has the operands of the transform done stage by stage; the
// butterflies of a stage, and the points of the bit reversal, are spread.
void transform(std::vector<Complex>& a, const std::vector<Complex>& half_twiddle, bool inverse,
               const Spread& spread) {
  const std::size_t size = a.size();
  const int bits = std::countr_zero(size);
  // Each i < j = reversed(i) swaps with j, once, in the piece of i.
  spread_over(spread, pieces(size), [&](std::size_t piece) {
    stop_point();
    const std::size_t first = piece * kPiece;
    const std::size_t last = std::min(size, first + kPiece);
    std::size_t j = reversed(first, bits);
    for (std::size_t i = first; i < last; ++i) {
      if (i < j) std::swap(a[i], a[j]);
      std::size_t bit = size >> 1;
      for (; (j & bit) != 0; bit >>= 1) j ^= bit;
      j ^= bit;
    }
  });
  // The butterflies k in [first, last) of every run of `length` points from `start`.
  const auto butterflies = [&](std::size_t length, std::size_t start, std::size_t first,
                               std::size_t last) {
    const std::size_t half = length / 2;
    const std::size_t stride = size >> std::countr_zero(length);  // size / length
    for (std::size_t k = first; k < last; ++k) {
      Complex w = half_twiddle[k * stride];
      if (inverse) w = std::conj(w);
      const Complex u = a[start + k];
      const Complex v = times(a[start + k + half], w);
      a[start + k] = u + v;
      a[start + k + half] = u - v;
    }
  };
  // The butterflies of lengths 2..kBlock touch only their own block of
  // kBlock points: each block goes through all of those stages while it is
  // in cache, then the longer stages run over the whole array.
  constexpr std::size_t kBlock = std::size_t{1} << 13;
  const std::size_t block = size < kBlock ? size : kBlock;
  spread_over(spread, size / block, [&](std::size_t b) {
    stop_point();
    const std::size_t first = b * block;
    for (std::size_t length = 2; length <= block; length <<= 1) {
      for (std::size_t start = first; start < first + block; start += length) {
        butterflies(length, start, 0, length / 2);
      }
    }
  });
  for (std::size_t length = block * 2; length <= size; length <<= 1) {
    // Pieces of kBlock butterflies: half >= kBlock, so each lies within one run.
    const std::size_t half = length / 2;
    spread_over(spread, size / 2 / kBlock, [&](std::size_t piece) {
      stop_point();
      const std::size_t b = piece * kBlock;
      const std::size_t start = b / half * length;
      butterflies(length, start, b % half, b % half + kBlock);
    });
  }
}

// |Y[k]|^2 from a = Z[k], b = conj(Z[M - k]) and w = W^k.
double power_at(Complex a, Complex b, Complex w) {
  const Complex even = (a + b) * 0.5;
  const Complex odd = (a - b) * Complex(0.0, -0.5);
  return std::norm(even + w * odd);
}

// The point k of the power's packed transform from p = P[k], q = P[M - k], w = W^k.
Complex folded(double p, double q, Complex w) {
  return Complex(p + q, 0.0) + Complex(0.0, 1.0) * std::conj(w) * (p - q);
}

}  // namespace

std::vector<double> lag_sums_direct(std::span<const double> y) {
  const std::size_t n = y.size();
  std::vector<double> c(n, 0.0);
  for (std::size_t k = 0; k < n; ++k) {
    double sum = 0.0;
    for (std::size_t t = 0; t + k < n; ++t) sum += y[t] * y[t + k];
    c[k] = sum;
  }
  return c;
}

// The series padded to N >= 2n points is transformed as M = N/2 complex
// points (even places real, odd places imaginary), its spectrum Y[0..M]
// unpacked from them, and the power |Y|^2 (real and symmetric) transformed
// back the same way: x[2j] + i x[2j+1] is the M-point inverse of
// (P[k] + P[M-k]) + i W^-k (P[k] - P[M-k]), W = exp(-2 pi i / N).
std::vector<double> lag_sums_fft(std::span<const double> y, const Spread& spread) {
  return lag_sums_fft(std::vector<double>(y.begin(), y.end()), spread);
}

std::vector<double> lag_sums_fft(std::vector<double>&& series, const Spread& spread) {
  std::vector<double> y = std::move(series);  // given back once packed
  const std::size_t n = y.size();
  if (n < 2) return lag_sums_direct(y);
  std::size_t size = 2;
  while (size < 2 * n) size <<= 1;
  const std::size_t m = size / 2;
  // W^(2j), j < M/2: the M-point transforms' factors; the odd powers the
  // unpacking needs are taken where they are used.
  std::vector<Complex> half_twiddle(m / 2);
  spread_over(spread, pieces(m / 2), [&](std::size_t piece) {
    stop_point();
    for (std::size_t j = piece * kPiece; j < std::min(m / 2, (piece + 1) * kPiece); ++j) {
      half_twiddle[j] = twiddle_at(2 * j, size);
    }
  });
  const auto twiddle = [&](std::size_t k) {
    return k % 2 == 0 ? half_twiddle[k / 2] : twiddle_at(k, size);
  };
  std::vector<Complex> z(m);
  spread_over(spread, pieces(m), [&](std::size_t piece) {
    for (std::size_t j = piece * kPiece; j < std::min(m, (piece + 1) * kPiece); ++j) {
      const double even = 2 * j < n ? y[2 * j] : 0.0;
      const double odd = 2 * j + 1 < n ? y[2 * j + 1] : 0.0;
      z[j] = Complex(even, odd);
    }
  });
  std::vector<double>().swap(y);
  transform(z, half_twiddle, false, spread);
  // P[k] = |Y[k]|^2 for k = 0..M, Y[k] = E[k] + W^k O[k], then the packed
  // transform of P, (P[k] + P[M-k]) + i W^-k (P[k] - P[M-k]), in place: the
  // points k and M - k need only each other.
  {
    const double p0 = power_at(z[0], std::conj(z[0]), twiddle(0));
    const double pm = power_at(z[0], std::conj(z[0]), Complex(-1.0, 0.0));
    const double ph = power_at(z[m / 2], std::conj(z[m / 2]), twiddle(m / 2));
    z[0] = folded(p0, pm, twiddle(0));
    z[m / 2] = folded(ph, ph, twiddle(m / 2));
  }
  spread_over(spread, pieces(m / 2), [&](std::size_t piece) {
    stop_point();
    for (std::size_t k = std::max<std::size_t>(1, piece * kPiece);
         k < std::min(m / 2, (piece + 1) * kPiece); ++k) {
      const Complex w = twiddle(k);
      const Complex v = twiddle(m - k);
      const double p = power_at(z[k], std::conj(z[m - k]), w);
      const double q = power_at(z[m - k], std::conj(z[k]), v);
      z[k] = folded(p, q, w);
      z[m - k] = folded(q, p, v);
    }
  });
  transform(z, half_twiddle, true, spread);
  std::vector<Complex>().swap(half_twiddle);
  std::vector<double> c(n);
  spread_over(spread, pieces(n), [&](std::size_t piece) {
    for (std::size_t k = piece * kPiece; k < std::min(n, (piece + 1) * kPiece); ++k) {
      const Complex v = z[k / 2];
      c[k] = (k % 2 == 0 ? v.real() : v.imag()) / static_cast<double>(size);
    }
  });
  return c;
}

std::vector<double> lag_sums(std::span<const double> y, const Spread& spread) {
  return y.size() <= kDirectLagSumsLimit ? lag_sums_direct(y) : lag_sums_fft(y, spread);
}

std::vector<double> lag_sums(std::vector<double>&& y, const Spread& spread) {
  return y.size() <= kDirectLagSumsLimit ? lag_sums_direct(y) : lag_sums_fft(std::move(y), spread);
}

}  // namespace methods
