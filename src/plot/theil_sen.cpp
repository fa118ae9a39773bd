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
//   - once the interval holds at most 16 n pairs (at least 2^16, at most
//     2^20), the merge sort lists them and the wanted one is selected among
//     them.
// Every comparison that decides a count or a rank is exact: both sides are
// products of two differences, compared through their rounding errors where
// the rounded values cannot tell. Memory: about 80 bytes a point.
#include "plot/theil_sen.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "stopping/stop_point.h"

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

// Steele, Lea and Flood (2014), "Fast splittable pseudorandom number
// generators" (SplitMix64); below() maps onto 0..n-1 by Lemire's
// multiply-shift (2019, "Fast random integer generation in an interval"),
// whose slight bias does not matter for drawing candidates.
struct SplitMix64 {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::int32_t below(std::uint32_t n) {
    return static_cast<std::int32_t>(((next() >> 32) * static_cast<std::uint64_t>(n)) >> 32);
  }
};

// A pair with its slope rounded to double.
struct RoundedPair {
  double slope;
  Pair pair;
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

// A point in a merge by key: its index and the key x * run - t * rise
// rounded.
struct Keyed {
  double key;
  std::int32_t index;
};

// Stable merge sort of `order` by the keys of slope c. Returns the number of
// pairs whose key strictly decreases along the input order; with `listed`,
// appends each such pair (earlier point first) with its rounded slope. Keys that differ by more
// than twice the bound on their rounding errors are ordered by their rounded
// values, the others exactly.
class KeySorter {
 public:
  // Elements merged between two looks at a requested stop.
  static constexpr std::size_t kStopSpan = std::size_t{1} << 16;

  KeySorter(const Points& points, Slope c, std::vector<RoundedPair>* listed)
      : points_(points), c_(c), listed_(listed) {}

  std::int64_t sort(std::vector<std::int32_t>& order) {
    // 2^-49 is 16 times the unit roundoff: it covers the two products and the
    // difference that make a key, and the difference of two keys.
    constexpr double kRelative = 0x1p-49;
    v_.resize(order.size());
    double largest = 0.0;
    for (std::size_t m = 0; m < order.size(); ++m) {
      const auto i = static_cast<std::size_t>(order[m]);
      const double a = points_.x[i] * c_.run;
      const double b = points_.t[i] * c_.rise;
      v_[m] = {a - b, order[m]};
      largest = std::max(largest, std::fabs(a) + std::fabs(b));
    }
    tolerance_ = 2.0 * largest * kRelative;
    buffer_.resize(v_.size());
    const std::int64_t inversions = sort_range(v_, 0, v_.size());
    for (std::size_t m = 0; m < order.size(); ++m) order[m] = v_[m].index;
    return inversions;
  }

  // The keys in the order of the last sort.
  const std::vector<Keyed>& keys() const { return v_; }

  // Three-way comparison of two keys.
  int compare(const Keyed& a, const Keyed& b) const {
    const double d = b.key - a.key;
    if (d > tolerance_) return -1;
    if (d < -tolerance_) return 1;
    return compare_keys(points_, c_, a.index, b.index);
  }

 private:
  bool less(const Keyed& a, const Keyed& b) const { return compare(a, b) < 0; }

  void list(std::int32_t a, std::int32_t b) {
    const Slope s = slope_of(points_, {a, b});
    listed_->push_back({s.rise / s.run, {a, b}});
  }

  // Short ranges by insertion: each step past an element is one inversion.
  std::int64_t insertion_sort(std::vector<Keyed>& v, std::size_t begin, std::size_t end) {
    std::int64_t inversions = 0;
    for (std::size_t j = begin + 1; j < end; ++j) {
      const Keyed moving = v[j];
      std::size_t m = j;
      while (m > begin && less(moving, v[m - 1])) {
        if (listed_ != nullptr) list(v[m - 1].index, moving.index);
        v[m] = v[m - 1];
        --m;
        ++inversions;
      }
      v[m] = moving;
    }
    return inversions;
  }

