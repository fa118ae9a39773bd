// SPDX-License-Identifier: MIT
// What the English report, pictures and page call each test's statistic, so
// that a reader needs no glossary and the three outputs name it alike.
#pragma once

#include <cstddef>
#include <string_view>

// The symbol of test `test`'s statistic (0 autocorrelation, 1 trend, 2 mean,
// 3 variance): z where the normal approximation was used, else the test's own
// statistic: Kendall's S (the two Kendall tests), the rank sum W of the first
// sub-series (Mann-Whitney), the sum T of its squared ranks (squared ranks).
std::string_view statistic_symbol(std::size_t test, bool approximated);

// What that statistic is, in a few words: "Kendall's S", "the rank sum of
// the first sub-series", "the sum of the first sub-series' squared ranks";
// empty for z.
std::string_view statistic_meaning(std::size_t test, bool approximated);
