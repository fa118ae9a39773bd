// SPDX-License-Identifier: MIT
// Numbers as the report, the pictures and the page show them.
#include "wording/numbers.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>

namespace {

std::string printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Drops the minus sign when only zeros follow it.
void drop_minus_of_zero(std::string& text) {
  if (text.size() > 1 && text.front() == '-' &&
      text.find_first_not_of("0.", 1) == std::string::npos) {
    text.erase(0, 1);
  }
}

__extension__ typedef unsigned __int128 Wide;

// The text of "%.*f" for up to six decimals and magnitudes below 10^15, from
// the double's exact value m 2^e: m 10^d 2^e rounded to an integer, halves to
// even, as printf rounds; false for other arguments.
bool append_fixed_exactly(std::string& out, double value, int decimals) {
  if (decimals < 0 || decimals > 6) return false;
  const double magnitude = value < 0 ? -value : value;
  if (!(magnitude < 1e15)) return false;  // also NaN
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const int exponent_field = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int exponent;  // value = mantissa * 2^exponent
  if (exponent_field == 0) {
    exponent = -1074;
  } else {
    mantissa |= std::uint64_t{1} << 52;
    exponent = exponent_field - 1075;
  }
  std::uint64_t scale = 1;
  for (int d = 0; d < decimals; ++d) scale *= 10;
  const Wide scaled = static_cast<Wide>(mantissa) * scale;  // < 2^53 * 10^6 < 2^73
  Wide q;
  if (exponent >= 0) {
    q = scaled << exponent;  // below 10^15 the exponent is at most -3
  } else if (-exponent >= 100) {
    q = 0;  // scaled < 2^73 < half of 2^100
  } else {
    const int k = -exponent;
    q = scaled >> k;
    const Wide rest = scaled - (q << k);
    const Wide half = static_cast<Wide>(1) << (k - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  }
  // q < 10^21: beyond 2^64 only for values of more than about 10^13 at six decimals.
  std::uint64_t whole, fraction;
  if ((q >> 64) == 0) {
    const auto narrow = static_cast<std::uint64_t>(q);
    whole = narrow / scale;
    fraction = narrow % scale;
  } else {
    whole = static_cast<std::uint64_t>(q / scale);
    fraction = static_cast<std::uint64_t>(q % scale);
  }
  char text[32];
  char* end = text + sizeof text;
  char* p = end;
  for (int d = 0; d < decimals; ++d) {
    *--p = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  if (decimals > 0) *--p = '.';
  std::uint64_t w = whole;
  do {
    *--p = static_cast<char>('0' + w % 10);
    w /= 10;
  } while (w != 0);
  if (negative) *--p = '-';
  out.append(p, end);
  return true;
}

}  // namespace

std::string probability_text(double p) {
  return printed("%#.3g", p);
}

std::string bounded_probability_text(double p, std::optional<double> floor) {
  if (floor && p <= *floor) {
    // Shortest, in decimals: 1/10000 is 0.0001, not 1e-04.
    char digits[400];
    const auto end =
        std::to_chars(digits, digits + sizeof digits, *floor, std::chars_format::fixed);
    return "< " + std::string(digits, end.ptr);
  }
  return probability_text(p);
}

std::string slope_text(double slope) {
  std::string text = printed("%.4g", slope);
  drop_minus_of_zero(text);
  return text;
}

std::string statistic_text(double statistic) {
  std::string text;
  append_fixed(text, statistic, 3);
  drop_minus_of_zero(text);
  return text;
}

void append_fixed(std::string& out, double value, int decimals) {
  if (append_fixed_exactly(out, value, decimals)) return;
  // to_chars gives printf's text; printf's own buffer below held at most
  // 63 characters, so longer texts (huge values) still go through it.
  char text[64];
  const auto written = std::to_chars(text, text + 63, value, std::chars_format::fixed, decimals);
  if (written.ec == std::errc()) {
    out.append(text, written.ptr);
    return;
  }
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  out += text;
}

std::string level_text(double alpha) {
  char text[64];
  std::snprintf(text, sizeof text, "%g %%", alpha * 100.0);
  return text;
}
