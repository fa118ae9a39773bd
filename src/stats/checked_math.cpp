// SPDX-License-Identifier: MIT
// Square roots and exponentials that end the run with the math-error
// report instead of giving a meaningless value.
#include "stats/checked_math.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/platform.h"

namespace {

// Built in place and written at once: no allocation while the run fails.
[[noreturn]] void default_math_error(const char* function, const char* kind) {
  char text[160];
  std::size_t size = 0;
  const auto add = [&](std::string_view part) {
    const std::size_t length = std::min(part.size(), sizeof text - size);
    std::copy_n(part.data(), length, text + size);
    size += length;
  };
  add("\r\nrun-time error M6201: MATH\r\n- ");
  add(function);
  add(": ");
  add(kind);
  add(" error\r\n");
  platform::write_to_standard_error(std::string_view(text, size));
  platform::end_process(3);
}

MathErrorHandler current_handler = nullptr;

[[noreturn]] void raise_math_error(const char* function, const char* kind) {
  if (const MathErrorHandler thread_handler = thread_math_error_handler();
      thread_handler != nullptr) {
    thread_handler(function, kind);
  }
  if (current_handler != nullptr) current_handler(function, kind);
  // A handler that returns would let the run go on with a meaningless value.
  default_math_error(function, kind);
}

}  // namespace

void set_math_error_handler(MathErrorHandler handler) {
  current_handler = handler;
}

double checked_sqrt(double x) {
  // Negative zero is allowed and gives negative zero; +inf gives +inf.
  if (std::isnan(x) || x < 0.0) raise_math_error("sqrt", "DOMAIN");
  return std::sqrt(x);
}

double checked_exp(double x) {
  if (std::isnan(x)) raise_math_error("exp", "DOMAIN");
  return std::exp(x);
}
