// SPDX-License-Identifier: MIT
// A series file read the simple way, for tests that draw or check what the
// program read: the title line, then year and value pairs.
#pragma once

#include <string>
#include <vector>

struct SeriesColumns {
  std::string title;
  std::vector<float> years;
  std::vector<float> values;
};

// The title line and every "year value" pair after it, up to the first
// item that is not a number.
SeriesColumns read_series_columns(const std::string& path);
