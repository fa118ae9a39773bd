// Theil-Sen slope by selection over the pairwise slopes, never listing all
// n(n-1)/2 of them.
//
// Theil (1950), "A rank-invariant method of linear and polynomial regression
// analysis"; Sen (1968), "Estimates of the regression coefficient based on
// Kendall's tau", JASA 63. The selection follows the randomized slope
// selection of Matousek (1991), "Randomized optimal algorithm for slope
// selection", IPL 39, and Dillencourt, Mount and Netanyahu (1992), "A
// randomized algorithm for slope selection", IJCGA 2:
//   - for a candidate slope c, the pairs with slope below c are the
//     inversions of the points ordered by year when they are re-ordered by
//     x - c t; a merge sort counts them in n log n;
//   - candidates are drawn from a random sample of the pairs still in the
//     interval around the wanted rank, two of them bracketing it, so that each
//     round keeps a small fraction of the interval (a few rounds in all);
//   - once the interval holds at most a few times n pairs, the merge sort
//     lists them and the wanted one is selected among them.
// Every comparison of a slope with a candidate is exact: both sides are
// products of two differences, compared through their rounding errors.
#include "plot/theil_sen.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

// Exact sign of a*b - c*d. The operands are differences of floats (or 0 and
// +-1), so no product overflows or loses digits below the smallest double,
// and each rounding error is itself a double that fma recovers.
int compare_products(double a, double b, double c, double d) {
  const double p = a * b;
  const double q = c * d;
  // Rounding is monotone: different rounded products order the exact ones.
  if (p < q) return -1;
  if (p > q) return 1;
  const double e = std::fma(a, b, -p);
  const double f = std::fma(c, d, -q);
  return e < f ? -1 : (e > f ? 1 : 0);
}

// A slope as the ratio rise / run with run >= 0; run 0 stands for minus
// infinity (rise -1) or plus infinity (rise 1).
struct Slope {
  double rise;
  double run;
};

constexpr Slope kMinusInfinity{-1.0, 0.0};
constexpr Slope kPlusInfinity{1.0, 0.0};

int compare_slopes(Slope a, Slope b) {
  return compare_products(a.rise, b.run, b.rise, a.run);
}

// The finite points ordered by year, then by value.
struct Points {
  std::vector<double> t;
  std::vector<double> x;
  std::int32_t size() const { return static_cast<std::int32_t>(t.size()); }
};

Points finite_points(std::span<const float> years, std::span<const float> values) {
  std::vector<std::pair<double, double>> p;
  const std::size_t n = std::min(years.size(), values.size());
  p.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isfinite(years[i]) && std::isfinite(values[i])) p.emplace_back(years[i], values[i]);
  }
  std::sort(p.begin(), p.end());
  Points points;
  points.t.reserve(p.size());
  points.x.reserve(p.size());
  for (const auto& [t, x] : p) {
    points.t.push_back(t);
    points.x.push_back(x);
  }
  return points;
}

// A pair of points (indices into Points) with t[first] < t[second].
struct Pair {
  std::int32_t first;
  std::int32_t second;
};

Slope slope_of(const Points& p, Pair pair) {
  const auto i = static_cast<std::size_t>(pair.first);
  const auto j = static_cast<std::size_t>(pair.second);
  return {p.x[j] - p.x[i], p.t[j] - p.t[i]};
}

// Three-way comparison of the keys x * run - t * rise of points a and b.
int compare_keys(const Points& p, Slope c, std::int32_t a, std::int32_t b) {
  const auto i = static_cast<std::size_t>(a);
  const auto j = static_cast<std::size_t>(b);
  return compare_products(p.x[i] - p.x[j], c.run, p.t[i] - p.t[j], c.rise);
}

// A point in a merge by key: its index, the key x * run - t * rise rounded,
// and a bound well above that rounding's error.
struct Keyed {
  double key;
  double error;
  std::int32_t index;
};

// Stable merge sort of `order` by the keys of slope c. Returns the number of
// pairs whose key strictly decreases along the input order; with `listed`,
// appends each such pair (earlier point first). Keys that differ by more
// than their error bounds are ordered by their rounded values, the others
// exactly.
class KeySorter {
 public:
  KeySorter(const Points& points, Slope c, std::vector<Pair>* listed)
      : points_(points), c_(c), listed_(listed) {}

  std::int64_t sort(std::vector<std::int32_t>& order) {
    // 2^-49 is 16 times the unit roundoff: it covers the two products and the
    // difference that make a key, and the difference of two keys.
    constexpr double kRelative = 0x1p-49;
    std::vector<Keyed> v(order.size());
    for (std::size_t m = 0; m < order.size(); ++m) {
      const auto i = static_cast<std::size_t>(order[m]);
      const double a = points_.x[i] * c_.run;
      const double b = points_.t[i] * c_.rise;
      v[m] = {a - b, (std::fabs(a) + std::fabs(b)) * kRelative, order[m]};
    }
    buffer_.resize(v.size());
    const std::int64_t inversions = sort_range(v, 0, v.size());
    for (std::size_t m = 0; m < order.size(); ++m) order[m] = v[m].index;
    return inversions;
  }

