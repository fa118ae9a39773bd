// SPDX-License-Identifier: MIT
// Series files read back for the picture tests.
#include "support/series_file.h"

#include <fstream>

SeriesColumns read_series_columns(const std::string& path) {
  std::ifstream in(path);
  SeriesColumns s;
  std::getline(in, s.title);
  float t = 0;
  float x = 0;
  while (in >> t >> x) {
    s.years.push_back(t);
    s.values.push_back(x);
  }
  return s;
}
