// SPDX-License-Identifier: MIT
// Theil-Sen slope: the selection against the definitional form (every pair
// of distinct years, slopes sorted), on random series with ties and missing
// years, every path of the selection (sizes small enough to take several
// rounds on short series), and the degenerate cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "methods/theil_sen.h"
#include "methods/theil_sen_selection.h"

namespace {

// All slopes (x_j - x_i) / (t_j - t_i) over pairs of finite points with
// t_i != t_j, sorted; the median of them.
double definitional_slope(const std::vector<float>& t, const std::vector<float>& x) {
  std::vector<double> slopes;
  for (std::size_t i = 0; i < t.size(); ++i) {
    for (std::size_t j = i + 1; j < t.size(); ++j) {
      if (!std::isfinite(t[i]) || !std::isfinite(x[i]) || !std::isfinite(t[j]) ||
          !std::isfinite(x[j]) || t[i] == t[j]) {
        continue;
      }
      slopes.push_back((static_cast<double>(x[j]) - static_cast<double>(x[i])) /
                       (static_cast<double>(t[j]) - static_cast<double>(t[i])));
    }
  }
  if (slopes.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(slopes.begin(), slopes.end());
  const std::size_t m = slopes.size();
  if (m % 2 == 1) return slopes[m / 2];
  return (slopes[m / 2 - 1] + slopes[m / 2]) / 2.0;
}

struct Series {
  std::vector<float> t;
  std::vector<float> x;
};

// n records from 1950 on with a share of years skipped, some years repeated,
// values on a coarse grid (many equal values and equal slopes) or fine.
Series random_series(std::mt19937& random, int n, double skip, double repeat, float grid) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 120.0);
  Series s;
  double year = 1950.0;
  const double trend = u(random) * 6.0 - 3.0;
  for (int i = 0; i < n; ++i) {
    if (u(random) >= repeat) year += 1.0;
    while (u(random) < skip) year += 1.0;
    const double value = 800.0 + trend * (year - 1950.0) + noise(random);
    s.t.push_back(static_cast<float>(year));
    s.x.push_back(grid > 0.0f ? grid * std::round(static_cast<float>(value) / grid)
                              : static_cast<float>(value));
  }
  // The records come in any order: the routine must not depend on it.
  std::vector<std::size_t> order(s.t.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  Series shuffled;
  for (const std::size_t i : order) {
    shuffled.t.push_back(s.t[i]);
    shuffled.x.push_back(s.x[i]);
  }
  return shuffled;
}

TEST(TheilSen, MatchesDefinitionalFormOnRandomSeries) {
  struct Shape {
    const char* name;
    double skip;
    double repeat;
    float grid;
  };
  const Shape shapes[] = {
      {"consecutive years, fine values", 0.0, 0.0, 0.0f},
      {"missing years", 0.3, 0.0, 0.0f},
      {"repeated years", 0.0, 0.3, 0.0f},
      {"ties everywhere", 0.2, 0.2, 50.0f},
      {"few distinct values", 0.1, 0.1, 400.0f},
  };
  std::mt19937 random(20261222);
  for (const Shape& shape : shapes) {
    for (const int n : {2, 3, 4, 5, 7, 10, 31, 64, 200, 701, 1500}) {
      for (int trial = 0; trial < 3; ++trial) {
        Series s = random_series(random, n, shape.skip, shape.repeat, shape.grid);
        const double expected = definitional_slope(s.t, s.x);
        const double got = theil_sen_slope(s.t, s.x);
        if (std::isnan(expected)) {
          EXPECT_TRUE(std::isnan(got)) << shape.name << " n=" << n;
        } else {
          EXPECT_EQ(got, expected) << shape.name << " n=" << n << " trial " << trial;
        }
      }
    }
  }
}

TEST(TheilSen, DegenerateCases) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<float> t;
    std::vector<float> x;
    double slope;  // NaN: none
  };
  const Case cases[] = {
      {"no points", {}, {}, NAN},
      {"one point", {1990}, {5}, NAN},
      {"one year twice", {1990, 1990}, {5, 9}, NAN},
      {"two years", {1990, 1994}, {5, 9}, 1.0},
      {"a repeated year does not pair with itself", {1990, 1990, 1992}, {0, 4, 4}, 1.0},
      {"non-finite points are left out", {1990, nan, 1991, 1992}, {1, 7, inf, 3}, 1.0},
      {"constant series", {1, 2, 3, 4, 5}, {7, 7, 7, 7, 7}, 0.0},
      {"even count: mean of the middle two", {0, 1, 2}, {0, 1, 3}, 1.5},
      {"slope 1/3 in every pair", {0, 3, 6, 9, 12}, {0, 1, 2, 3, 4}, 1.0 / 3.0},
      {"outlier does not move it", {1, 2, 3, 4, 5, 6, 7}, {2, 4, 6, 800, 10, 12, 14}, 2.0},
  };
  for (const Case& c : cases) {
    const double got = theil_sen_slope(c.t, c.x);
    if (std::isnan(c.slope)) {
      EXPECT_TRUE(std::isnan(got)) << c.name;
    } else {
      EXPECT_EQ(got, c.slope) << c.name;
      EXPECT_EQ(got, definitional_slope(c.t, c.x)) << c.name;
    }
  }
}

