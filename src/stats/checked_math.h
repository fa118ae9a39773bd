// SPDX-License-Identifier: MIT
// Square root and exponential with the math-library error checks of a run.
//
// An argument that the library cannot take ("DOMAIN": a negative or NaN
// square-root argument, a NaN exponential argument) is handed to the
// installed handler, which reports it and ends the process; the handler
// never returns. Underflow passes silently.
#pragma once

// MathErrorHandler and set_thread_math_error_handler, the handler of the
// calling thread alone (taking precedence over the one below there; it may
// end the work by throwing instead of ending the process), are kept with
// the thread's other handlers, which helper threads take over.
#include "parallel/stop_point.h"

// Installs the handler; nullptr restores the default, which writes the
// report to standard error and ends the process with status 3.
void set_math_error_handler(MathErrorHandler handler);

double checked_sqrt(double x);
double checked_exp(double x);
