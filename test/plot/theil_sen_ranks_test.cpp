// The Theil-Sen slopes of any rank and their count against every pair of
// distinct years, slopes sorted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "plot/theil_sen.h"
#include "plot/theil_sen_selection.h"

namespace {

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
      std::vector<double> slopes;
      for (std::size_t i = 0; i < t.size(); ++i) {
        for (std::size_t j = 0; j < t.size(); ++j) {
          if (t[j] > t[i]) {
            slopes.push_back((static_cast<double>(x[j]) - x[i]) /
                             (static_cast<double>(t[j]) - t[i]));
          }
        }
      }
      std::sort(slopes.begin(), slopes.end());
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
  const TheilSenTuning tunings[] = {{1, 1, 4}, {1, 16, 16}, {1, 300, 64}};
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
      std::vector<double> slopes;
      for (std::size_t i = 0; i < t.size(); ++i) {
        for (std::size_t j = i + 1; j < t.size(); ++j) {
          slopes.push_back((static_cast<double>(x[j]) - x[i]) / (static_cast<double>(t[j]) - t[i]));
        }
      }
      std::sort(slopes.begin(), slopes.end());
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

}  // namespace