TEST(TheilSen, LinePassesThroughTheMedians) {
  const std::vector<float> t = {2001, 2000, 2003, 2002, 2005};
  const std::vector<float> x = {12, 10, 30, 14, 18};
  const TheilSenLine line = theil_sen_line(t, x, theil_sen_slope(t, x));
  EXPECT_EQ(line.slope, theil_sen_slope(t, x));
  EXPECT_EQ(line.year, 2002.0);
  EXPECT_EQ(line.value, 14.0);
  EXPECT_EQ(line.at(2003.0), 14.0 + line.slope);
  const std::vector<float> one = {1};
  EXPECT_TRUE(std::isnan(theil_sen_line(one, one, theil_sen_slope(one, one)).value));
}

// A long series with massive ties (a perfectly linear one and a two-valued
// one) goes through the selection, not the listing, and stays exact.
TEST(TheilSen, LongSeriesWithMassiveTies) {
  const int n = 3000;
  std::vector<float> t(n);
  std::vector<float> linear(n);
  std::vector<float> steps(n);
  for (int i = 0; i < n; ++i) {
    t[static_cast<std::size_t>(i)] = static_cast<float>(1000 + 3 * i);
    linear[static_cast<std::size_t>(i)] = static_cast<float>(i);
    steps[static_cast<std::size_t>(i)] = (i * 7919) % 5 < 2 ? 1.0f : 2.0f;
  }
  EXPECT_EQ(theil_sen_slope(t, linear), 1.0 / 3.0);
  EXPECT_EQ(theil_sen_slope(t, linear), definitional_slope(t, linear));
  EXPECT_EQ(theil_sen_slope(t, steps), definitional_slope(t, steps));
}

// A step: half of the pairs lie on one side (slope 0), so the two middle
// slopes are the last 0 and the smallest positive slope, 1/2400: the
// selection must find the two apart. With n = 2401 = 49^2 and the step after
// 1176 points, the C(1176, 2) + C(1225, 2) flat pairs are exactly half.
TEST(TheilSen, MiddleSlopesOnEitherSideOfATieGroup) {
  const int n = 2401;
  std::vector<float> t(n);
  std::vector<float> x(n);
  for (int i = 0; i < n; ++i) {
    t[static_cast<std::size_t>(i)] = static_cast<float>(i);
    x[static_cast<std::size_t>(i)] = i < 1176 ? 0.0f : 1.0f;
  }
  EXPECT_EQ(theil_sen_slope(t, x), (0.0 + 1.0 / 2400.0) / 2.0);
  EXPECT_EQ(theil_sen_slope(t, x), definitional_slope(t, x));
}

