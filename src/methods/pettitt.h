// SPDX-License-Identifier: MIT
// Pettitt's change-point test (A. N. Pettitt, "A non-parametric approach to
// the change-point problem", Applied Statistics 28(2), 1979, 126-135): the
// rank statistic U_t = 2 (r_1 + ... + r_t) - t(n + 1), its maximum K and
// where it is reached, Pettitt's approximate p and a Monte Carlo
// permutation p over random orders of the ranks, drawn once per kind of
// series (its length and tie groups).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace methods {

// Twice the mid-ranks of the values (whole numbers: a mid-rank is a whole number or a half).
std::vector<std::int32_t> twice_mid_ranks(std::span<const double> values);

struct ChangePoint {
  std::int64_t statistic = 0;  // K = max |U_t| over t = 1..n-1
  std::int32_t position = 0;   // t*, the first t where |U_t| = K (1-based)
};

// K and t* from twice the mid-ranks of a series; none with fewer than 2 values.
std::optional<ChangePoint> pettitt_change(std::span<const std::int32_t> twice_ranks);

// Pettitt's approximation min(1, 2 exp(-6 K^2 / (n^3 + n^2))).
double pettitt_approximate_p(std::int64_t statistic, std::int64_t n);

// The kind of a series for Pettitt's permutation p: the sizes of its tie
// groups in value order (n is their sum), of that order and its reverse the
// one that comes first lexicographically, so that a series and its mirror
// image (every value negated, whose K is the same) share it. Its hash is
// FNV-1a over the 32-bit words n, g_1, ..., g_m (each word xored whole, then
// multiplied by the FNV prime 0x100000001b3, from the basis 0xcbf29ce484222325).
struct PettittKind {
  std::vector<std::int32_t> groups;
  std::uint64_t hash = 0;
  std::int64_t n() const;
  bool operator==(const PettittKind& other) const { return groups == other.groups; }
};

// The kind of the series whose twice mid-ranks are `twice_ranks`.
PettittKind pettitt_kind(std::span<const std::int32_t> twice_ranks);

// The kind whose tie groups, in value order, have the sizes `groups` (all positive).
PettittKind pettitt_kind_of_groups(std::vector<std::int32_t> groups);

// The seed of draw j (1..B) of a kind: MurmurHash3's 64-bit finaliser of
// hash XOR (j * 0xd1b54a32d192ed03 mod 2^64).
std::uint64_t pettitt_draw_seed(std::uint64_t kind_hash, std::int32_t draw);

// Where every draw of a kind starts: the deviations 2r - (n + 1) of its
// twice mid-ranks in ascending order of its groups.
std::vector<std::int32_t> pettitt_start(const PettittKind& kind);

// The permutation p of a kind's series whose statistic is K:
// (1 + #{j <= B : K*_j >= K}) / (B + 1), where K*_j is K of the kind's
// deviations (pettitt_start) after a Fisher-Yates shuffle from the last place
// down, place i = n-1..1 swapped with place RandomStream(seed_j).below(i + 1).
// It depends on the kind, K and B alone. Counted from the kind's sorted null
// when the run keeps it (pettitt_nulls.h), else drawn with an early exit.
double pettitt_permutation_p(const PettittKind& kind, std::int64_t statistic,
                             std::int32_t permutations);

// The same from the series' twice mid-ranks.
double pettitt_permutation_p(std::span<const std::int32_t> twice_ranks, std::int64_t statistic,
                             std::int32_t permutations);

// #{j <= B : K*_j >= K}, each draw stopped as soon as its outcome is known.
std::int64_t pettitt_reaching_draws(const PettittKind& kind, std::int64_t statistic,
                                    std::int32_t permutations);

// K*_1, ..., K*_B of a kind, in ascending order.
std::vector<std::int64_t> pettitt_sorted_null(const PettittKind& kind, std::int32_t permutations);

}  // namespace methods
