// SPDX-License-Identifier: MIT
// erfc in double-double arithmetic (a value as the unevaluated sum of two
// doubles, about 106 bits): Dekker's exact product and Knuth's exact sum
// (T. J. Dekker, "A floating-point technique for extending the available
// precision", Numer. Math. 18 (1971) 224-242; D. E. Knuth, The Art of
// Computer Programming 2, 4.2.2), the sum and quotient of two such values as
// in Y. Hida, X. S. Li and D. H. Bailey, "Algorithms for quad-double
// precision floating point arithmetic", ARITH-15 (2001). Below x = 2.5 the
// Maclaurin series of erf (Abramowitz and Stegun 7.1.5), from 2.5 on
// Laplace's continued fraction (Abramowitz and Stegun 7.1.14) times
// exp(-x^2), each carried to a relative error below 10^-29 (the depths of the
// fraction were chosen against 60-digit values), so that rounding the
// double-double once gives a faithfully rounded double. Only +, -, *, / and
// comparisons are used (no fused multiply-add: -ffp-contract=off), whose
// results IEEE 754 fixes on every system.
#include "methods/erfc.h"

#include <cmath>
#include <limits>

namespace methods {
namespace {

struct Double2 {
  double hi = 0.0;
  double lo = 0.0;
};

// a + b exactly as hi + lo (Knuth).
Double2 two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// a + b exactly, given |a| >= |b| (Dekker).
Double2 quick_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// Veltkamp's split of a into two halves of 26 bits each.
Double2 split(double a) {
  const double t = 134217729.0 * a;  // 2^27 + 1
  const double hi = t - (t - a);
  return {hi, a - hi};
}

// a * b exactly as hi + lo (Dekker), for |a|, |b| well below 2^996.
Double2 two_product(double a, double b) {
  const double p = a * b;
  const Double2 x = split(a);
  const Double2 y = split(b);
  return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

Double2 add(Double2 a, Double2 b) {
  Double2 s = two_sum(a.hi, b.hi);
  const Double2 t = two_sum(a.lo, b.lo);
  s.lo += t.hi;
  s = quick_two_sum(s.hi, s.lo);
  s.lo += t.lo;
  return quick_two_sum(s.hi, s.lo);
}

Double2 negated(Double2 a) {
  return {-a.hi, -a.lo};
}

Double2 multiply(Double2 a, Double2 b) {
  Double2 p = two_product(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return quick_two_sum(p.hi, p.lo);
}

Double2 multiply(Double2 a, double b) {
  Double2 p = two_product(a.hi, b);
  p.lo += a.lo * b;
  return quick_two_sum(p.hi, p.lo);
}

Double2 divide(Double2 a, Double2 b) {
  const double q1 = a.hi / b.hi;
  Double2 r = add(a, negated(multiply(b, q1)));
  const double q2 = r.hi / b.hi;
  r = add(r, negated(multiply(b, q2)));
  const double q3 = r.hi / b.hi;
  return add(quick_two_sum(q1, q2), Double2{q3, 0.0});
}

// a / b for a double b (Hida, Li and Bailey's division by a double).
Double2 divide(Double2 a, double b) {
  const double q1 = a.hi / b;
  const Double2 p = two_product(q1, b);
  Double2 s = two_sum(a.hi, -p.hi);
  s.lo = s.lo - p.lo + a.lo;
  const double q2 = (s.hi + s.lo) / b;
  return quick_two_sum(q1, q2);
}

// 1/sqrt(pi) and log 2 to 106 bits.
constexpr Double2 kInverseSqrtPi = {0x1.20dd750429b6dp-1, 0x1.1ae3a914fed80p-57};
constexpr Double2 kLog2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};

// exp(y) for -746 < y <= 0: y = k log 2 + r with |r| <= log(2)/2, then
// exp(r / 256) by its Taylor series (12 terms: below 10^-40) squared eight
// times, times 2^k.
Double2 exp_of(Double2 y) {
  const double k = std::nearbyint(y.hi / kLog2.hi);
  const Double2 r = add(add(y, negated(two_product(k, kLog2.hi))), Double2{-k * kLog2.lo, 0.0});
  const Double2 small = {r.hi / 256.0, r.lo / 256.0};
  Double2 sum = {1.0, 0.0};
  Double2 term = {1.0, 0.0};
  for (int n = 1; n <= 12; ++n) {
    term = divide(multiply(term, small), static_cast<double>(n));
    sum = add(sum, term);
  }
  for (int i = 0; i < 8; ++i) sum = multiply(sum, sum);
  const int power = static_cast<int>(k);
  return {std::ldexp(sum.hi, power), std::ldexp(sum.lo, power)};
}

// erf(x) for 0 <= x < 2.5: (2/sqrt(pi)) sum over n of (-1)^n x^(2n+1) / (n! (2n+1)).
Double2 erf_series(double x) {
  const Double2 square = two_product(x, x);
  Double2 power = {x, 0.0};  // x^(2n+1) / n!
  Double2 sum = power;
  for (int n = 1; n < 200; ++n) {
    power = divide(multiply(power, square), static_cast<double>(n));
    const Double2 term = divide(power, static_cast<double>(2 * n + 1));
    sum = add(sum, n % 2 == 1 ? negated(term) : term);
    if (std::fabs(term.hi) < 1e-34 * std::fabs(sum.hi)) break;
  }
  return multiply(multiply(sum, kInverseSqrtPi), 2.0);
}

// erfc(x) for x >= 2.5: exp(-x^2)/sqrt(pi) / (x + (1/2)/(x + 1/(x + (3/2)/(x + ...)))).
Double2 erfc_fraction(double x) {
  const int depth = x < 4.0 ? 160 : x < 6.0 ? 80 : 40;
  Double2 tail = {0.0, 0.0};
  for (int k = depth; k >= 1; --k) {
    tail = divide(Double2{k / 2.0, 0.0}, add(Double2{x, 0.0}, tail));
  }
  const Double2 fraction = divide(kInverseSqrtPi, add(Double2{x, 0.0}, tail));
  return multiply(exp_of(negated(two_product(x, x))), fraction);
}

// erfc(|x|) as a double-double.
Double2 erfc_of_magnitude(double x) {
  if (x < 2.5) return add(Double2{1.0, 0.0}, negated(erf_series(x)));
  return erfc_fraction(x);
}

}  // namespace

double erfc_faithful(double x) {
  if (std::isnan(x)) return x;
  // Beyond 27.23 the value is below half the smallest subnormal double.
  if (x > 27.23) return 0.0;
  if (x < -27.23) return 2.0;
  if (x >= 0.0) return erfc_of_magnitude(x).hi;
  return add(Double2{2.0, 0.0}, negated(erfc_of_magnitude(-x))).hi;
}

}  // namespace methods
