// Numbers as the report, the pictures and the page show them.
#include "wording/numbers.h"

#include <cstdio>

namespace {

std::string printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The text without a minus sign when only zeros follow it.
std::string unsigned_zero(std::string text) {
  if (text.size() > 1 && text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos) {
    text.erase(0, 1);
  }
  return text;
}

}  // namespace

std::string probability_text(double p) {
  return printed("%#.3g", p);
}

std::string slope_text(double slope) {
  return unsigned_zero(printed("%.4g", slope));
}

std::string statistic_text(double statistic) {
  return unsigned_zero(printed("%.3f", statistic));
}
