// Lag sums directly and by an iterative radix-2 transform of a real series
// packed as half as many complex points, whose twiddle factors are each
// computed from the sine and cosine (no recurrence), so that the error stays
// near the unit roundoff times log n of the largest sum.
#include "beyond/autocorrelation.h"

#include <bit>
#include <cmath>
#include <complex>
#include <numbers>

#include "stopping/stop_point.h"

namespace beyond {

namespace {

using Complex = std::complex<double>;

// x w, as the product of complex numbers is rounded for finite operands,
// without the library's recovery of infinite parts from NaNs (none arise).
Complex times(Complex x, Complex w) {
  return {x.real() * w.real() - x.imag() * w.imag(), x.real() * w.imag() + x.imag() * w.real()};
}

// In-place transform of a, whose size is a power of two; `inverse` without the
// 1/size. twiddle[k] = exp(-2 pi i k / (scale size)) for k < scale size / 2.
void transform(std::vector<Complex>& a, const std::vector<Complex>& twiddle, std::size_t scale,
               bool inverse) {
  const std::size_t size = a.size();
  for (std::size_t i = 1, j = 0; i < size; ++i) {
    std::size_t bit = size >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // The butterflies of lengths 2..kBlock touch only their own block of
  // kBlock points: each block goes through all of those stages while it is
  // in cache, then the longer stages run over the whole array. Every
  // butterfly has the same operands as stage by stage, so the same result.
  constexpr std::size_t kBlock = std::size_t{1} << 13;
  const auto stage = [&](std::size_t length, std::size_t first, std::size_t last) {
    const std::size_t half = length / 2;
    const std::size_t stride = (size >> std::countr_zero(length)) * scale;  // size / length * scale
    for (std::size_t start = first; start < last; start += length) {
      for (std::size_t k = 0; k < half; ++k) {
        Complex w = twiddle[k * stride];
        if (inverse) w = std::conj(w);
        const Complex u = a[start + k];
        const Complex v = times(a[start + k + half], w);
        a[start + k] = u + v;
        a[start + k + half] = u - v;
      }
    }
  };
  const std::size_t block = size < kBlock ? size : kBlock;
  for (std::size_t first = 0; first < size; first += block) {
    stop_point();
    for (std::size_t length = 2; length <= block; length <<= 1) stage(length, first, first + block);
  }
  for (std::size_t length = block * 2; length <= size; length <<= 1) {
    stop_point();
    stage(length, 0, size);
  }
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
std::vector<double> lag_sums_fft(std::span<const double> y) {
  const std::size_t n = y.size();
  if (n < 2) return lag_sums_direct(y);
  std::size_t size = 2;
  while (size < 2 * n) size <<= 1;
  const std::size_t m = size / 2;
  std::vector<Complex> twiddle(m);  // W^k, k < M
  for (std::size_t k = 0; k < m; ++k) {
    const double angle =
        -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
    twiddle[k] = Complex(std::cos(angle), std::sin(angle));
  }
  std::vector<Complex> z(m, Complex(0.0, 0.0));
  for (std::size_t t = 0; t < n; ++t) {
    if (t % 2 == 0) {
      z[t / 2] = Complex(y[t], z[t / 2].imag());
    } else {
      z[t / 2] = Complex(z[t / 2].real(), y[t]);
    }
  }
  transform(z, twiddle, 2, false);
  // P[k] = |Y[k]|^2 for k = 0..M, Y[k] = E[k] + W^k O[k].
  std::vector<double> power(m + 1);
  for (std::size_t k = 0; k <= m; ++k) {
    const Complex a = z[k % m];
    const Complex b = std::conj(z[(m - k % m) % m]);
    const Complex even = (a + b) * 0.5;
    const Complex odd = (a - b) * Complex(0.0, -0.5);
    const Complex w = k < m ? twiddle[k] : Complex(-1.0, 0.0);
    power[k] = std::norm(even + w * odd);
  }
  for (std::size_t k = 0; k < m; ++k) {
    const double p = power[k];
    const double q = power[m - k];
    z[k] = Complex(p + q, 0.0) + Complex(0.0, 1.0) * std::conj(twiddle[k]) * (p - q);
  }
  transform(z, twiddle, 2, true);
  std::vector<double> c(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Complex v = z[k / 2];
    c[k] = (k % 2 == 0 ? v.real() : v.imag()) / static_cast<double>(size);
  }
  return c;
}

std::vector<double> lag_sums(std::span<const double> y) {
  return y.size() <= kDirectLagSumsLimit ? lag_sums_direct(y) : lag_sums_fft(y);
}

}  // namespace beyond
