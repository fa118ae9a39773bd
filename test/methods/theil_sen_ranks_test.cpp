// SPDX-License-Identifier: MIT
// The Theil-Sen slopes of any rank and their count against every pair of
// distinct years, slopes sorted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "methods/theil_sen.h"
#include "methods/theil_sen_selection.h"

namespace {

// The slope of every pair of distinct years, in double, sorted.
std::vector<double> sorted_pair_slopes(const std::vector<float>& t, const std::vector<float>& x) {
  std::vector<double> slopes;
  for (std::size_t i = 0; i < t.size(); ++i) {
    for (std::size_t j = 0; j < t.size(); ++j) {
      if (t[j] > t[i]) {
        slopes.push_back((static_cast<double>(x[j]) - x[i]) / (static_cast<double>(t[j]) - t[i]));
      }
    }
  }
  std::sort(slopes.begin(), slopes.end());
  return slopes;
}

TEST(TheilSenRanks, AgainstSortedSlopes) {
  std::mt19937 random(25);
  std::normal_distribution<double> noise(0.0, 50.0);
  for (int n : {2, 3, 17, 90, 400}) {
    for (const float grid : {0.0f, 10.0f}) {
      std::vector<float> t, x;
      float year = 1900.0f;
      for (int i = 0; i < n; ++i) {
        year += (i % 7 == 3) ? 0.0f : (i % 5 == 0 ? 2.0f : 1.0f);  // repeated and missing years
        const auto v = static_cast<float>(500.0 + 0.8 * i + noise(random));
        t.push_back(year);
        x.push_back(grid > 0.0f ? grid * std::round(v / grid) : v);
      }
      const std::vector<double> slopes = sorted_pair_slopes(t, x);
      const auto total = static_cast<std::int64_t>(slopes.size());
      ASSERT_EQ(theil_sen_pair_count(t, x), total) << n;
      if (total == 0) continue;
      const std::vector<std::int64_t> ranks = {1, (total + 2) / 3, (total + 1) / 2, total};
      const std::vector<double> got = theil_sen_ranked_slopes(t, x, ranks);
      ASSERT_EQ(got.size(), ranks.size());
      for (std::size_t k = 0; k < ranks.size(); ++k) {
        EXPECT_EQ(got[k], slopes[static_cast<std::size_t>(ranks[k] - 1)]) << n << " " << ranks[k];
      }
    }
  }
}

// Several ranks at once through every path of the selection: each search
// after the first starts from where the one before ended.
TEST(TheilSenRanks, EveryPathAgainstSortedSlopes) {
  const TheilSenTuning tunings[] = {{1, 1, 4}, {1, 16, 16}, {1, 300, 64}, {1, 300, 64, 3, 8}};
  std::mt19937 random(26);
  std::normal_distribution<double> noise(0.0, 50.0);
  for (const int n : {5, 60, 300}) {
    for (const float grid : {0.0f, 25.0f}) {
      std::vector<float> t, x;
      for (int i = 0; i < n; ++i) {
        t.push_back(static_cast<float>(1900 + i + i / 9));
        const auto v = static_cast<float>(500.0 - 0.3 * i + noise(random));
        x.push_back(grid > 0.0f ? grid * std::round(v / grid) : v);
      }
      const std::vector<double> slopes = sorted_pair_slopes(t, x);
      const auto total = static_cast<std::int64_t>(slopes.size());
      // Out of order, repeated, neighbours, the ends.
      const std::vector<std::int64_t> ranks = {
          total / 2 + 1, 1, total / 40 + 1, total / 2, total, total / 2, (total * 39) / 40};
      for (const TheilSenTuning& tuning : tunings) {
        const std::vector<double> got = theil_sen_ranked_slopes_tuned(t, x, ranks, tuning);
        for (std::size_t k = 0; k < ranks.size(); ++k) {
          EXPECT_EQ(got[k], slopes[static_cast<std::size_t>(ranks[k] - 1)])
              << n << " grid " << grid << " rank " << ranks[k] << " listing "
              << tuning.listing_limit;
        }
      }
    }
  }
}

// The median and further ranks in one selection, against every pair sorted,
// through every path of the selection, on series with ties and repeated years.
TEST(TheilSenSlopes, MedianAndRanksAgainstSortedSlopes) {
  const TheilSenTuning tunings[] = {{},           {1, 1, 4},         {1, 16, 16},
                                    {1, 300, 64}, {1, 16, 16, 4, 4}, {1, 300, 64, 3, 16}};
  std::mt19937 random(27);
  std::normal_distribution<double> noise(0.0, 40.0);
  for (const int n : {1, 2, 3, 8, 61, 250}) {
    for (const float grid : {0.0f, 5.0f, 100.0f}) {
      std::vector<float> t, x;
      for (int i = 0; i < n; ++i) {
        t.push_back(static_cast<float>(1950 + i - (i % 11 == 4 ? 1 : 0)));
        const auto v = static_cast<float>(100.0 + 0.5 * i + noise(random));
        x.push_back(grid > 0.0f ? grid * std::round(v / grid) : v);
      }
      const std::vector<double> slopes = sorted_pair_slopes(t, x);
      const auto total = static_cast<std::int64_t>(slopes.size());
      for (const TheilSenTuning& tuning : tunings) {
        std::int64_t asked_of = -1;
        // Out of order, repeated, on and beside the median's ranks.
        const TheilSenSlopes got = theil_sen_slopes_tuned(
            t, x,
            [&](std::int64_t pairs) {
              asked_of = pairs;
              return std::vector<std::int64_t>{pairs,         (pairs + 1) / 2,     1,
                                               pairs / 2 + 1, (pairs * 3) / 4 + 1, (pairs + 1) / 2};
            },
            tuning);
        if (total == 0) {
          EXPECT_TRUE(std::isnan(got.median)) << n;
          EXPECT_TRUE(got.ranked.empty()) << n;
          EXPECT_EQ(asked_of, -1) << n;
          continue;
        }
        ASSERT_EQ(asked_of, total) << n;
        const auto at = [&](std::int64_t rank) {
          return slopes[static_cast<std::size_t>(rank - 1)];
        };
        const double median =
            total % 2 == 1 ? at((total + 1) / 2) : (at(total / 2) + at(total / 2 + 1)) / 2.0;
        EXPECT_EQ(got.median, median) << n << " grid " << grid;
        const std::int64_t ranks[] = {total,         (total + 1) / 2,     1,
                                      total / 2 + 1, (total * 3) / 4 + 1, (total + 1) / 2};
        ASSERT_EQ(got.ranked.size(), std::size(ranks));
        for (std::size_t k = 0; k < std::size(ranks); ++k) {
          EXPECT_EQ(got.ranked[k], at(ranks[k])) << n << " grid " << grid << " rank " << ranks[k]
                                                 << " listing " << tuning.listing_limit;
        }
      }
    }
  }
}

// The median and an interval's ends close about it among every pair's slope
// (the case of most series), found among the slopes between bounds that a
// sample sets: against every pair sorted, with values on coarse and fine
// grids (many slopes equal to a bound), with repeated years, and with most
// points in one year (too few pairs to sample: all the slopes are listed).
TEST(TheilSenSlopes, MedianAndCloseRanksAmongAllPairs) {
  std::mt19937 random(28);
  std::normal_distribution<double> noise(0.0, 40.0);
  for (const int n : {46, 80, 151, 362}) {
    for (const float grid : {0.0f, 0.1f, 1.0f, 100.0f}) {
      for (const int years : {0, 1, 2}) {
        std::vector<float> t, x;
        for (int i = 0; i < n; ++i) {
          // 0: one value a year; 1: some years repeated; 2: all but ten in one year.
          const int year = years == 0 ? i : (years == 1 ? i - i / 4 : std::max(0, i - (n - 11)));
          t.push_back(static_cast<float>(1900 + year));
          const auto v = static_cast<float>(100.0 + 0.3 * i + noise(random));
          x.push_back(grid > 0.0f ? grid * std::round(v / grid) : v);
        }
        const std::vector<double> slopes = sorted_pair_slopes(t, x);
        const auto total = static_cast<std::int64_t>(slopes.size());
        if (total == 0) continue;
        const auto at = [&](std::int64_t rank) {
          return slopes[static_cast<std::size_t>(rank - 1)];
        };
        // About the 95 % interval's ranks, and two neighbours of the median.
        const auto width = static_cast<std::int64_t>(std::sqrt(static_cast<double>(total)) * 4);
        const std::int64_t lower = std::max<std::int64_t>(1, (total - width) / 2);
        const std::int64_t upper = std::min(total, (total + width) / 2 + 1);
        const TheilSenSlopes got = theil_sen_slopes(t, x, [&](std::int64_t) {
          return std::vector<std::int64_t>{lower, upper, total / 2, total / 2 + 2};
        });
        const double median =
            total % 2 == 1 ? at((total + 1) / 2) : (at(total / 2) + at(total / 2 + 1)) / 2.0;
        const std::string where = "n=" + std::to_string(n) + " grid " + std::to_string(grid) +
                                  " years " + std::to_string(years);
        EXPECT_EQ(got.median, median) << where;
        ASSERT_EQ(got.ranked.size(), 4u) << where;
        EXPECT_EQ(got.ranked[0], at(lower)) << where;
        EXPECT_EQ(got.ranked[1], at(upper)) << where;
        EXPECT_EQ(got.ranked[2], at(total / 2)) << where;
        EXPECT_EQ(got.ranked[3], at(std::min(total, total / 2 + 2))) << where;
      }
    }
  }
}

// Values of -0 and +0 give zero slopes of either sign: a zero slope is +0
// whatever pair the selection found it at.
TEST(TheilSenSlopes, ZeroSlopeIsPositiveZero) {
  const TheilSenTuning tunings[] = {{},           {1, 1, 4},         {1, 16, 16},
                                    {1, 300, 64}, {1, 16, 16, 4, 4}, {1, 300, 64, 3, 16}};
  for (const int n : {40, 400, 3000}) {
    std::vector<float> t, x;
    for (int i = 0; i < n; ++i) {
      t.push_back(static_cast<float>(1900 + i));
      x.push_back(i % 7 == 3 ? 400.0f : (i % 3 == 1 ? -0.0f : 0.0f));
    }
    for (const TheilSenTuning& tuning : tunings) {
      const TheilSenSlopes got = theil_sen_slopes_tuned(
          t, x,
          [](std::int64_t pairs) {
            return std::vector<std::int64_t>{1, pairs / 3, pairs / 2};
          },
          tuning);
      EXPECT_EQ(got.median, 0.0) << n;
      EXPECT_FALSE(std::signbit(got.median)) << n;
      ASSERT_EQ(got.ranked.size(), 3u);
      for (const double slope : got.ranked) {
        EXPECT_FALSE(slope == 0.0 && std::signbit(slope)) << n;
      }
      EXPECT_FALSE(std::signbit(theil_sen_slope_tuned(t, x, tuning))) << n;
    }
  }
}

// Listings and samples far larger than the room the parts of a pass reserve
// at a time, shared by many parts: the same slopes as on one thread.
TEST(TheilSenSlopes, ManyPartsShareLargeListingsAsOneThread) {
  std::mt19937 random(29);
  std::normal_distribution<double> noise(0.0, 20.0);
  std::vector<float> t, x;
  for (int i = 0; i < 20000; ++i) {
    t.push_back(static_cast<float>(1000 + i + i / 50));
    x.push_back(static_cast<float>(std::round(100.0 + 1e-3 * i + noise(random))));
  }
  const auto ranks_of = [](std::int64_t pairs) {
    return std::vector<std::int64_t>{pairs / 2 - 300000, pairs / 3, pairs / 2 + 300001};
  };
  for (const std::int64_t listing : {20000, 200000}) {
    const TheilSenSlopes one = theil_sen_slopes_tuned(t, x, ranks_of, {1, listing, 3000, 1, 0});
    for (const std::int64_t threads : {3, 8}) {
      const TheilSenSlopes parts =
          theil_sen_slopes_tuned(t, x, ranks_of, {1, listing, 3000, threads, 64});
      EXPECT_EQ(parts.median, one.median) << listing << " " << threads;
      EXPECT_EQ(parts.ranked, one.ranked) << listing << " " << threads;
    }
  }
}

// A long series with ties: the one selection gives what the median's and
// the ranks' own selections give.
TEST(TheilSenSlopes, LongSeriesAsSeparateSelections) {
  std::mt19937 random(28);
  std::normal_distribution<double> noise(0.0, 30.0);
  std::vector<float> t, x;
  for (int i = 0; i < 200000; ++i) {
    t.push_back(static_cast<float>(1000 + i));
    x.push_back(static_cast<float>(std::round(10.0 * (50.0 + 1e-4 * i + noise(random))) / 10.0));
  }
  const std::int64_t total = theil_sen_pair_count(t, x);
  const std::vector<std::int64_t> ranks = {total / 2 - 4000000, total / 2 + 4000001};
  const TheilSenSlopes got = theil_sen_slopes(t, x, [](std::int64_t pairs) {
    return std::vector<std::int64_t>{pairs / 2 - 4000000, pairs / 2 + 4000001};
  });
  EXPECT_EQ(got.median, theil_sen_slope(t, x));
  EXPECT_EQ(got.ranked, theil_sen_ranked_slopes(t, x, ranks));
  // The same whatever the threads of the passes.
  for (const std::int64_t threads : {1, 2, 7}) {
    const TheilSenSlopes on = theil_sen_slopes_tuned(
        t, x,
        [](std::int64_t pairs) {
          return std::vector<std::int64_t>{pairs / 2 - 4000000, pairs / 2 + 4000001};
        },
        {0, 0, 0, threads, 0});
    EXPECT_EQ(on.median, got.median) << threads;
    EXPECT_EQ(on.ranked, got.ranked) << threads;
  }
}

}  // namespace