 private:
  bool less(const Keyed& a, const Keyed& b) const {
    const double d = b.key - a.key;
    const double e = a.error + b.error;
    if (d > e) return true;
    if (d < -e) return false;
    return compare_keys(points_, c_, a.index, b.index) < 0;
  }

  std::int64_t sort_range(std::vector<Keyed>& v, std::size_t begin, std::size_t end) {
    if (end - begin < 2) return 0;
    const std::size_t mid = begin + (end - begin) / 2;
    std::int64_t inversions = sort_range(v, begin, mid) + sort_range(v, mid, end);
    std::size_t i = begin;
    std::size_t j = mid;
    std::size_t out = begin;
    while (i < mid && j < end) {
      if (less(v[j], v[i])) {
        inversions += static_cast<std::int64_t>(mid - i);
        if (listed_ != nullptr) {
          for (std::size_t m = i; m < mid; ++m) listed_->push_back({v[m].index, v[j].index});
        }
        buffer_[out++] = v[j++];
      } else {
        buffer_[out++] = v[i++];
      }
    }
    while (i < mid) buffer_[out++] = v[i++];
    while (j < end) buffer_[out++] = v[j++];
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin),
              buffer_.begin() + static_cast<std::ptrdiff_t>(end),
              v.begin() + static_cast<std::ptrdiff_t>(begin));
    return inversions;
  }

  const Points& points_;
  Slope c_;
  std::vector<Pair>* listed_;
  std::vector<Keyed> buffer_;
};

// How the pairs stand against a candidate slope c.
struct Standing {
  std::int64_t below = 0;  // pairs with slope < c
  std::int64_t equal = 0;  // pairs with slope == c
  // Points by key of c; for a finite c, points of equal key by year
  // descending, so that re-ordering them by a greater slope's key reverses
  // only the pairs with slopes strictly between the two.
  std::vector<std::int32_t> order;
};

Standing stand(const Points& p, Slope c) {
  Standing s;
  s.order.resize(static_cast<std::size_t>(p.size()));
  for (std::int32_t i = 0; i < p.size(); ++i) s.order[static_cast<std::size_t>(i)] = i;
  // In year order, a later point with a smaller key makes a pair below c;
  // points of one year are in value order, which no key reverses.
  s.below = KeySorter(p, c, nullptr).sort(s.order);
  // Equal keys of different years are the pairs with slope exactly c; within
  // a run of equal keys the points are still in year order.
  const std::size_t n = s.order.size();
  for (std::size_t begin = 0; begin < n;) {
    std::size_t end = begin + 1;
    while (end < n && compare_keys(p, c, s.order[begin], s.order[end]) == 0) ++end;
    auto run = static_cast<std::int64_t>(end - begin);
    std::int64_t pairs = run * (run - 1) / 2;
    for (std::size_t y = begin; y < end;) {
      std::size_t z = y + 1;
      while (z < end && p.t[static_cast<std::size_t>(s.order[z])] ==
                            p.t[static_cast<std::size_t>(s.order[y])]) {
        ++z;
      }
      const auto same = static_cast<std::int64_t>(z - y);
      pairs -= same * (same - 1) / 2;
      y = z;
    }
    s.equal += pairs;
    if (c.run > 0.0) {
      std::reverse(s.order.begin() + static_cast<std::ptrdiff_t>(begin),
                   s.order.begin() + static_cast<std::ptrdiff_t>(end));
    }
    begin = end;
  }
  return s;
}

std::int64_t distinct_year_pairs(const Points& p) {
  const auto n = static_cast<std::int64_t>(p.size());
  std::int64_t pairs = n * (n - 1) / 2;
  for (std::size_t y = 0; y < p.t.size();) {
    std::size_t z = y + 1;
    while (z < p.t.size() && p.t[z] == p.t[y]) ++z;
    const auto same = static_cast<std::int64_t>(z - y);
    pairs -= same * (same - 1) / 2;
    y = z;
  }
  return pairs;
}

