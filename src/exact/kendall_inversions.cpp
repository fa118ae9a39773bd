// SPDX-License-Identifier: MIT
// Kendall's S with one sample free of ties, by the q-multinomial coefficient:
// ordered by the tie-free sample, S = P - 2I, where P is the number of pairs
// not tied in the other sample and I the inversions of that sample's
// arrangement; the inversions of a random arrangement of a multiset with
// group sizes t1..tk have the generating function
//   [n; t1, ..., tk]_q = prod over groups of the Gaussian polynomial [m + t; t]_q
// (MacMahon, Combinatory Analysis, vol. 1, 1915, section 103; Andrews, The
// Theory of Partitions, 1976, ch. 3), where m counts the values of the groups
// before. Each Gaussian polynomial is built as
// prod_{i=1..t} (1 - q^(m+i)) / (1 - q^i), one step of Harding's procedure
// ("An efficient, minimal-storage procedure for calculating the Mann-Whitney
// U, generalized U and similar distributions", Applied Statistics 33, 1984,
// 1-6); an untied value (t = 1) multiplies by [m + 1]_q, with
// [L]_q = 1 + q + ... + q^(L-1). I is symmetric about P/2, so
// P(|S*| >= |s|) = 2 P(I <= (P - |s|)/2) for s != 0, and only the
// coefficients up to (P - |s|)/2 are kept.
#include "exact/kendall_inversions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "exact/counting.h"
#include "exact/distribution_cache.h"

