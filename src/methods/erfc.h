// SPDX-License-Identifier: MIT
// The complementary error function of the command line's normal p-values,
// computed by the program itself in double-double arithmetic with the basic
// operations alone, so that every system gives the same bits (the C
// libraries' erfc differ in their last digits).
#pragma once

namespace methods {

// erfc(x) = (2/sqrt(pi)) * integral from x to infinity of exp(-t^2) dt,
// faithfully rounded (within one unit in the last place; correctly rounded
// unless the value lies within about 10^-28 of its size from a halfway
// point) wherever the result is a normal double: x below 26.54. Beyond
// it the result is subnormal or 0; NaN gives NaN, -infinity 2, +infinity 0.
double erfc_faithful(double x);

}  // namespace methods
