// Lag sums directly and by an iterative radix-2 transform whose twiddle
// factors are each computed from the sine and cosine (no recurrence), so
// that the error stays near the unit roundoff times log n of the largest sum.
#include "beyond/autocorrelation.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace beyond {

namespace {

using Complex = std::complex<double>;

// In-place transform of a, whose size is a power of two; `inverse` without the 1/N.
void transform(std::vector<Complex>& a, const std::vector<Complex>& twiddle, bool inverse) {
  const std::size_t size = a.size();
  for (std::size_t i = 1, j = 0; i < size; ++i) {
    std::size_t bit = size >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t length = 2; length <= size; length <<= 1) {
    const std::size_t half = length / 2;
    const std::size_t stride = size / length;
    for (std::size_t start = 0; start < size; start += length) {
      for (std::size_t k = 0; k < half; ++k) {
        Complex w = twiddle[k * stride];
        if (inverse) w = std::conj(w);
        const Complex u = a[start + k];
        const Complex v = a[start + k + half] * w;
        a[start + k] = u + v;
        a[start + k + half] = u - v;
      }
    }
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

std::vector<double> lag_sums_fft(std::span<const double> y) {
  const std::size_t n = y.size();
  std::size_t size = 1;
  while (size < 2 * n) size <<= 1;
  std::vector<Complex> twiddle(size / 2);
  for (std::size_t k = 0; k < twiddle.size(); ++k) {
    const double angle =
        -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
    twiddle[k] = Complex(std::cos(angle), std::sin(angle));
  }
  std::vector<Complex> a(size, Complex(0.0, 0.0));
  for (std::size_t t = 0; t < n; ++t) a[t] = Complex(y[t], 0.0);
  transform(a, twiddle, false);
  for (Complex& z : a) z = Complex(std::norm(z), 0.0);
  transform(a, twiddle, true);
  std::vector<double> c(n);
  for (std::size_t k = 0; k < n; ++k) c[k] = a[k].real() / static_cast<double>(size);
  return c;
}

std::vector<double> lag_sums(std::span<const double> y) {
  return y.size() <= kDirectLagSumsLimit ? lag_sums_direct(y) : lag_sums_fft(y);
}

}  // namespace beyond
