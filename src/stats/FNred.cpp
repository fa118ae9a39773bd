// SPDX-License-Identifier: MIT
// FNred: the standard normal distribution function by the rational
// approximation of Abramowitz and Stegun, Handbook of Mathematical Functions
// (1964), 26.2.16.
#include <cmath>

#include "stats/checked_math.h"
#include "stats/randomness.h"

// Polynomial approximation of the standard normal distribution function with
// the published five-digit coefficients; its error is up to 1.2e-5.
//
// The coefficients are single-precision constants widened to double; every
// intermediate is double, and only t and the result are rounded to single.
// A NaN argument reaches the exponential, which reports it and ends the run,
// as any NaN that reaches the math library does.
void FNred(float x, float& p) {
  const bool negative = x < 0.0f;
  const double a = std::fabs(static_cast<double>(x));

  // t = 1 / (1 + 0.33267 a), evaluated as a * 0.33267, plus 1, then the
  // reciprocal; stored in single precision and used as stored from here on.
  const float t_single = static_cast<float>(1.0 / (a * static_cast<double>(0.33267f) + 1.0));
  const double t = t_single;

  // Density at a; underflow to 0 for very large a is silent.
  const double density = checked_exp(-(a * a) * 0.5) / static_cast<double>(2.5066283f);

  const double t2 = t * t;
  const double q = (t * t2) * static_cast<double>(0.9372980f) +
                   (t2 * static_cast<double>(-0.1201676f) + t * static_cast<double>(0.4361836f));
  const double upper = 1.0 - density * q;

  // Phi(-a) = 1 - Phi(a), applied to the unrounded value.
  p = static_cast<float>(negative ? 1.0 - upper : upper);
}