// Sizes small enough that series of a few hundred points take every path:
// several rounds, samples drawn by the counts and by a pass of their own,
// listing, candidates that miss the wanted ranks.
TEST(TheilSen, EveryPathOfTheSelectionMatchesTheDefinitionalForm) {
  struct Sizes {
    std::int64_t listing_limit;
    std::int64_t sample_size;
  };
  const Sizes sizes[] = {{1, 4}, {8, 16}, {64, 32}, {500, 200}, {5000, 64}};
  struct Shape {
    double skip;
    double repeat;
    float grid;
  };
  const Shape shapes[] = {
      {0.0, 0.0, 0.0f}, {0.3, 0.2, 0.0f}, {0.2, 0.2, 50.0f}, {0.1, 0.3, 400.0f}};
  std::mt19937 random(7);
  for (const Sizes& size : sizes) {
    for (const std::int64_t threads : {1, 3}) {
      // On three threads, passes cut into parts of four points and more.
      const TheilSenTuning tuning{1, size.listing_limit, size.sample_size, threads, 4};
      for (const Shape& shape : shapes) {
        for (const int n : {3, 9, 40, 150, 600}) {
          for (int trial = 0; trial < 2; ++trial) {
            const Series s = random_series(random, n, shape.skip, shape.repeat, shape.grid);
            const double expected = definitional_slope(s.t, s.x);
            const double got = theil_sen_slope_tuned(s.t, s.x, tuning);
            if (std::isnan(expected)) {
              EXPECT_TRUE(std::isnan(got)) << n;
            } else {
              EXPECT_EQ(got, expected)
                  << "listing " << size.listing_limit << " sample " << size.sample_size << " grid "
                  << shape.grid << " n=" << n << " threads " << threads;
            }
          }
        }
      }
    }
  }
}

// Series whose middle slopes sit on or beside a large group of equal slopes,
// through the selection with small sizes: the two middle ranks fall on
// either side of a candidate, or on it.
TEST(TheilSen, TieGroupsAtTheMiddleThroughEveryPath) {
  const TheilSenTuning tunings[] = {{1, 1, 4}, {1, 16, 16},       {1, 200, 64},
                                    {},        {1, 16, 16, 4, 8}, {1, 200, 64, 3, 32}};
  for (const int n : {49, 50, 400, 2401}) {
    std::vector<float> t(static_cast<std::size_t>(n));
    std::vector<float> step(t.size());
    std::vector<float> two_valued(t.size());
    std::vector<float> linear(t.size());
    for (int i = 0; i < n; ++i) {
      const auto k = static_cast<std::size_t>(i);
      t[k] = static_cast<float>(1000 + 3 * i);
      step[k] = 2 * i < n - 2 ? 0.0f : 1.0f;
      two_valued[k] = (i * 7919) % 5 < 2 ? 1.0f : 2.0f;
      linear[k] = static_cast<float>(i);
    }
    for (const TheilSenTuning& tuning : tunings) {
      for (const std::vector<float>* x : {&step, &two_valued, &linear}) {
        EXPECT_EQ(theil_sen_slope_tuned(t, *x, tuning), definitional_slope(t, *x))
            << "n=" << n << " listing " << tuning.listing_limit;
      }
    }
  }
}

// Long enough for the default sizes to take several rounds (about 8x10^6
// pairs), with many equal values.
TEST(TheilSen, LongSeriesWithTiesMatchesTheDefinitionalForm) {
  std::mt19937 random(11);
  for (const float grid : {0.0f, 10.0f}) {
    const Series s = random_series(random, 4000, 0.05, 0.05, grid);
    EXPECT_EQ(theil_sen_slope(s.t, s.x), definitional_slope(s.t, s.x)) << grid;
    EXPECT_EQ(theil_sen_slope_tuned(s.t, s.x, {0, 0, 0, 5, 128}), definitional_slope(s.t, s.x))
        << grid;
  }
}

}  // namespace
