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
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <type_traits>
#include <vector>

#include "exact/counting.h"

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

// c <- c * prod [L]_q over the lengths, kProductsPerPass at a time.
template <class Count>
void multiply_all(std::vector<Count>& c, std::span<const std::int64_t> lengths) {
  for (std::size_t k = 0; k < lengths.size(); k += kProductsPerPass) {
    multiply_by_q_integers(c, lengths.subspan(k, std::min(kProductsPerPass, lengths.size() - k)));
  }
}

// The tail of |S| >= |s| from the distribution c of I kept up to (P - |s|)/2.
Tail<double> finish(const std::vector<double>& c, std::int64_t untied_pairs, std::int64_t s) {
  Tail<double> tail{0.0, 1.0};
  const std::int64_t a = s < 0 ? -s : s;
  if (a == 0) {
    tail.extreme = 1.0;
  } else if (a <= untied_pairs) {
    const std::size_t keep = static_cast<std::size_t>((untied_pairs - a) / 2);
    double lower = 0.0;
    for (std::size_t k = 0; k <= keep; ++k) lower += c[k];
    tail.extreme = std::min(lower + lower, 1.0);
  }
  return tail;
}

}  // namespace

UntiedSeriesTails untied_series_tails(std::int64_t n, std::int64_t s_lag, std::int64_t s_trend) {
  const std::int64_t lag_pairs = (n - 1) * (n - 2) / 2;
  const std::int64_t trend_pairs = n * (n - 1) / 2;
  const auto keep_of = [](std::int64_t pairs, std::int64_t s) {
    const std::int64_t a = s < 0 ? -s : s;
    return a == 0 || a > pairs ? std::int64_t{0} : (pairs - a) / 2;
  };
  std::vector<double> c(
      static_cast<std::size_t>(std::max(keep_of(lag_pairs, s_lag), keep_of(trend_pairs, s_trend))) +
      1);
  c[0] = 1.0;
  std::vector<std::int64_t> lengths;
  for (std::int64_t length = 2; length < n; ++length) lengths.push_back(length);
  multiply_all(c, std::span<const std::int64_t>(lengths));
  UntiedSeriesTails tails;
  tails.lag = finish(c, lag_pairs, s_lag);
  const std::int64_t last[] = {n};
  multiply_all(c, std::span<const std::int64_t>(last));
  tails.trend = finish(c, trend_pairs, s_trend);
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
  std::vector<Count> c(static_cast<std::size_t>(keep) + 1);
  c[0] = 1;
  // The factors commute (and are units of the truncated ring, also modulo
  // 2^64), so they are taken in the order that is fastest and keeps double
  // accurate: each tied group's factors in turn, then the products of all the
  // untied values, several at a time.
  // The first group's polynomial [t; t]_q is 1: the largest group goes first.
  std::vector<std::int32_t> order(groups.begin(), groups.end());
  std::sort(order.begin(), order.end(), std::greater<>());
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
  multiply_all(c, std::span<const std::int64_t>(untied));
  Count lower{};
  for (const Count v : c) lower += v;
  tail.extreme = lower + lower;
  if constexpr (std::is_floating_point_v<Count>) tail.extreme = std::min(tail.extreme, 1.0);
  return tail;
}

bool kendall_inversions_fit_64(std::span<const std::int32_t> groups) {
  // Modulo 2^64 every step is exact, and so is the result once it fits.
  return multinomial_within(groups, std::numeric_limits<std::uint64_t>::max()).has_value();
}

template Tail<std::uint64_t> kendall_inversions_tail(std::span<const std::int32_t>, std::int64_t);
template Tail<double> kendall_inversions_tail(std::span<const std::int32_t>, std::int64_t);

}  // namespace exact
