// SPDX-License-Identifier: MIT
// Data-to-pixel scales and round axis ticks (steps 1, 2, 5 times 10^k, as in
// Heckbert, "Nice numbers for graph labels", Graphics Gems, 1990).
#include "plot/scale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "plot/text_fit.h"
#include "wording/numbers.h"

namespace {

constexpr double kPixelLimit = 1e6;

// The smallest step 1, 2 or 5 times 10^k (not below min_step) that cuts
// [lo, hi] into at most max_ticks - 1 intervals.
double round_step(double lo, double hi, int max_ticks, double min_step) {
  const double span = hi - lo;
  const double raw = span / std::max(1, max_ticks - 1);
  double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (;;) {
    for (const double m : {1.0, 2.0, 5.0}) {
      const double step = m * power;
      if (step < min_step) continue;
      if (std::floor(hi / step) - std::ceil(lo / step) + 1.0 <= max_ticks) return step;
    }
    power *= 10.0;
  }
}

// The multiples first..last of the step; a round step leaves only a few.
void append_multiples(double first, double last, Ticks& ticks) {
  const double count = last - first;
  if (!(count >= 0.0 && count <= 1000.0)) return;
  for (int m = 0; m <= static_cast<int>(count); ++m) {
    ticks.values.push_back((first + m) * ticks.step);
  }
}

}  // namespace

LinearScale::LinearScale(double lo, double hi, double from, double to)
    : lo_(lo), hi_(hi), from_(from), to_(to) {}

double LinearScale::operator()(double value) const {
  double pixel = (from_ + to_) / 2.0;
  if (hi_ > lo_) pixel = from_ + (value - lo_) / (hi_ - lo_) * (to_ - from_);
  return std::clamp(pixel, -kPixelLimit, kPixelLimit);
}

Ticks round_ticks(double lo, double hi, int max_ticks, double min_step) {
  Ticks ticks;
  if (!std::isfinite(lo) || !std::isfinite(hi) || hi < lo || max_ticks < 1) return ticks;
  if (hi == lo) {
    ticks.step = std::max(min_step, 1.0);
    ticks.values.push_back(lo);
    return ticks;
  }
  ticks.step = round_step(lo, hi, max_ticks, min_step);
  append_multiples(std::ceil(lo / ticks.step), std::floor(hi / ticks.step), ticks);
  return ticks;
}

Interval round_interval(double lo, double hi, int max_ticks, double min_step) {
  if (hi <= lo) {
    const double half = std::max({std::fabs(lo) * 0.1, min_step, 1.0});
    lo -= half;
    hi += half;
  }
  Interval interval;
  interval.ticks.step = round_step(lo, hi, max_ticks, min_step);
  const double step = interval.ticks.step;
  const double first = std::floor(lo / step);
  const double last = std::ceil(hi / step);
  interval.lo = first * step;
  interval.hi = last * step;
  append_multiples(first, last, interval.ticks);
  return interval;
}

std::string tick_label(double value, double step) {
  int decimals = 0;
  while (decimals < 12 && std::fabs(step * std::pow(10.0, decimals) -
                                    std::round(step * std::pow(10.0, decimals))) > 1e-9) {
    ++decimals;
  }
  if (std::fabs(value) < step * 1e-9) value = 0.0;
  std::string text;
  append_fixed(text, value, decimals);
  return text;
}

int engineering_exponent(double lo, double hi) {
  const double largest = std::max(std::fabs(lo), std::fabs(hi));
  if (!std::isfinite(largest) || largest == 0.0) return 0;
  if (largest >= 0.01 && largest < 1e4) return 0;
  return 3 * static_cast<int>(std::floor(std::log10(largest) / 3.0));
}

std::string scaled_tick_label(double value, double step, int exponent) {
  const double factor = std::pow(10.0, exponent);
  std::string label = tick_label(value / factor, step / factor);
  if (label.size() > 1 && label[0] == '-' &&
      label.find_first_not_of("0.", 1) == std::string::npos) {
    label.erase(0, 1);
  }
  return label;
}

std::string exponent_text(int exponent) {
  if (exponent == 0) return {};
  static constexpr const char* kSuperscript[] = {"\u2070", "\u00B9", "\u00B2", "\u00B3", "\u2074",
                                                 "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
  std::string text = "\u00D710";
  if (exponent < 0) text += "\u207B";
  for (const char digit : std::to_string(std::abs(exponent))) text += kSuperscript[digit - '0'];
  return text;
}

bool labels_keep_apart(const std::vector<double>& positions, const std::vector<std::string>& labels,
                       bool horizontal, double font_size, double gap, double max_width) {
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const double width = text_width(labels[i], font_size);
    if (width > max_width) return false;
    if (i == 0) continue;
    const double distance = std::fabs(positions[i] - positions[i - 1]);
    const double needed =
        horizontal ? (width + text_width(labels[i - 1], font_size)) / 2.0 + gap : font_size + gap;
    if (distance < needed) return false;
  }
  return true;
}