  std::int64_t sort_range(std::vector<Keyed>& v, std::size_t begin, std::size_t end) {
    if (end - begin <= 16) return insertion_sort(v, begin, end);
    if (end - begin >= kStopSpan) stop_point();
    const std::size_t mid = begin + (end - begin) / 2;
    std::int64_t inversions = sort_range(v, begin, mid) + sort_range(v, mid, end);
    std::size_t i = begin;
    std::size_t j = mid;
    std::size_t out = begin;
    while (i < mid && j < end) {
      if ((out - begin) % kStopSpan == kStopSpan - 1) stop_point();
      if (less(v[j], v[i])) {
        inversions += static_cast<std::int64_t>(mid - i);
        if (listed_ != nullptr) {
          for (std::size_t m = i; m < mid; ++m) list(v[m].index, v[j].index);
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
  std::vector<RoundedPair>* listed_;
  std::vector<Keyed> v_;
  std::vector<Keyed> buffer_;
  double tolerance_ = 0.0;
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
  KeySorter sorter(p, c, nullptr);
  s.below = sorter.sort(s.order);
  // Equal keys of different years are the pairs with slope exactly c; within
  // a run of equal keys the points are still in year order.
  const std::vector<Keyed>& keys = sorter.keys();
  const std::size_t n = s.order.size();
  for (std::size_t begin = 0; begin < n;) {
    std::size_t end = begin + 1;
    while (end < n && sorter.compare(keys[begin], keys[end]) == 0) ++end;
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
  const auto n = static_cast<std::int64_t>(p.size());
  // Listed pairs take 16 bytes each: at most 16 MiB of them, and up to 1 MiB
  // whatever n, so that a short series (up to 362 values) is listed whole.
  const std::int64_t listing_limit =
      std::min<std::int64_t>(std::max<std::int64_t>(16 * n, 65536), std::int64_t{1} << 20);
  constexpr double kLargestSample = 65536.0;
  // Draws of random pairs for one round's sample, unless it has fewer than
  // kFewest pairs.
  const double draw_budget = 2.0 * static_cast<double>(n) + 4096.0;
  constexpr std::size_t kFewest = 32;
  // A fixed seed, so that the same series always takes the same path.
  SplitMix64 random{0x5eed'7e11'5a3bULL};
  const auto pick = [&] { return random.below(static_cast<std::uint32_t>(p.size())); };
  // A slope rounded once (rise and run are exact), so rounded slopes further
  // apart than 2^-50 of their size are ordered as the exact ones.
  const auto rounded_less = [&](const RoundedPair& a, const RoundedPair& b) {
    if (std::fabs(a.slope - b.slope) > (std::fabs(a.slope) + std::fabs(b.slope)) * 0x1p-50) {
      return a.slope < b.slope;
    }
    return compare_slopes(slope_of(p, a.pair), slope_of(p, b.pair)) < 0;
  };
  const auto rounded = [&](Pair pair) {
    const Slope s = slope_of(p, pair);
    return RoundedPair{s.rise / s.run, pair};
  };

  // Invariant: below_lo pairs have slopes <= lo, below_hi < hi, and
  // below_lo < first <= last <= below_hi: the wanted slopes lie strictly
  // between.
  Slope lo = kMinusInfinity;
  Slope hi = kPlusInfinity;
  std::int64_t below_lo = 0;
  std::int64_t below_hi = total;
  // Below minus infinity: no pair, the points in year order.
  Standing lo_standing;
  lo_standing.order.resize(static_cast<std::size_t>(p.size()));
  for (std::int32_t i = 0; i < p.size(); ++i) lo_standing.order[static_cast<std::size_t>(i)] = i;
  std::vector<RoundedPair> sample;
  for (;;) {
    const std::int64_t inside = below_hi - below_lo;
    if (inside <= listing_limit) {
      // Re-ordering the points from lo's order to hi's lists exactly the
      // pairs with lo < slope < hi.
      std::vector<RoundedPair> slopes;
      slopes.reserve(static_cast<std::size_t>(inside));
      std::vector<std::int32_t> order = lo_standing.order;
      KeySorter(p, hi, &slopes).sort(order);
      const auto wanted = slopes.begin() + (first - below_lo - 1);
      std::nth_element(slopes.begin(), wanted, slopes.end(), rounded_less);
      if (last == first) return {wanted->pair, wanted->pair};
      return {wanted->pair, std::min_element(wanted + 1, slopes.end(), rounded_less)->pair};
    }
    // A uniform sample of the pairs with lo < slope < hi, drawn by
    // rejection: up to 65536 pairs, as many as the draw budget gives at the
    // share of pairs inside (there are more than listing_limit of them, of at
    // most n^2/2).
    const double share = static_cast<double>(inside) / static_cast<double>(total);
    const auto sample_size =
        static_cast<std::size_t>(std::clamp(draw_budget * share, 512.0, kLargestSample));
    // Whether a draw lies inside is judged on rounded slopes, which order as
    // the exact ones where they differ, and exactly where they tie.
    const double lo_rounded = lo.rise / lo.run;
    const double hi_rounded = hi.rise / hi.run;
    const auto inside_interval = [&](const RoundedPair& d) {
      if (d.slope < lo_rounded || d.slope > hi_rounded) return false;
      if (d.slope > lo_rounded && d.slope < hi_rounded) return true;
      const Slope exact = slope_of(p, d.pair);
      return compare_slopes(exact, lo) > 0 && compare_slopes(exact, hi) < 0;
    };
    // Earlier rounds' draws that are still inside stay in the sample: each
    // was uniform over an interval that holds this one.
    std::erase_if(sample, [&](const RoundedPair& d) { return !inside_interval(d); });
    double draws = 0.0;
    while (sample.size() < sample_size && (draws < draw_budget || sample.size() < kFewest)) {
      draws += 1.0;
      if (static_cast<std::uint64_t>(draws) % KeySorter::kStopSpan == 0) stop_point();
      std::int32_t a = pick();
      std::int32_t b = pick();
      if (p.t[static_cast<std::size_t>(a)] == p.t[static_cast<std::size_t>(b)]) continue;
      if (p.t[static_cast<std::size_t>(a)] > p.t[static_cast<std::size_t>(b)]) std::swap(a, b);
      const RoundedPair drawn = rounded({a, b});
      if (inside_interval(drawn)) sample.push_back(drawn);
    }
    // Two candidates three standard deviations either side of the wanted
    // ranks' place in the sample; the sample's order need not be exact.
    const double q = static_cast<double>(first - below_lo) / static_cast<double>(inside);
    const double size = static_cast<double>(sample.size());
    const double spread = 3.0 * std::sqrt(size * q * (1.0 - q)) + 1.0;
    const auto at = [&](double place) {
      const auto k = static_cast<std::ptrdiff_t>(std::clamp(place, 0.0, size - 1.0));
      std::nth_element(
          sample.begin(), sample.begin() + k, sample.end(),
          [](const RoundedPair& a, const RoundedPair& b) { return a.slope < b.slope; });
      return sample[static_cast<std::size_t>(k)].pair;
    };
    const Pair below = at(q * size - spread);
    const Pair above = at(q * size + spread);
    for (const Pair candidate : {below, above}) {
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

std::int64_t theil_sen_pair_count(std::span<const float> years, std::span<const float> values) {
  return distinct_year_pairs(finite_points(years, values));
}

std::vector<double> theil_sen_ranked_slopes(std::span<const float> years,
                                            std::span<const float> values,
                                            std::span<const std::int64_t> ranks) {
  const Points p = finite_points(years, values);
  const std::int64_t total = distinct_year_pairs(p);
  std::vector<double> slopes;
  slopes.reserve(ranks.size());
  for (const std::int64_t rank : ranks) {
    slopes.push_back(slope_value(p, select_pairs(p, rank, rank, total).first));
  }
  return slopes;
}

TheilSenLine theil_sen_line(std::span<const float> years, std::span<const float> values,
                            double slope) {
  TheilSenLine line;
  line.slope = slope;
  if (std::isnan(line.slope)) {
    line.year = line.value = line.slope;
    return line;
  }
  const Points p = finite_points(years, values);
  line.year = median_of(p.t);
  line.value = median_of(p.x);
  return line;
}