namespace exact {

namespace {

struct Shape {
  std::int64_t n = 0;
  std::int64_t untied_pairs = 0;  // P: the largest number of inversions
};

Shape shape_of(std::span<const std::int32_t> groups) {
  Shape shape;
  std::int64_t tied = 0;
  for (const std::int32_t t : groups) {
    shape.n += t;
    tied += static_cast<std::int64_t>(t) * (t - 1) / 2;
  }
  shape.untied_pairs = shape.n * (shape.n - 1) / 2 - tied;
  return shape;
}

// R running sums of c taken together in one pass, in place: their chains of
// additions overlap, where R passes one after the other would each wait on
// every addition in turn. `store` turns the last sum into the stored value.
template <std::size_t R, class Count, class Store>
void running_sums(std::vector<Count>& c, Store store) {
  std::array<Count, R> sum{};
  for (Count& v : c) {
    sum[0] += v;
    for (std::size_t r = 1; r < R; ++r) sum[r] += sum[r - 1];
    v = store(sum[R - 1]);
  }
}

// At most this many products go through one pass of running sums.
constexpr std::size_t kProductsPerPass = 8;

// c <- c * [L1]_q * ... * [Lr]_q for r <= kProductsPerPass lengths, truncated
// to c's size, in place: [L]_q = (1 - q^L) / (1 - q), so first the
// differences c[k] - c[k-L], then r running sums. In double the sums are
// divided by the lengths' product as they are stored, so that c stays a
// probability.
template <class Count>
void multiply_by_q_integers(std::vector<Count>& c, std::span<const std::int64_t> lengths) {
  for (const std::int64_t length : lengths) {
    const std::size_t lag = static_cast<std::size_t>(length);
    for (std::size_t k = c.size(); k-- > lag;) c[k] -= c[k - lag];
  }
  Count scale{1};
  if constexpr (std::is_floating_point_v<Count>) {
    for (const std::int64_t length : lengths) scale *= static_cast<double>(length);
  }
  const auto store = [scale](Count sum) {
    if constexpr (std::is_floating_point_v<Count>) {
      return std::max(0.0, sum / scale);
    } else {
      return sum;
    }
  };
  switch (lengths.size()) {
    case 1:
      running_sums<1>(c, store);
      break;
    case 2:
      running_sums<2>(c, store);
      break;
    case 3:
      running_sums<3>(c, store);
      break;
    case 4:
      running_sums<4>(c, store);
      break;
    case 5:
      running_sums<5>(c, store);
      break;
    case 6:
      running_sums<6>(c, store);
      break;
    case 7:
      running_sums<7>(c, store);
      break;
    default:
      running_sums<8>(c, store);
      break;
  }
}

// c <- c * (1 - q^a) / (1 - q^b), one factor of a Gaussian polynomial
// [m + t; t]_q = prod_{i=1..t} (1 - q^(m+i)) / (1 - q^i), in place: the
// differences c[k] - c[k-a], then c[k] += c[k-b] upwards. Each step leaves
// the Gaussian polynomial [m + i; i]_q times what came before, and in 64
// bits the differences wrap and the result, which fits, comes out exact. In
// double the result is multiplied by b / a, so that c stays a probability.
template <class Count>
void multiply_by_gaussian_factor(std::vector<Count>& c, std::int64_t a, std::int64_t b) {
  const std::size_t up = static_cast<std::size_t>(a);
  const std::size_t down = static_cast<std::size_t>(b);
  for (std::size_t k = c.size(); k-- > up;) c[k] -= c[k - up];
  for (std::size_t k = down; k < c.size(); ++k) c[k] += c[k - down];
  if constexpr (std::is_floating_point_v<Count>) {
    const double scale = static_cast<double>(b) / static_cast<double>(a);
    for (Count& v : c) v = std::max(0.0, v * scale);
  }
}

// c <- c * [L1]_q * ... * [LR]_q in double, truncated to c's size, in one
// sweep: each [L]_q is a window sum of L coefficients, taken as the
// difference of two running sums that are never differenced again. Where
// Harding's form (differences first, then R running sums) lets the rounding
// of each difference grow through every later sum, here a coefficient's
// error is that of its own two running sums, which the window's difference
// divides by no more than the sums' ratio to the window, a few units near
// the middle of the distribution (measured: within 4e-15 relative of exact
// counts up to 350 values). The R windows advance together, so that their
// chains of additions overlap. The result is scaled by 2^-e (exact), e the
// sum of ceil(log2 L), and the factor by which the sum of c grew is returned.
template <std::size_t R>
double multiply_by_windows(std::vector<double>& c, std::span<const std::int64_t> lengths,
                           std::vector<double>& sums) {
  const std::size_t size = c.size();
  const std::size_t stride = size + 1;
  // sums[r * stride + k]: running sum r over 0..k-1, each written before it is read but the
  // first.
  sums.resize(R * stride);
  for (std::size_t r = 0; r < R; ++r) sums[r * stride] = 0.0;
  std::array<std::size_t, R> width{};
  double grown = 1.0;
  int e = 0;
  for (std::size_t r = 0; r < R; ++r) {
    width[r] = static_cast<std::size_t>(lengths[r]);
    int er = 0;
    while ((std::size_t{1} << er) < width[r]) ++er;
    e += er;
    grown *= std::ldexp(static_cast<double>(lengths[r]), -er);
  }
  const double scale = std::ldexp(1.0, -e);
  std::array<double, R> sum{};
  for (std::size_t k = 0; k < size; ++k) {
    double x = c[k];
    for (std::size_t r = 0; r < R; ++r) {
      double* const s = sums.data() + r * stride;
      sum[r] += x;
      s[k + 1] = sum[r];
      x = sum[r] - s[k + 1 > width[r] ? k + 1 - width[r] : 0];
    }
    c[k] = x * scale;
  }
  return grown;
}

// c <- c * prod [L]_q over the lengths, kProductsPerPass at a time; in
// double returns the factor by which the sum of c grew (in 64 bits it is
// the counts themselves that grow).
template <class Count>
double multiply_all(std::vector<Count>& c, std::span<const std::int64_t> lengths) {
  double grown = 1.0;
  std::vector<double> sums;
  for (std::size_t k = 0; k < lengths.size(); k += kProductsPerPass) {
    const std::span<const std::int64_t> part =
        lengths.subspan(k, std::min(kProductsPerPass, lengths.size() - k));
    if constexpr (std::is_floating_point_v<Count>) {
      switch (part.size()) {
        case 1:
          grown *= multiply_by_windows<1>(c, part, sums);
          break;
        case 2:
          grown *= multiply_by_windows<2>(c, part, sums);
          break;
        case 3:
          grown *= multiply_by_windows<3>(c, part, sums);
          break;
        case 4:
          grown *= multiply_by_windows<4>(c, part, sums);
          break;
        case 5:
          grown *= multiply_by_windows<5>(c, part, sums);
          break;
        case 6:
          grown *= multiply_by_windows<6>(c, part, sums);
          break;
        case 7:
          grown *= multiply_by_windows<7>(c, part, sums);
          break;
        default:
          grown *= multiply_by_windows<8>(c, part, sums);
          break;
      }
    } else {
      multiply_by_q_integers(c, part);
    }
  }
  return grown;
}

// Neumaier's compensated sum of c[0..count), positive terms: correct to
// about 2^-53 relative whatever the count.
double compensated_sum(const std::vector<double>& c, std::size_t count) {
  double sum = 0.0;
  double compensation = 0.0;
  for (std::size_t k = 0; k < count; ++k) {
    const double t = sum + c[k];
    compensation += std::fabs(sum) >= std::fabs(c[k]) ? (sum - t) + c[k] : (c[k] - t) + sum;
    sum = t;
  }
  return sum + compensation;
}

// The tail of |S| >= |s| from the distribution c of I kept up to (P - |s|)/2,
// c summing to `total` over all I.
Tail<double> finish(const std::vector<double>& c, double total, std::int64_t untied_pairs,
                    std::int64_t s) {
  Tail<double> tail{0.0, total};
  const std::int64_t a = s < 0 ? -s : s;
  if (a == 0) {
    tail.extreme = total;
  } else if (a <= untied_pairs) {
    const std::size_t keep = static_cast<std::size_t>((untied_pairs - a) / 2);
    const double lower = compensated_sum(c, keep + 1);
    tail.extreme = std::min(lower + lower, total);
  }
  return tail;
}

}  // namespace

namespace {

// The distribution of the inversions of a series without ties, for the lag-1
// pairs (the lengths 2..n-1) and for the trend (times [n]_q), kept to a size.
struct UntiedCounts {
  std::vector<double> lag, trend;
  double lag_total = 1.0, trend_total = 1.0;
  std::size_t size() const { return lag.size(); }
  std::size_t bytes() const { return (lag.size() + trend.size()) * sizeof(double); }
};

UntiedCounts untied_counts(std::int64_t n, std::size_t size) {
  std::vector<double> c(size);
  c[0] = 1.0;
  std::vector<std::int64_t> lengths;
  for (std::int64_t length = 2; length < n; ++length) lengths.push_back(length);
  UntiedCounts counts;
  counts.lag_total = multiply_all(c, std::span<const std::int64_t>(lengths));
  counts.lag = c;
  const std::int64_t last[] = {n};
  counts.trend_total = counts.lag_total * multiply_all(c, std::span<const std::int64_t>(last));
  counts.trend = std::move(c);
  return counts;
}

// The distribution of the inversions against a tie-free sample of a sample
// whose tie groups, largest first, are `order`, kept to a size; in double
// with the factor by which its sum grew.
template <class Count>
struct InversionCounts {
  std::vector<Count> c;
  double grown = 1.0;
  std::size_t size() const { return c.size(); }
  std::size_t bytes() const { return c.size() * sizeof(Count); }
};

template <class Count>
InversionCounts<Count> inversion_counts(const std::vector<std::int32_t>& order, std::size_t size) {
  InversionCounts<Count> counts;
  std::vector<Count>& c = counts.c;
  c.assign(size, Count{});
  c[0] = 1;
  // The factors commute (and are units of the truncated ring, also modulo
  // 2^64), so they are taken in the order that is fastest and keeps double
  // accurate: each tied group's factors in turn, then the products of all the
  // untied values, several at a time.
  // The first group's polynomial [t; t]_q is 1: the largest group goes first.
  std::vector<std::int64_t> untied;
  std::int64_t placed = order.empty() ? 0 : order[0];
  for (std::size_t g = 1; g < order.size(); ++g) {
    if (order[g] == 1) {
      untied.push_back(placed + 1);
    } else {
      for (std::int64_t i = 1; i <= order[g]; ++i) multiply_by_gaussian_factor(c, placed + i, i);
    }
    placed += order[g];
  }
  counts.grown = multiply_all(c, std::span<const std::int64_t>(untied));
  return counts;
}

}  // namespace

UntiedSeriesTails untied_series_tails(std::int64_t n, std::int64_t s_lag, std::int64_t s_trend) {
  const std::int64_t lag_pairs = (n - 1) * (n - 2) / 2;
  const std::int64_t trend_pairs = n * (n - 1) / 2;
  const auto keep_of = [](std::int64_t pairs, std::int64_t s) {
    const std::int64_t a = s < 0 ? -s : s;
    return a == 0 || a > pairs ? std::int64_t{0} : (pairs - a) / 2;
  };
  const auto size = static_cast<std::size_t>(
      std::max(keep_of(lag_pairs, s_lag), keep_of(trend_pairs, s_trend)) + 1);
  const std::int64_t key[] = {n};
  const std::shared_ptr<const UntiedCounts> counts =
      thread_distributions<UntiedCounts>().find_or_make(
          key, size, [n](std::size_t want) { return untied_counts(n, want); });
  UntiedSeriesTails tails;
  tails.lag = finish(counts->lag, counts->lag_total, lag_pairs, s_lag);
  tails.trend = finish(counts->trend, counts->trend_total, trend_pairs, s_trend);
  return tails;
}

template <class Count>
Tail<Count> kendall_inversions_tail(std::span<const std::int32_t> groups, std::int64_t s) {
  const Shape shape = shape_of(groups);
  Tail<Count> tail;
  if constexpr (std::is_floating_point_v<Count>) {
    tail.total = 1.0;
  } else {
    tail.total = *multinomial_within(groups, std::numeric_limits<std::uint64_t>::max());
  }
  const std::int64_t a = s < 0 ? -s : s;
  if (a == 0) {
    tail.extreme = tail.total;
    return tail;
  }
  if (a > shape.untied_pairs) return tail;

  const std::int64_t keep = (shape.untied_pairs - a) / 2;
  const auto size = static_cast<std::size_t>(keep) + 1;
  std::vector<std::int32_t> order(groups.begin(), groups.end());
  std::sort(order.begin(), order.end(), std::greater<>());
  const std::vector<std::int64_t> key(order.begin(), order.end());
  const std::shared_ptr<const InversionCounts<Count>> counts =
      thread_distributions<InversionCounts<Count>>().find_or_make(
          key, size, [&](std::size_t want) { return inversion_counts<Count>(order, want); });
  const std::vector<Count>& c = counts->c;
  if constexpr (std::is_floating_point_v<Count>) {
    tail.total = counts->grown;
    const double lower = compensated_sum(c, size);
    tail.extreme = std::min(lower + lower, tail.total);
  } else {
    Count lower{};
    for (std::size_t k = 0; k < size; ++k) lower += c[k];
    tail.extreme = lower + lower;
  }
  return tail;
}

bool kendall_inversions_fit_64(std::span<const std::int32_t> groups) {
  // Modulo 2^64 every step is exact, and so is the result once it fits.
  return multinomial_within(groups, std::numeric_limits<std::uint64_t>::max()).has_value();
}

template Tail<std::uint64_t> kendall_inversions_tail(std::span<const std::int32_t>, std::int64_t);
template Tail<double> kendall_inversions_tail(std::span<const std::int32_t>, std::int64_t);

}  // namespace exact
