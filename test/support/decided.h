// SPDX-License-Identifier: MIT
// Page entries and pictures as the command line hands them to their writers:
// each test's own verdict decided at the level from the outcomes and exact p,
// as the worker decides it for every series.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "index/index_page.h"
#include "methods/test_verdict.h"
#include "plot/series_picture.h"

inline IndexEntry decided(IndexEntry entry, double alpha = 0.05) {
  entry.test_verdicts =
      methods::test_verdicts(entry.outcomes, entry.exact.by_test(), entry.n, entry.n1, alpha);
  return entry;
}

inline std::vector<IndexEntry> decided(std::vector<IndexEntry> entries, double alpha = 0.05) {
  for (IndexEntry& entry : entries) entry = decided(std::move(entry), alpha);
  return entries;
}

// At the picture's own level.
inline SeriesPicture decided(SeriesPicture picture) {
  const auto n = static_cast<std::int32_t>(std::min(picture.years.size(), picture.values.size()));
  picture.test_verdicts = methods::test_verdicts(picture.outcomes, picture.exact.by_test(), n,
                                                 picture.n1, picture.alpha);
  return picture;
}
