// SPDX-License-Identifier: MIT
// Daily or monthly records made annual: one value per calendar or water year
// (the mean, maximum, minimum or total of its records), a year kept only
// when enough of its days or months are present.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reading/fields.h"
#include "wording/wording.h"

namespace tables {

enum class Statistic { mean, max, min, sum };
enum class Resolution { daily, monthly };
// The calendar of daily records: the Gregorian one of tables, or one of the
// climate models' (CF conventions: noleap, all_leap, 360_day).
enum class Calendar { gregorian, noleap, all_leap, day360 };

struct AnnualSettings {
  Statistic statistic = Statistic::mean;
  int year_start = 1;         // the month a year starts in, 1..12
  double min_coverage = 1.0;  // the share of a year's days (months) that must be present
  Calendar calendar = Calendar::gregorian;
};

// The year a date belongs to: labelled by the calendar year it starts in.
int year_of(int year, int month, int year_start);

// Days (or months) in the year labelled `label` that starts in `year_start`.
int periods_in_year(int label, int year_start, Resolution resolution,
                    Calendar calendar = Calendar::gregorian);

// "1961", or "1961/62" for a year that starts after January.
std::string year_label(int label, int year_start);

// A year left out, and how much of it was present.
struct LeftOutYear {
  int year = 0;
  int present = 0;
  int total = 0;
};

// Accumulates one series' records, given in increasing date order, year by
// year: the statistic is taken in double over a year's records in that
// order (the mean as their sum divided by their count), then rounded once
// to single precision.
class AnnualAggregator {
 public:
  AnnualAggregator(AnnualSettings settings, Resolution resolution)
      : settings_(settings), resolution_(resolution) {}

  // A record of the date; `present` false for a missing value (the day
  // counts as absent). `line` is the record's line in the file.
  void add(int year, int month, int day, double value, bool present, std::int64_t line);
  // Closes the last year; call once, after the last record.
  void finish();

  const std::vector<float>& years() const { return years_; }
  const std::vector<float>& values() const { return values_; }
  const std::vector<std::int64_t>& lines() const { return lines_; }
  const std::vector<LeftOutYear>& left_out() const { return left_out_; }
  Resolution resolution() const { return resolution_; }
  // The first year whose value is beyond single precision (left out of the
  // series); 0 when none.
  int too_large_year() const { return too_large_year_; }

 private:
  void close_year();

  AnnualSettings settings_;
  Resolution resolution_;
  bool open_ = false;  // a year holds records
  bool closed_any_ = false;
  int last_closed_ = 0;
  int too_large_year_ = 0;
  int label_ = 0;
  int present_ = 0;
  double sum_ = 0.0, max_ = 0.0, min_ = 0.0;
  std::int64_t first_line_ = 0;
  std::vector<float> years_;
  std::vector<float> values_;
  std::vector<std::int64_t> lines_;
  std::vector<LeftOutYear> left_out_;
};

// The warning that names the years left out (at most the first ten), or
// empty when none was.
Phrase left_out_warning(const std::vector<LeftOutYear>& left_out, int year_start,
                        Resolution resolution);

}  // namespace tables
