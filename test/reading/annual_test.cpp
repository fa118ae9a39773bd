// SPDX-License-Identifier: MIT
// Daily and monthly records made annual, against a model written here: the
// days of each year enumerated one by one from its first day, the statistic
// taken over the values present, each year kept only when enough of it is.
#include "reading/annual.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "reading/table.h"

namespace {

using tables::AnnualAggregator;
using tables::AnnualSettings;
using tables::Resolution;
using tables::Statistic;

struct Day {
  int year, month, day;
  bool operator<(const Day& o) const {
    return std::tie(year, month, day) < std::tie(o.year, o.month, o.day);
  }
  bool operator==(const Day& o) const = default;
};

// A month's length from a table of its own and the Gregorian leap rule.
int month_length(int year, int month) {
  static const int kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kLength[month - 1];
}

// The next day, counted with the month lengths above.
Day next_day(Day d) {
  const int length = month_length(d.year, d.month);
  if (++d.day > length) {
    d.day = 1;
    if (++d.month > 12) d.month = 1, ++d.year;
  }
  return d;
}

struct ModelYear {
  int label;
  bool kept;
  float value;
};

// Every year from the first record's to the last record's, from its days.
std::vector<ModelYear> model(const std::map<Day, double>& present, const std::vector<Day>& rows,
                             const AnnualSettings& s) {
  std::vector<ModelYear> years;
  const auto label_of = [&](Day d) { return d.month >= s.year_start ? d.year : d.year - 1; };
  for (int label = label_of(rows.front()); label <= label_of(rows.back()); ++label) {
    int total = 0, count = 0;
    double sum = 0, best_max = 0, best_min = 0;
    for (Day d{label, s.year_start, 1}; label_of(d) == label; d = next_day(d)) {
      ++total;
      const auto found = present.find(d);
      if (found == present.end()) continue;
      const double v = found->second;
      best_max = count == 0 ? v : std::max(best_max, v);
      best_min = count == 0 ? v : std::min(best_min, v);
      sum += v;
      ++count;
    }
    double value = 0;
    switch (s.statistic) {
      case Statistic::mean:
        value = sum / count;
        break;
      case Statistic::sum:
        value = sum;
        break;
      case Statistic::max:
        value = best_max;
        break;
      case Statistic::min:
        value = best_min;
        break;
    }
    const bool kept = count > 0 && count >= s.min_coverage * total;
    years.push_back({label, kept, static_cast<float>(value)});
  }
  return years;
}

// Every month of every year the readers take, against the table and rule above.
TEST(Annual, MonthLengthsOfTheCalendar) {
  for (int year = 1; year <= 9999; ++year) {
    EXPECT_EQ(tables::is_leap_year(year), month_length(year, 2) == 29) << year;
    for (int month = 1; month <= 12; ++month) {
      ASSERT_EQ(tables::days_in_month(year, month), month_length(year, month))
          << year << "-" << month;
    }
  }
  EXPECT_EQ(tables::days_in_month(2000, 0), 0);
  EXPECT_EQ(tables::days_in_month(2000, 13), 0);
}

TEST(Annual, DailyRecordsAgainstTheModel) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 400; ++trial) {
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    AnnualSettings settings;
    settings.statistic = static_cast<Statistic>(pick(4));
    settings.year_start = pick(2) == 0 ? 1 : 1 + pick(12);
    settings.min_coverage = pick(2) == 0 ? 1.0 : 0.5 + 0.5 * pick(100) / 100.0;
    Day day{1896 + pick(10), 1 + pick(12), 1};
    const int span = 300 + pick(2000);
    const int gap_rate = pick(3) == 0 ? 0 : 1 + pick(400);  // one day in so many is absent
    std::uniform_real_distribution<double> uniform(0.0, 300.0);
    std::map<Day, double> present;
    std::vector<Day> rows;
    AnnualAggregator aggregator(settings, Resolution::daily);
    for (int i = 0; i < span; ++i, day = next_day(day)) {
      const bool absent = gap_rate > 0 && pick(gap_rate) == 0;
      // An absent day is either no row at all or a row with a missing value.
      if (absent && pick(2) == 0) continue;
      const double value = uniform(random);
      rows.push_back(day);
      aggregator.add(day.year, day.month, day.day, value, !absent, i + 2);
      if (!absent) present[day] = value;
    }
    if (rows.empty()) continue;
    aggregator.finish();
    const std::vector<ModelYear> expected = model(present, rows, settings);
    std::vector<float> years, values;
    std::vector<int> left_out;
    for (const ModelYear& y : expected) {
      if (y.kept) {
        years.push_back(static_cast<float>(y.label));
        values.push_back(y.value);
      } else {
        left_out.push_back(y.label);
      }
    }
    EXPECT_EQ(aggregator.years(), years) << "trial " << trial;
    EXPECT_EQ(aggregator.values(), values) << "trial " << trial;
    std::vector<int> left_out_years;
    for (const tables::LeftOutYear& y : aggregator.left_out()) left_out_years.push_back(y.year);
    EXPECT_EQ(left_out_years, left_out) << "trial " << trial;
  }
}

