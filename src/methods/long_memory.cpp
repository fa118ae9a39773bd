// SPDX-License-Identifier: MIT
// The fGn and AR(1) fits by golden-section search of each profile
// likelihood over its parameter.
#include "methods/long_memory.h"

#include <cmath>
#include <functional>
#include <vector>

#include "methods/prewhitening.h"
#include "parallel/stop_point.h"

namespace methods {

namespace {

// The maximum of f over [low, high] by golden-section search to 1e-4.
std::pair<double, double> maximum(const std::function<double(double)>& f, double low, double high) {
  const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
  double a = low, b = high;
  double c = b - ratio * (b - a), d = a + ratio * (b - a);
  double fc = f(c), fd = f(d);
  while (b - a > 1e-4) {
    if (fc >= fd) {
      b = d;
      d = c;
      fd = fc;
      c = b - ratio * (b - a);
      fc = f(c);
    } else {
      a = c;
      c = d;
      fc = fd;
      d = a + ratio * (b - a);
      fd = f(d);
    }
  }
  // The ends as well: the maximum may lie on the boundary.
  double best = fc >= fd ? c : d, value = std::max(fc, fd);
  for (const double end : {low, high}) {
    const double v = f(end);
    if (v > value) {
      value = v;
      best = end;
    }
  }
  return {best, value};
}

// The AR(1)'s profile log-likelihood in closed form: e_1 = z_1 with v_1 = 1,
// e_t = z_t - phi z_(t-1) with v_t = 1 - phi^2.
double ar1_log_likelihood(std::span<const double> z, double phi) {
  const auto n = static_cast<double>(z.size());
  const double v = 1.0 - phi * phi;
  double sum = z[0] * z[0];
  for (std::size_t t = 1; t < z.size(); ++t) {
    const double e = z[t] - phi * z[t - 1];
    sum += e * e / v;
  }
  return -0.5 * n * std::log(sum / n) - 0.5 * (n - 1.0) * std::log(v);
}

}  // namespace

double profile_log_likelihood(std::span<const double> z, std::span<const double> r) {
  const std::size_t n = z.size();
  std::vector<double> phi(n, 0.0), previous(n, 0.0);
  double v = r[0];
  double sum = z[0] * z[0] / v, logs = std::log(v);
  for (std::size_t t = 1; t < n; ++t) {
    // The coefficients of the best predictor of z_t from z_(t-1)..z_0.
    double num = r[t];
    for (std::size_t k = 1; k < t; ++k) num -= previous[k] * r[t - k];
    const double reflection = num / v;
    phi[t] = reflection;
    for (std::size_t k = 1; k < t; ++k) phi[k] = previous[k] - reflection * previous[t - k];
    v *= 1.0 - reflection * reflection;
    double prediction = 0.0;
    for (std::size_t k = 1; k <= t; ++k) prediction += phi[k] * z[t - k];
    const double e = z[t] - prediction;
    sum += e * e / v;
    logs += std::log(v);
    std::swap(phi, previous);
    for (std::size_t k = 1; k <= t; ++k) phi[k] = previous[k];
  }
  const auto m = static_cast<double>(n);
  return -0.5 * m * std::log(sum / m) - 0.5 * logs;
}

void fgn_correlations(double hurst, std::span<double> r) {
  const double twice = 2.0 * hurst;
  // k^(2H) for k = 0..n, each power taken once and used by the three lags it meets.
  std::vector<double> power(r.size() + 1);
  for (std::size_t k = 0; k < power.size(); ++k) {
    power[k] = std::pow(static_cast<double>(k), twice);
  }
  for (std::size_t k = 0; k < r.size(); ++k) {
    r[k] = k == 0 ? 1.0 : 0.5 * (power[k + 1] - 2.0 * power[k] + power[k - 1]);
  }
}

std::optional<LongMemoryFit> long_memory_fit(std::span<const double> x) {
  const std::size_t n = x.size();
  if (n < 10 || n > kMostLongMemoryValues) return std::nullopt;
  // The normal scores off their least-squares line, scaled to unit variance.
  std::vector<double> z = normal_scores(x);
  {
    const double m = static_cast<double>(n);
    const double t_mean = (m + 1.0) / 2.0;
    double z_mean = 0.0;
    for (const double v : z) z_mean += v;
    z_mean /= m;
    double stt = 0.0, stz = 0.0;
    for (std::size_t t = 0; t < n; ++t) {
      const double dt = static_cast<double>(t + 1) - t_mean;
      stt += dt * dt;
      stz += dt * (z[t] - z_mean);
    }
    const double b = stz / stt;
    double squares = 0.0;
    for (std::size_t t = 0; t < n; ++t) {
      z[t] -= z_mean + b * (static_cast<double>(t + 1) - t_mean);
      squares += z[t] * z[t];
    }
    if (!(squares > 0.0)) return std::nullopt;
    const double scale = std::sqrt(squares / m);
    for (double& v : z) v /= scale;
  }
  std::vector<double> r(n);
  const auto [hurst, fgn] = maximum(
      [&](double h) {
        stop_point();
        fgn_correlations(h, r);
        return profile_log_likelihood(z, r);
      },
      0.5, 0.98);
  const auto [phi, ar1] = maximum([&](double p) { return ar1_log_likelihood(z, p); }, -0.98, 0.98);
  LongMemoryFit fit;
  fit.hurst = hurst;
  fit.ar1 = phi;
  fit.log_ratio = fgn - ar1;
  fit.long_memory = hurst >= kLongMemoryHurst && fit.log_ratio > 0.0;
  return fit;
}

}  // namespace methods
