// SPDX-License-Identifier: MIT
// Serial correlation of a series at every lag: the sums
// c(k) = sum_{t=1..n-k} y_t y_{t+k} of a centred series, directly for short
// series and through the fast Fourier transform for long ones (the
// Wiener-Khinchin relation: the transform of the zero-padded series times
// its conjugate transforms back to the sums; J. W. Cooley and J. W. Tukey,
// "An algorithm for the machine calculation of complex Fourier series",
// Math. Comp. 19, 1965).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "parallel/spread.h"

namespace methods {

// Up to this many values the sums are taken directly (n^2 / 2 products).
inline constexpr std::size_t kDirectLagSumsLimit = 512;

// c(0..n-1) of y, directly.
std::vector<double> lag_sums_direct(std::span<const double> y);

// c(0..n-1) of y through a radix-2 transform of the series padded to at least 2n.
std::vector<double> lag_sums_fft(std::span<const double> y, const Spread& spread = {});
// The same, giving y's memory back as soon as it is read.
std::vector<double> lag_sums_fft(std::vector<double>&& y, const Spread& spread = {});

// c(0..n-1) of y, the direct sums up to kDirectLagSumsLimit values, the transform beyond.
std::vector<double> lag_sums(std::span<const double> y, const Spread& spread = {});
std::vector<double> lag_sums(std::vector<double>&& y, const Spread& spread = {});

}  // namespace methods