TEST(Annual, ModelCalendarsCountTheirOwnDays) {
  using tables::Calendar;
  EXPECT_EQ(tables::periods_in_year(2000, 1, Resolution::daily, Calendar::noleap), 365);
  EXPECT_EQ(tables::periods_in_year(2001, 10, Resolution::daily, Calendar::all_leap), 366);
  EXPECT_EQ(tables::periods_in_year(2000, 1, Resolution::daily, Calendar::day360), 360);
  EXPECT_EQ(tables::periods_in_year(2000, 1, Resolution::monthly, Calendar::day360), 12);
  // Twelve months of 30 days make a whole year of the 360-day calendar, and
  // 359 of them do not.
  AnnualAggregator whole({Statistic::sum, 1, 1.0, Calendar::day360}, Resolution::daily);
  for (int year : {1990, 1991}) {
    for (int month = 1; month <= 12; ++month) {
      for (int d = 1; d <= 30; ++d) {
        whole.add(year, month, d, 1.0, !(year == 1991 && month == 6 && d == 30), 1);
      }
    }
  }
  whole.finish();
  EXPECT_EQ(whole.years(), (std::vector<float>{1990}));
  EXPECT_EQ(whole.values(), (std::vector<float>{360}));
  ASSERT_EQ(whole.left_out().size(), 1u);
  EXPECT_EQ(whole.left_out()[0].total, 360);
}

TEST(Annual, LeapYearsWaterYearsAndOneMissingDay) {
  EXPECT_EQ(tables::periods_in_year(2000, 1, Resolution::daily), 366);
  EXPECT_EQ(tables::periods_in_year(1900, 1, Resolution::daily), 365);
  // October 1999 to September 2000 holds February 2000.
  EXPECT_EQ(tables::periods_in_year(1999, 10, Resolution::daily), 366);
  EXPECT_EQ(tables::periods_in_year(2000, 10, Resolution::daily), 365);
  EXPECT_EQ(tables::periods_in_year(2000, 3, Resolution::monthly), 12);
  EXPECT_EQ(tables::year_label(1961, 10), "1961/62");
  EXPECT_EQ(tables::year_label(1999, 10), "1999/00");
  EXPECT_EQ(tables::year_label(1961, 1), "1961");

  // A leap year with one day missing is left out, and named with its count.
  AnnualAggregator aggregator({Statistic::sum, 1, 1.0}, Resolution::daily);
  Day day{2000, 1, 1};
  for (int i = 0; i < 366 + 365; ++i, day = next_day(day)) {
    if (day == Day{2000, 2, 29}) continue;
    aggregator.add(day.year, day.month, day.day, 1.0, true, i + 2);
  }
  aggregator.finish();
  EXPECT_EQ(aggregator.years(), (std::vector<float>{2001}));
  EXPECT_EQ(aggregator.values(), (std::vector<float>{365}));
  const Phrase warning = tables::left_out_warning(aggregator.left_out(), 1, Resolution::daily);
  EXPECT_EQ(warning.en,
            "years left out as incomplete (see --min-coverage): 2000 (365 of 366 days) (1 in all)");
  EXPECT_EQ(warning.pt,
            "anos postos de parte por incompletos (ver --min-coverage): 2000 (365 de 366 dias) (1 "
            "ao todo)");
}

TEST(Annual, MonthlyRecordsByWaterYearThroughTheTable) {
  // October 1961 to September 1963, monthly, one month missing in the
  // second year: only 1961/62 is kept; its maximum is September 1962's.
  std::string text = "mes;vazao\n";
  for (int i = 0; i < 24; ++i) {
    const int month = (9 + i) % 12 + 1;
    const int year = 1961 + (9 + i) / 12;
    char row[64];
    std::snprintf(row, sizeof row, "%04d-%02d;%s\n", year, month,
                  i == 15 ? "NA" : std::to_string(i + 1).c_str());
    text += row;
  }
  tables::TableOptions options;
  options.year_column = "mes";
  options.annual = Statistic::max;
  options.year_start = 10;
  tables::TextLines sample(text);
  const auto layout = tables::detect_layout(tables::sample_lines(sample), options);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->resolution, Resolution::monthly);
  tables::TextLines lines(text);
  const tables::TableContents contents = tables::read_table(lines, *layout, options);
  ASSERT_EQ(contents.series.size(), 1u);
  EXPECT_EQ(contents.series[0].years, (std::vector<float>{1961}));
  EXPECT_EQ(contents.series[0].values, (std::vector<float>{12}));
  ASSERT_EQ(contents.series[0].warnings.size(), 1u);
  EXPECT_EQ(contents.series[0].warnings[0].en,
            "years left out as incomplete (see --min-coverage): 1962/63 (11 of 12 months) (1 in "
            "all)");
  EXPECT_EQ(tables::describe_layout(*layout, options).en,
            "semicolon-delimited table, year column: mes, 1 value column (vazao), annual maximum "
            "of months (water year from month 10)");
  EXPECT_EQ(tables::describe_layout(*layout, options).pt,
            "tabela ;, coluna do ano: mes, 1 coluna de valores (vazao), maximo "
            "anual de meses (ano hidrologico desde o mes 10)");
}

}  // namespace
