// SPDX-License-Identifier: MIT
// The randomness-test routines in their definitional forms: ordering by
// exchange passes, S by visiting every pair, tie groups and mid-ranks by
// counting. Quadratic, and meant only to check the fast routines on samples
// of a few thousand values at most.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace oracle {

// Exchange passes: pass p visits j = 1..n-p and exchanges neighbours when
// the left one is strictly greater; stops after a pass without an exchange.
inline void OrdXI(const std::vector<float>& value, std::vector<float>& sorted,
                  std::vector<std::int32_t>& origin) {
  const std::size_t n = value.size();
  sorted = value;
  origin.resize(n);
  for (std::size_t k = 0; k < n; ++k) origin[k] = static_cast<std::int32_t>(k + 1);
  for (std::size_t pass = 1; pass < n; ++pass) {
    bool exchanged = false;
    for (std::size_t j = 0; j + pass < n; ++j) {
      if (sorted[j] > sorted[j + 1]) {
        std::swap(sorted[j], sorted[j + 1]);
        std::swap(origin[j], origin[j + 1]);
        exchanged = true;
      }
    }
    if (!exchanged) break;
  }
}

// The same passes on the pairs (x, y), keyed on x.
inline void OrdKendall(const std::vector<float>& x, const std::vector<float>& y,
                       std::vector<float>& u, std::vector<float>& v) {
  const std::size_t n = x.size();
  u = x;
  v = y;
  for (std::size_t pass = 1; pass < n; ++pass) {
    bool exchanged = false;
    for (std::size_t j = 0; j + pass < n; ++j) {
      if (u[j] > u[j + 1]) {
        std::swap(u[j], u[j + 1]);
        std::swap(v[j], v[j + 1]);
        exchanged = true;
      }
    }
    if (!exchanged) break;
  }
}

// Every pair i < j: not counted when u(j) = u(i); otherwise +1 when
// v(j) > v(i), -1 when v(j) < v(i).
inline std::int64_t SKendall(const std::vector<float>& u, const std::vector<float>& v) {
  std::int64_t s = 0;
  const std::size_t n = u.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (u[j] == u[i]) continue;
      if (v[j] > v[i]) ++s;
      if (v[j] < v[i]) --s;
    }
  }
  return s;
}

// Tie groups by counting: for each value not yet in a group, the number of
// values of the same sample equal to it, wherever they stand.
inline void count_groups(const std::vector<float>& sample, std::vector<std::int32_t>& table,
                         std::int32_t& any_group) {
  const std::size_t n = sample.size();
  std::vector<bool> seen(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    if (seen[i]) continue;
    std::size_t extent = 0;
    for (std::size_t j = i; j < n; ++j) {
      if (!seen[j] && sample[j] == sample[i]) {
        seen[j] = true;
        ++extent;
      }
    }
    if (extent >= 2) {
      ++table[extent - 1];
      any_group = 1;
    }
  }
}

inline void TieKendall(const std::vector<float>& u, const std::vector<float>& v,
                       std::int32_t& any_group, std::vector<std::int32_t>& table) {
  table.assign(u.size(), 0);
  any_group = 0;
  count_groups(u, table, any_group);
  count_groups(v, table, any_group);
}

// Mid-rank by counting: (number of smaller values) + (number of equal values,
// itself included, + 1) / 2, i.e. ((2 * less + equal + 1)) * 0.5.
inline void RankX(const std::vector<float>& value, std::int32_t& ties, std::vector<float>& rank) {
  const std::size_t n = value.size();
  rank.assign(n, 0.0f);
  ties = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t less = 0;
    std::int64_t equal = 0;
    for (std::size_t j = 0; j < n; ++j) {
      if (value[j] < value[i]) ++less;
      if (value[j] == value[i]) ++equal;
    }
    if (equal > 1) ties = 1;
    rank[i] = static_cast<float>(static_cast<double>(2 * less + equal + 1) * 0.5);
  }
}

}  // namespace oracle
