// SPDX-License-Identifier: MIT
// Mapping data to pixels, and the round numbers at which axes are ticked.
#pragma once

#include <string>
#include <vector>

// Linear map of the data interval [lo, hi] onto the pixel interval
// [from, to] (to < from for a vertical axis drawn upwards). A degenerate
// data interval maps everything to the middle of the pixel interval.
// Pixel positions are clamped to +-10^6 so that a far-off point stays a
// plain number.
class LinearScale {
 public:
  LinearScale(double lo, double hi, double from, double to);
  double operator()(double value) const;
  double lo() const { return lo_; }
  double hi() const { return hi_; }

 private:
  double lo_;
  double hi_;
  double from_;
  double to_;
};

// Axis ticks: the step is 1, 2 or 5 times a power of ten, the largest count
// of ticks not above max_ticks; the ticks are the multiples of the step in
// [lo, hi]. min_step bounds the step from below (1 for years, so that they
// stay whole). Empty for an empty or non-finite interval.
struct Ticks {
  double step = 0.0;
  std::vector<double> values;
};
Ticks round_ticks(double lo, double hi, int max_ticks, double min_step = 0.0);

// [lo, hi] widened to whole steps of the round step for that interval
// (a degenerate interval is first opened around its value), with its ticks:
// every multiple of the step from lo to hi.
struct Interval {
  double lo;
  double hi;
  Ticks ticks;
};
Interval round_interval(double lo, double hi, int max_ticks, double min_step = 0.0);

// A tick label: the value with as many decimals as the step needs (none for
// a step of 1 or more), never "-0".
std::string tick_label(double value, double step);

// The power of ten, a multiple of 3, by which an axis's labels are divided
// so that they stay short: 0 while the largest magnitude of lo and hi is
// from 0.01 to below 10^4.
int engineering_exponent(double lo, double hi);

// A tick label of the value divided by 10^exponent, with as many decimals
// as the step so divided needs; never "-0".
std::string scaled_tick_label(double value, double step, int exponent);

// "×10³", the factor an axis's labels are divided by; empty for exponent 0.
std::string exponent_text(int exponent);

// Whether labels centred at `positions` along an axis (x for a horizontal
// axis, y for a vertical one) keep a gap of at least `gap` pixels between
// neighbours, and each is at most `max_width` wide.
bool labels_keep_apart(const std::vector<double>& positions, const std::vector<std::string>& labels,
                       bool horizontal, double font_size, double gap, double max_width);
