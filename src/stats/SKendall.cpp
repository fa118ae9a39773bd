// SPDX-License-Identifier: MIT
// Kendall's S of ordered pairs, counted in n log n.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "stats/randomness.h"
#include "stats/sorting.h"
#include "stats/workspace.h"

// S is the sum over the pairs of positions i < j with u(i) != u(j) of the
// sign of v(j) - v(i) (+1 concordant, -1 discordant, 0 when the v are equal
// or unordered). Visiting every pair costs n^2; here it is counted in
// n log n as
//
//   S = A - B,
//   A = the sign sum over all pairs i < j,
//   B = the sign sum over the pairs with u(i) = u(j) (the pairs tied in u),
//
// and the sign sum of a sequence w is (pairs - pairs tied in w) - 2 * (pairs
// with w(i) > w(j)), the last count taken by a merge sort. Pairs tied in both
// samples fall out of both A and B; a NaN is equal to nothing and unordered
// with everything, so it adds nothing to either. This holds for any u, so
// the count does not depend on u being ascending.

namespace {

std::int64_t pairs_of(std::int64_t count) {
  return count * (count - 1) / 2;
}

// Sign sum over the pairs i < j of w: sum of sgn(w(j) - w(i)), NaNs aside.
// w is consumed (NaNs dropped, the rest sorted).
std::int64_t sign_sum(std::vector<float>& w) {
  std::size_t kept = 0;
  for (std::size_t k = 0; k < w.size(); ++k) {
    if (!std::isnan(w[k])) w[kept++] = w[k];
  }
  w.resize(kept);
  const std::int64_t inversions = sorting::sort_counting_inversions(w.data(), w.size());
  std::int64_t tied = 0;
  std::size_t run_start = 0;
  for (std::size_t k = 1; k <= w.size(); ++k) {
    if (k == w.size() || !(w[k] == w[run_start])) {
      tied += pairs_of(static_cast<std::int64_t>(k - run_start));
      run_start = k;
    }
  }
  return pairs_of(static_cast<std::int64_t>(w.size())) - tied - 2 * inversions;
}

// For ascending u without NaNs in either sample (as OrdKendall leaves them),
// S is counted on the dense ranks of both.
bool s_of_ascending(const float u[], std::size_t count, const float v[], std::int64_t& s) {
  for (std::size_t k = 1; k < count; ++k) {
    if (!(u[k - 1] <= u[k])) return false;  // descending, or a NaN
  }
  work::Scope scope(4 * work::bytes_for<std::uint32_t>(count));
  std::uint32_t* u_rank = scope.take<std::uint32_t>(count);
  std::uint32_t* v_rank = scope.take<std::uint32_t>(count);
  const std::optional<sorting::DenseRanks> u_ranks = sorting::dense_ranks(u, count, u_rank, scope);
  if (!u_ranks) return false;
  const std::optional<sorting::DenseRanks> v_ranks = sorting::dense_ranks(v, count, v_rank, scope);
  if (!v_ranks) return false;
  s = sorting::kendall_s(u_rank, *u_ranks, v_rank, *v_ranks, count);
  return true;
}

}  // namespace

void SKendall(const float u[], std::int32_t n, const float v[], std::int64_t& s) {
  s = 0;
  if (n <= 1) return;
  const std::size_t count = static_cast<std::size_t>(n);
  if (s_of_ascending(u, count, v, s)) return;
  std::vector<float> w(v, v + count);
  const std::int64_t all_pairs = sign_sum(w);

  // Groups of equal u, each with its positions in ascending order: the
  // stable ordering of the u values (NaNs, equal to nothing, left out).
  std::vector<float> keys;
  std::vector<std::size_t> position;
  keys.reserve(count);
  position.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    if (!std::isnan(u[k])) {
      keys.push_back(u[k]);
      position.push_back(k);
    }
  }
  const std::size_t kept = keys.size();
  std::vector<float> sorted(kept);
  std::vector<std::int32_t> origin(kept);
  if (kept > 0) OrdXI(keys.data(), static_cast<std::int32_t>(kept), sorted.data(), origin.data());

  std::int64_t tied_in_u = 0;
  std::size_t run_start = 0;
  for (std::size_t k = 1; k <= kept; ++k) {
    if (k == kept || !(sorted[k] == sorted[run_start])) {
      if (k - run_start >= 2) {
        w.clear();
        for (std::size_t r = run_start; r < k; ++r) {
          w.push_back(v[position[static_cast<std::size_t>(origin[r]) - 1]]);
        }
        tied_in_u += sign_sum(w);
      }
      run_start = k;
    }
  }

  s = all_pairs - tied_in_u;
}
