// SPDX-License-Identifier: MIT
// Numbers as the report, the pictures and the page show them, so that the
// three outputs of a series agree to the digit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// A probability in three significant digits, trailing zeros kept: "1.00",
// "0.310", "2.90e-05".
std::string probability_text(double p);

// A p drawn by permutations: at its floor 1/(B + 1) (or below it) the p is a
// bound, written "< 0.0001" (the floor shortest); else as probability_text.
std::string bounded_probability_text(double p, std::optional<double> floor);

// A slope per year in four significant digits, never "-0".
std::string slope_text(double slope);

// A statistic with the results file's three decimals, never "-0.000".
std::string statistic_text(double statistic);

// The level of the verdicts as a percentage: "5 %" for 0.05.
std::string level_text(double alpha);

// `value` with `decimals` digits after the point (0 to 40), written as
// printf's "%.*f" writes it (correctly rounded), appended to `out`.
void append_fixed(std::string& out, double value, int decimals);