// The pairs whose slopes have 1-based ranks first and last (last is first or
// first + 1) among the `total` pairs of distinct years (1 <= first <= last
// <= total).
std::pair<Pair, Pair> select_pairs(const Points& p, std::int64_t first, std::int64_t last,
                                   std::int64_t total) {
  constexpr std::size_t kSample = 512;
  const std::int64_t listing_limit = 16 * static_cast<std::int64_t>(p.size()) + 64;
  // Fixed seed: the same series always takes the same path.
  std::mt19937_64 random(0x5eed'7e11'5a3bULL);
  std::uniform_int_distribution<std::int32_t> pick(0, p.size() - 1);
  const auto slope_less = [&](Pair a, Pair b) {
    return compare_slopes(slope_of(p, a), slope_of(p, b)) < 0;
  };

  // Invariant: below_lo pairs have slopes <= lo, below_hi < hi, and
  // below_lo < first <= last <= below_hi: the wanted slopes lie strictly
  // between.
  Slope lo = kMinusInfinity;
  Slope hi = kPlusInfinity;
  std::int64_t below_lo = 0;
  std::int64_t below_hi = total;
  Standing lo_standing = stand(p, lo);
  std::vector<Pair> sample;
  for (;;) {
    const std::int64_t inside = below_hi - below_lo;
    if (inside <= listing_limit) {
      // Re-ordering the points from lo's order to hi's lists exactly the
      // pairs with lo < slope < hi.
      std::vector<Pair> listed;
      listed.reserve(static_cast<std::size_t>(inside));
      std::vector<std::int32_t> order = lo_standing.order;
      KeySorter(p, hi, &listed).sort(order);
      const auto wanted = listed.begin() + (first - below_lo - 1);
      std::nth_element(listed.begin(), wanted, listed.end(), slope_less);
      if (last == first) return {*wanted, *wanted};
      return {*wanted, *std::min_element(wanted + 1, listed.end(), slope_less)};
    }
    // Uniform sample of the pairs with lo < slope < hi, drawn by rejection:
    // they are more than listing_limit of at most n^2/2 pairs, so a draw is
    // kept with probability above 32/n.
    sample.clear();
    while (sample.size() < kSample) {
      std::int32_t a = pick(random);
      std::int32_t b = pick(random);
      if (p.t[static_cast<std::size_t>(a)] == p.t[static_cast<std::size_t>(b)]) continue;
      if (p.t[static_cast<std::size_t>(a)] > p.t[static_cast<std::size_t>(b)]) std::swap(a, b);
      const Slope s = slope_of(p, {a, b});
      if (compare_slopes(s, lo) > 0 && compare_slopes(s, hi) < 0) sample.push_back({a, b});
    }
    std::sort(sample.begin(), sample.end(), slope_less);
    // Two candidates a few standard deviations either side of the wanted
    // ranks' place in the sample.
    const double place = static_cast<double>(first - below_lo) / static_cast<double>(inside) *
                         static_cast<double>(kSample);
    const double spread = 1.5 * std::sqrt(static_cast<double>(kSample));
    const auto at = [&](double q) {
      const double clamped = std::clamp(q, 0.0, static_cast<double>(kSample - 1));
      return sample[static_cast<std::size_t>(clamped)];
    };
    for (const Pair candidate : {at(place - spread), at(place + spread)}) {
      const Slope c = slope_of(p, candidate);
      // Each candidate lies strictly inside, so each round narrows the interval.
      if (compare_slopes(c, lo) <= 0 || compare_slopes(c, hi) >= 0) continue;
      Standing s = stand(p, c);
      const std::int64_t up_to = s.below + s.equal;
      if (s.below < first && last <= up_to) return {candidate, candidate};
      if (last <= s.below) {
        hi = c;
        below_hi = s.below;
        break;  // the second candidate is above this one
      }
      if (first > up_to) {
        lo = c;
        below_lo = up_to;
        lo_standing = std::move(s);
        continue;
      }
      // The two ranks fall on either side of c's slope: one at a time.
      return {select_pairs(p, first, first, total).first, select_pairs(p, last, last, total).first};
    }
  }
}

double slope_value(const Points& p, Pair pair) {
  const Slope s = slope_of(p, pair);
  return s.rise / s.run;
}

double median_of(std::vector<double> v) {
  const std::size_t half = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(half), v.end());
  const double upper = v[half];
  if (v.size() % 2 == 1) return upper;
  const double lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(half));
  return (lower + upper) / 2.0;
}

double slope_of_points(const Points& p) {
  const std::int64_t total = distinct_year_pairs(p);
  if (total == 0) return std::numeric_limits<double>::quiet_NaN();
  if (total % 2 == 1) {
    const std::int64_t middle = (total + 1) / 2;
    return slope_value(p, select_pairs(p, middle, middle, total).first);
  }
  const auto [lower, upper] = select_pairs(p, total / 2, total / 2 + 1, total);
  return (slope_value(p, lower) + slope_value(p, upper)) / 2.0;
}

}  // namespace

double theil_sen_slope(std::span<const float> years, std::span<const float> values) {
  return slope_of_points(finite_points(years, values));
}

TheilSenLine theil_sen_line(std::span<const float> years, std::span<const float> values) {
  const Points p = finite_points(years, values);
  TheilSenLine line;
  line.slope = slope_of_points(p);
  if (std::isnan(line.slope)) {
    line.year = line.value = line.slope;
    return line;
  }
  line.year = median_of(p.t);
  line.value = median_of(p.x);
  return line;
}
