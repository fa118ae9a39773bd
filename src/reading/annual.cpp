// SPDX-License-Identifier: MIT
// Daily or monthly records made annual.
#include "reading/annual.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tables {
namespace {

constexpr std::size_t kListedYears = 10;

}  // namespace

int year_of(int year, int month, int year_start) {
  return month >= year_start ? year : year - 1;
}

int periods_in_year(int label, int year_start, Resolution resolution, Calendar calendar) {
  if (resolution == Resolution::monthly) return 12;
  switch (calendar) {
    case Calendar::noleap:
      return 365;
    case Calendar::all_leap:
      return 366;
    case Calendar::day360:
      return 360;
    case Calendar::gregorian:
      break;
  }
  // The February of the year is that of the label when the year starts in
  // January or February, else the next calendar year's.
  const int february_year = year_start <= 2 ? label : label + 1;
  return is_leap_year(february_year) ? 366 : 365;
}

std::string year_label(int label, int year_start) {
  if (year_start == 1) return std::to_string(label);
  char text[32];
  std::snprintf(text, sizeof text, "%d/%02d", label, (label + 1) % 100);
  return text;
}

void AnnualAggregator::add(int year, int month, int day, double value, bool present,
                           std::int64_t line) {
  (void)day;
  const int label = year_of(year, month, settings_.year_start);
  if (open_ && label != label_) close_year();
  if (!open_) {
    open_ = true;
    label_ = label;
    present_ = 0;
    first_line_ = line;
  }
  if (!present) return;
  if (present_ == 0) {
    sum_ = max_ = min_ = value;
  } else {
    sum_ += value;
    max_ = std::max(max_, value);
    min_ = std::min(min_, value);
  }
  ++present_;
}

void AnnualAggregator::finish() {
  if (open_) close_year();
}

void AnnualAggregator::close_year() {
  open_ = false;
  // Years with no record at all since the year closed before are left out
  // too.
  if (closed_any_) {
    for (int year = last_closed_ + 1; year < label_; ++year) {
      left_out_.push_back(
          {year, 0, periods_in_year(year, settings_.year_start, resolution_, settings_.calendar)});
    }
  }
  closed_any_ = true;
  last_closed_ = label_;
  const int total = periods_in_year(label_, settings_.year_start, resolution_, settings_.calendar);
  // Coverage compared exactly: present / total >= F as present >= F * total.
  if (present_ == 0 || static_cast<double>(present_) < settings_.min_coverage * total) {
    left_out_.push_back({label_, present_, total});
    return;
  }
  double value = 0.0;
  switch (settings_.statistic) {
    case Statistic::mean:
      value = sum_ / present_;
      break;
    case Statistic::sum:
      value = sum_;
      break;
    case Statistic::max:
      value = max_;
      break;
    case Statistic::min:
      value = min_;
      break;
  }
  // A total beyond the range of single precision cannot be tested.
  if (!(std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max()))) {
    if (too_large_year_ == 0) too_large_year_ = label_;
    return;
  }
  years_.push_back(static_cast<float>(label_));
  values_.push_back(static_cast<float>(value));
  lines_.push_back(first_line_);
}

Phrase left_out_warning(const std::vector<LeftOutYear>& left_out, int year_start,
                        Resolution resolution) {
  if (left_out.empty()) return {};
  const bool daily = resolution == Resolution::daily;
  Phrase text("years left out as incomplete (see --min-coverage): ",
              "anos postos de parte por incompletos (ver --min-coverage): ");
  for (std::size_t i = 0; i < left_out.size() && i < kListedYears; ++i) {
    if (i > 0) text += ", ";
    const std::string present = " (" + std::to_string(left_out[i].present);
    const std::string total = std::to_string(left_out[i].total);
    std::string english = present, portuguese = present;
    english += " of ";
    english += total;
    english += daily ? " days)" : " months)";
    portuguese += " de ";
    portuguese += total;
    portuguese += daily ? " dias)" : " meses)";
    text += year_label(left_out[i].year, year_start) + Phrase(english, portuguese);
  }
  if (left_out.size() > kListedYears) text += ", ...";
  const std::string count = std::to_string(left_out.size());
  text += Phrase(" (" + count + " in all)", " (" + count + " ao todo)");
  return text;
}

}  // namespace tables
