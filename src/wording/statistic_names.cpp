// SPDX-License-Identifier: MIT
// The names of the tests' statistics in the English outputs.
#include "wording/statistic_names.h"

std::string_view statistic_symbol(std::size_t test, bool approximated) {
  if (approximated) return "z";
  switch (test) {
    case 2:
      return "W";
    case 3:
      return "T";
    default:
      return "S";
  }
}

std::string_view statistic_meaning(std::size_t test, bool approximated) {
  if (approximated) return {};
  switch (test) {
    case 2:
      return "the rank sum of the first sub-series";
    case 3:
      return "the sum of the first sub-series' squared ranks";
    default:
      return "Kendall's S";
  }
}
