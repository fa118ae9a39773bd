// SPDX-License-Identifier: MIT
// Theil-Sen slope by exact randomized selection over the pairwise slopes, in
// O(n log n) expected time and O(n) memory, never listing all n(n-1)/2.
//
// Theil (1950), "A rank-invariant method of linear and polynomial regression
// analysis"; Sen (1968), "Estimates of the regression coefficient based on
// Kendall's tau", JASA 63. The selection follows the randomized slope
// selection of Matousek (1991), "Randomized optimal algorithm for slope
// selection", IPL 39, and Dillencourt, Mount and Netanyahu (1992), "A
// randomized algorithm for slope selection", IJCGA 2 (a stop signal is
// looked for between passes and inside them, at stop points):
//   - for a candidate slope c, the pairs with slope below c are the
//     inversions of the points ordered by year when they are re-ordered by
//     the key x - c t; a merge sort counts them. Starting from the order of
//     the interval's lower end lo instead, it counts (and meets one by one)
//     exactly the pairs with lo < slope < c, and it costs n log d where d is
//     how far a point moves: little once the interval is narrow;
//   - candidates are two quantiles of a uniform sample of the pairs inside
//     the interval, bracketing the wanted rank; the first sample is drawn
//     from all pairs, the later ones by the inversion counts themselves
//     (each inversion the merge meets is kept with a fixed probability), so
//     each round's pass for its upper candidate also draws the next round's
//     sample; each round keeps about 3 / sqrt(sample) of the interval;
//   - once an interval holds few enough pairs, the pass that bounds it lists
//     their slopes and the wanted ones are selected among them;
//   - several ranks (the median and its interval's ends) share the rounds
//     while their places in the sample overlap, then part, each with two
//     candidates from the last shared sample.
// A long series' passes are cut into blocks sorted on threads of their own,
// then merged pairwise on the run's helpers (parallel/pool.h), each block and merge drawing its
// share of the sample with its own generator; the candidates' counts, and so
// the result, are the same whatever the threads.
// Every comparison that decides a count is exact: both sides are products of
// two differences, compared through their rounding errors where the rounded
// values cannot tell. The result is the median of the slopes rounded to
// double, so it is found among rounded slopes (rounding is monotone).
// Memory: about 22 bytes a point, and 24 bytes for each sampled pair (at
// most one for every eight points).
#include "methods/theil_sen.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "methods/theil_sen_selection.h"
#include "parallel/pool.h"
#include "parallel/stop_point.h"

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

// A finite point.
struct Point {
  float t;
  float x;
};

// The slope from a to b, a of the earlier year.
Slope slope_between(Point a, Point b) {
  return {static_cast<double>(b.x) - static_cast<double>(a.x),
          static_cast<double>(b.t) - static_cast<double>(a.t)};
}

double value_of(Slope s) {
  return s.rise / s.run;
}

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
  std::uint32_t below(std::uint32_t n) {
    return static_cast<std::uint32_t>(((next() >> 32) * static_cast<std::uint64_t>(n)) >> 32);
  }
  // Uniform in (0, 1].
  double unit() { return (static_cast<double>(next() >> 11) + 1.0) * 0x1p-53; }
};

// The keys of one candidate slope c: key(p) = (x - x0) run - (t - t0) rise,
// rounded, and their exact comparison.
class Keys {
 public:
  // `x_extent` and `t_extent` bound |x - x0| and |t - t0| over the points.
  Keys(Slope c, double t0, double x0, double t_extent, double x_extent) : c_(c), t0_(t0), x0_(x0) {
    // 2^-49 is 16 times the unit roundoff: it covers the roundings that
    // make a key (two differences, two products, one difference), those of
    // the other key, and their difference, with room for those of the bound.
    error_ = 2.0 * (x_extent * std::fabs(c.run) + t_extent * std::fabs(c.rise)) * 0x1p-49;
  }

  double key(Point p) const {
    return (static_cast<double>(p.x) - x0_) * c_.run - (static_cast<double>(p.t) - t0_) * c_.rise;
  }

  // Rounded keys further apart than this order as the exact ones.
  double error() const { return error_; }

  // Exact three-way comparison of the keys of a and b.
  int exact(Point a, Point b) const {
    return compare_products(static_cast<double>(a.x) - static_cast<double>(b.x), c_.run,
                            static_cast<double>(a.t) - static_cast<double>(b.t), c_.rise);
  }
  int compare(Point a, Point b) const {
    const double d = key(b) - key(a);
    if (d > error_) return -1;
    if (d < -error_) return 1;
    return exact(a, b);
  }

 private:
  Slope c_;
  double t0_;
  double x0_;
  double error_ = 0.0;
};

// Points are held as the 64 bits of a Point, so that every array of a pass
// is of one type and can take another's place.
std::uint64_t bits_of(Point p) {
  return std::bit_cast<std::uint64_t>(p);
}
Point point_of(std::uint64_t bits) {
  return std::bit_cast<Point>(bits);
}

// The threads of a pass's parts: the selection's thread and up to
// threads - 1 of the run's helpers that are free, which take the parts
// with the selection's thread's handlers (its stop ends theirs).
class PartPool {
 public:
  explicit PartPool(unsigned threads) : threads_(threads) {}

  // work(k) for every k below `parts`; a part's failure is thrown here.
  void run(std::size_t parts, const std::function<void(std::size_t)>& work) const {
    parallel::for_each(parts, threads_, handlers_, work);
  }

 private:
  unsigned threads_;
  parallel::Handlers handlers_ = parallel::thread_handlers();
};

// The points as a pass sorts them: each the 64 bits (bucket << 32) | index,
// index its place in the order the pass starts from, bucket its rounded key
// scaled onto 32 bits. The scaling is monotone and a bucket is wider than
// the keys' rounding errors, so buckets two or more apart order as the exact
// keys; nearer ones are compared exactly, then by index (the sort is stable).
class Buckets {
 public:
  Buckets(const Keys& keys, const std::uint64_t* points) : keys_(keys), points_(points) {}

  // The sort keys of points[0..n) into `out`.
  void fill(std::size_t n, std::uint64_t* out) const {
    const auto [lowest, highest] = keys_into(0, n, out);
    buckets_into(0, n, out, lowest, scale_for(lowest, highest));
  }

  // The same in `parts` parts on the pool's threads.
  void fill(PartPool& pool, std::size_t parts, std::size_t n, std::uint64_t* out) const {
    std::vector<std::pair<double, double>> ranges(parts);
    pool.run(parts, [&](std::size_t k) {
      ranges[k] = keys_into(n * k / parts, n * (k + 1) / parts, out);
    });
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -lowest;
    for (const auto& [low, high] : ranges) {
      lowest = std::min(lowest, low);
      highest = std::max(highest, high);
    }
    const double scale = scale_for(lowest, highest);
    pool.run(parts, [&](std::size_t k) {
      buckets_into(n * k / parts, n * (k + 1) / parts, out, lowest, scale);
    });
  }

  Point point(std::uint64_t item) const { return point_of(points_[item & 0xffffffffu]); }

  // Whether a sorts strictly before b: 1 or 0.
  std::uint64_t before(std::uint64_t a, std::uint64_t b) const {
    const std::int64_t apart =
        static_cast<std::int64_t>(b >> 32) - static_cast<std::int64_t>(a >> 32);
    std::uint64_t result = static_cast<std::uint64_t>(apart > 0);
    if (static_cast<std::uint64_t>(apart + 1) <= 2) [[unlikely]] {
      const int exact = keys_.exact(point(a), point(b));
      result = static_cast<std::uint64_t>(exact < 0 || (exact == 0 && a < b));
    }
    return result;
  }

  // Whether a and b have the same exact key.
  bool tied(std::uint64_t a, std::uint64_t b) const {
    const std::int64_t apart =
        static_cast<std::int64_t>(b >> 32) - static_cast<std::int64_t>(a >> 32);
    if (apart > 1 || apart < -1) return false;
    return keys_.exact(point(a), point(b)) == 0;
  }

 private:
  // The rounded keys of points[begin..end) into out (as bits), and their
  // least and greatest.
  std::pair<double, double> keys_into(std::size_t begin, std::size_t end,
                                      std::uint64_t* out) const {
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -lowest;
    for (std::size_t i = begin; i < end; ++i) {
      const double k = keys_.key(point_of(points_[i]));
      lowest = std::min(lowest, k);
      highest = std::max(highest, k);
      out[i] = std::bit_cast<std::uint64_t>(k);
    }
    return {lowest, highest};
  }
  // 2^32 - 2 buckets at most; none narrower than the rounding errors.
  double scale_for(double lowest, double highest) const {
    double scale = 0.0;
    if (highest > lowest) scale = 4294967294.0 / (highest - lowest);
    if (keys_.error() > 0.0) scale = std::min(scale, 1.0 / keys_.error());
    return scale;
  }
  void buckets_into(std::size_t begin, std::size_t end, std::uint64_t* out, double lowest,
                    double scale) const {
    for (std::size_t i = begin; i < end; ++i) {
      const double y = (std::bit_cast<double>(out[i]) - lowest) * scale;
      const auto bucket = static_cast<std::uint64_t>(std::min(y, 4294967295.0));
      out[i] = (bucket << 32) | i;
    }
  }

  const Keys& keys_;
  const std::uint64_t* points_;
};

// What a pass does with the inversions it meets: nothing.
struct CountOnly {
  static constexpr bool kMeets = false;
  std::int64_t next() const { return std::numeric_limits<std::int64_t>::max(); }
  void meet(const Buckets&, const std::uint64_t*, std::size_t, std::uint64_t, std::int64_t) {}
  // One for a part of a pass, and what the part met taken back.
  CountOnly fork(std::uint64_t, std::size_t) const { return {}; }
  void absorb(std::vector<CountOnly>&) {}
};

// A pair kept by a sample, its slope rounded.
struct Drawn {
  double slope;
  Point a;
  Point b;
};

// Keeps each inversion with probability `p` (Bernoulli sampling by
// geometric gaps over the inversions as the pass numbers them), as a pair or
// as its rounded slope, at most `limit` of them (beyond, the sample is marked
// full and keeps no more). The keepers of a pass's parts share the limit,
// each reserving room for its items in chunks.
template <bool kPairs>
class Keeper {
 public:
  static constexpr bool kMeets = true;
  using Item = std::conditional_t<kPairs, Drawn, double>;

  Keeper(double p, std::size_t limit, std::uint64_t seed)
      : p_(std::min(p, 1.0)), limit_(limit), room_(limit), random_{seed} {
    log_q_ = p_ < 1.0 ? std::log1p(-p_) : 0.0;
    next_ = gap() - 1;
  }
  Keeper(const Keeper&) = delete;
  Keeper& operator=(const Keeper&) = delete;
  Keeper(Keeper&&) noexcept = default;
  Keeper& operator=(Keeper&&) noexcept = default;

  // A keeper for a part of the pass, drawing with its own generator, with
  // room made for about `share` of the items (by the calling thread, whose
  // memory the items then stay in: a helper's would keep its own heap).
  Keeper fork(std::uint64_t seed, double share) {
    if (!shared_) shared_ = std::make_shared<Shared>();
    shared_->forks += 1;
    Keeper part(p_, limit_, seed);
    part.room_ = 0;
    part.shared_ = shared_;
    part.kept_.reserve(static_cast<std::size_t>(share * static_cast<double>(limit_)) + 1024);
    return part;
  }
  // What the parts kept, taken into this one (room made once, and each
  // part's freed as soon as taken).
  void absorb(std::vector<Keeper>& parts) {
    std::size_t total = kept_.size();
    for (const Keeper& part : parts) {
      total += part.kept_.size();
      if (part.full_) full_ = true;
    }
    if (!full_ && total <= limit_) {
      kept_.reserve(total);
      for (Keeper& part : parts) {
        kept_.insert(kept_.end(), part.kept_.begin(), part.kept_.end());
        std::vector<Item>().swap(part.kept_);
      }
      return;
    }
    mark_full();
    for (Keeper& part : parts) std::vector<Item>().swap(part.kept_);
  }

  // The number of the next inversion to keep.
  std::int64_t next() const { return next_; }

  // Inversions numbered from `first` on: each of left[0..count) precedes
  // `right` in the order the pass starts from, follows it at the candidate,
  // and is of an earlier year.
  void meet(const Buckets& buckets, const std::uint64_t* left, std::size_t count,
            std::uint64_t right, std::int64_t first) {
    const auto end = first + static_cast<std::int64_t>(count);
    while (next_ < end) {
      keep(buckets.point(left[next_ - first]), buckets.point(right));
      next_ += gap();
    }
  }

  bool full() const { return full_; }
  std::vector<Item>& kept() { return kept_; }

 private:
  // How far the next kept inversion is from the last one.
  std::int64_t gap() {
    if (p_ >= 1.0) return 1;
    const double g = std::floor(std::log(random_.unit()) / log_q_);
    // Far gaps (beyond any count) all mean "no more".
    return 1 + static_cast<std::int64_t>(std::min(g, 0x1p62));
  }
  // Room for one more item: within the limit, or for a part, in chunks
  // reserved from the parts' count. Each part may leave part of its last
  // chunk unused, so the parts keep more than the limit only once they
  // have reserved a chunk each beyond it; their keeper then finds it full.
  bool room() {
    if (kept_.size() < room_) return true;
    if (!shared_) return false;
    constexpr std::int64_t kChunk = 1024;
    const std::int64_t before = shared_->reserved.fetch_add(kChunk);
    if (before >= static_cast<std::int64_t>(limit_) + shared_->forks.load() * kChunk) return false;
    room_ += static_cast<std::size_t>(kChunk);
    return true;
  }
  void mark_full() {
    full_ = true;
    kept_.clear();
    kept_.shrink_to_fit();
  }
  void keep(Point a, Point b) {
    if (full_) return;
    if (!room()) {
      mark_full();
      return;
    }
    const Slope s = slope_between(a, b);
    if constexpr (kPairs) {
      kept_.push_back({value_of(s), a, b});
    } else {
      kept_.push_back(value_of(s));
    }
  }

  double p_;
  double log_q_ = 0.0;
  std::size_t limit_;
  std::size_t room_;  // items this keeper may hold
  SplitMix64 random_;
  std::int64_t next_ = 0;
  bool full_ = false;
  std::vector<Item> kept_;
  // The room the parts of a pass reserved, and how many parts there were.
  struct Shared {
    std::atomic<std::int64_t> reserved{0};
    std::atomic<std::int64_t> forks{0};
  };
  std::shared_ptr<Shared> shared_;
};

// Stable merge sort of the items of Buckets, counting the inversions (pairs
// whose order it reverses) and handing each run of them to the visitor.
// Merges skip what is already in place, so a nearly sorted input costs
// little more than a pass, and the rest is merged from both ends at once
// (two independent chains of comparisons).
template <class Visitor>
class KeySort {
 public:
  KeySort(const Buckets& buckets, std::uint64_t* buffer, Visitor& visit)
      : buckets_(buckets), buffer_(buffer), visit_(visit) {}

  std::int64_t sort(std::uint64_t* v, std::size_t n) {
    if (n >= 2) sort_range(v, n);
    return count_;
  }

  // Merges the sorted v[0..h) and v[h..n) (the buffer holds n): the
  // inversions between the two.
  std::int64_t merge_sorted(std::uint64_t* v, std::size_t h, std::size_t n) {
    if (h > 0 && h < n) merge(v, h, n);
    return count_;
  }

 private:
  static constexpr std::size_t kShort = 12;
  // Ranges this long look whether the run is to stop first.
  static constexpr std::size_t kStopGrain = std::size_t{1} << 18;

  std::uint64_t before(std::uint64_t a, std::uint64_t b) const { return buckets_.before(a, b); }

  // The running count and the visitor's next wanted inversion, held in
  // locals while a merge runs (stores of items could otherwise alias them).
  struct Tally {
    std::int64_t count;
    std::int64_t next;
  };

  // left[0..count) each precede `right` in the input and follow it sorted.
  void passed(Tally& tally, const std::uint64_t* left, std::size_t count, std::uint64_t right) {
    if constexpr (Visitor::kMeets) {
      if (tally.count + static_cast<std::int64_t>(count) > tally.next) [[unlikely]] {
        visit_.meet(buckets_, left, count, right, tally.count);
        tally.next = visit_.next();
      }
    }
    tally.count += static_cast<std::int64_t>(count);
  }

  void insertion(std::uint64_t* v, std::size_t n) {
    Tally tally{count_, visit_.next()};
    for (std::size_t j = 1; j < n; ++j) {
      const std::uint64_t moving = v[j];
      std::size_t i = j;
      while (i > 0 && before(moving, v[i - 1])) --i;
      if (i == j) continue;
      passed(tally, v + i, j - i, moving);
      std::memmove(v + i + 1, v + i, (j - i) * sizeof(std::uint64_t));
      v[i] = moving;
    }
    count_ = tally.count;
  }

  void sort_range(std::uint64_t* v, std::size_t n) {
    if (n <= kShort) {
      insertion(v, n);
      return;
    }
    if (n >= kStopGrain) stop_point();
    const std::size_t h = n / 2;
    sort_range(v, h);
    sort_range(v + h, n - h);
    merge(v, h, n);
  }

  // Merges the sorted v[0..h) and v[h..n).
  void merge(std::uint64_t* v, std::size_t h, std::size_t n) {
    if (!before(v[h], v[h - 1])) return;
    // The left items before v[h], and the right ones after v[h - 1], stay.
    // What is left to merge begins with a right item and ends with a left
    // one, so the front never runs out of left items, nor the back of
    // right ones.
    const std::size_t i0 = first_after(v, h);
    const std::size_t j1 = first_not_before(v, h, n);
    const std::size_t nl = h - i0;
    const std::size_t total = j1 - i0;
    std::uint64_t* const left = buffer_;
    const std::uint64_t* const right = left + nl;
    std::memcpy(left, v + i0, total * sizeof(std::uint64_t));
    const auto nr = static_cast<std::ptrdiff_t>(total - nl);
    const auto nl_signed = static_cast<std::ptrdiff_t>(nl);
    // Front: the smallest `front` items; back: the largest `back`.
    const std::size_t front = total / 2;
    const std::size_t back = total - front;
    std::ptrdiff_t l = 0;
    std::ptrdiff_t r = 0;
    std::ptrdiff_t lb = nl_signed - 1;
    std::ptrdiff_t rb = nr - 1;
    std::uint64_t* out = v + i0;
    std::uint64_t* out_back = v + j1 - 1;
    std::size_t f = 0;
    std::size_t b = 0;
    Tally tally{count_, visit_.next()};
    // Without branches on the comparison: its outcome is a coin toss.
    const auto front_step = [&]() __attribute__((always_inline)) {
      const std::uint64_t pl = left[l];
      const std::uint64_t pr = right[r];
      const std::uint64_t take_right = before(pr, pl);
      const std::uint64_t mask = std::uint64_t{0} - take_right;
      passed(tally, left + l, static_cast<std::size_t>(nl_signed - l) & mask, pr);
      *out++ = (pr & mask) | (pl & ~mask);
      r += static_cast<std::ptrdiff_t>(take_right);
      l += static_cast<std::ptrdiff_t>(take_right ^ 1);
    };
    const auto back_step = [&]() __attribute__((always_inline)) {
      const std::uint64_t ql = left[lb];
      const std::uint64_t qr = right[rb];
      const std::uint64_t take_left = before(qr, ql);
      const std::uint64_t mask = std::uint64_t{0} - take_left;
      passed(tally, left + lb + 1, static_cast<std::size_t>(nl_signed - 1 - lb) & ~mask, qr);
      *out_back-- = (ql & mask) | (qr & ~mask);
      lb -= static_cast<std::ptrdiff_t>(take_left);
      rb -= static_cast<std::ptrdiff_t>(take_left ^ 1);
    };
    while (f < front && r < nr && lb >= 0) {
      front_step();
      back_step();
      ++f;
      ++b;
    }
    for (; f < front && r < nr; ++f) front_step();
    // The right items are out: the rest of the front is left items.
    if (f < front) std::memcpy(out, left + l, (front - f) * sizeof(std::uint64_t));
    for (; b < back && lb >= 0; ++b) back_step();
    // The left items are out: the rest of the back is right items, each
    // before every left item.
    for (; b < back; ++b) {
      passed(tally, left, nl, right[rb]);
      *out_back-- = right[rb--];
    }
    count_ = tally.count;
  }

  // The first i < h with v[h] before v[i] (there is one: v[h - 1]),
  // searched outwards from h - 1.
  std::size_t first_after(const std::uint64_t* v, std::size_t h) const {
    std::size_t yes = h - 1;  // v[h] before v[yes]
    std::size_t no = 0;       // v[h] not before v[no], once found
    for (std::size_t step = 1;; step *= 2) {
      if (step > yes) {
        if (before(v[h], v[0])) return 0;
        break;
      }
      const std::size_t probe = yes - step;
      if (!before(v[h], v[probe])) {
        no = probe;
        break;
      }
      yes = probe;
    }
    while (yes - no > 1) {
      const std::size_t mid = no + (yes - no) / 2;
      if (before(v[h], v[mid])) {
        yes = mid;
      } else {
        no = mid;
      }
    }
    return yes;
  }

  // The first j in (h, n] with v[j] not before v[h - 1] (n if none).
  std::size_t first_not_before(const std::uint64_t* v, std::size_t h, std::size_t n) const {
    std::size_t yes = h;  // v[yes] before v[h - 1]
    std::size_t step = 1;
    std::size_t no = n;
    while (yes + step < n) {
      const std::size_t probe = yes + step;
      if (before(v[probe], v[h - 1])) {
        yes = probe;
        step *= 2;
      } else {
        no = probe;
        break;
      }
    }
    // v[yes] before v[h - 1], v[no] not (or no == n): the answer is in (yes, no].
    while (no - yes > 1) {
      const std::size_t mid = yes + (no - yes) / 2;
      if (before(v[mid], v[h - 1])) {
        yes = mid;
      } else {
        no = mid;
      }
    }
    return no;
  }

  const Buckets& buckets_;
  std::uint64_t* buffer_;
  Visitor& visit_;
  std::int64_t count_ = 0;
};

// The finite points ordered by year, then by value, as their bits.
std::vector<std::uint64_t> finite_points(std::span<const float> years,
                                         std::span<const float> values) {
  std::vector<std::uint64_t> p;
  const std::size_t n = std::min(years.size(), values.size());
  p.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isfinite(years[i]) && std::isfinite(values[i])) {
      p.push_back(bits_of({years[i], values[i]}));
    }
  }
  const auto by_year = [](std::uint64_t a_bits, std::uint64_t b_bits) {
    const Point a = point_of(a_bits);
    const Point b = point_of(b_bits);
    return a.t < b.t || (a.t == b.t && a.x < b.x);
  };
  if (!std::is_sorted(p.begin(), p.end(), by_year)) std::sort(p.begin(), p.end(), by_year);
  return p;
}

std::int64_t distinct_year_pairs(const std::vector<std::uint64_t>& p) {
  const auto n = static_cast<std::int64_t>(p.size());
  std::int64_t pairs = n * (n - 1) / 2;
  for (std::size_t y = 0; y < p.size();) {
    std::size_t z = y + 1;
    while (z < p.size() && point_of(p[z]).t == point_of(p[y]).t) ++z;
    const auto same = static_cast<std::int64_t>(z - y);
    pairs -= same * (same - 1) / 2;
    y = z;
  }
  return pairs;
}

// Reorders a[lo..hi) (lo <= k < hi) so that a[k] is the value of rank k
// there, with none greater before it and none smaller after it, as
// std::nth_element: Hoare's selection ("Algorithm 65: find", Communications
// of the ACM 4(7), 1961) around the median of three, each partition
// Lomuto's with its swap made unconditional, so that no branch hangs on a
// comparison (slopes in pair order are as likely either way, and
// mispredicted branches were most of std::nth_element's time at 80 values);
// values equal to the pivot are gathered after the smaller ones, so ties end
// it. Beyond 2 log2 n rounds (a pattern against the pivots) the rest goes to
// std::nth_element, whose introselect bounds the time.
void select_rank(double* a, std::size_t lo, std::size_t hi, std::size_t k) {
  constexpr std::size_t kSorted = 16;  // ranges this short are sorted
  int rounds = 2 * std::bit_width(hi - lo);
  while (hi - lo > kSorted) {
    if (--rounds < 0) {
      std::nth_element(a + lo, a + k, a + hi);
      return;
    }
    const double x = a[lo];
    const double y = a[lo + (hi - lo) / 2];
    const double z = a[hi - 1];
    const double pivot = std::max(std::min(x, y), std::min(std::max(x, y), z));
    std::size_t less = lo;  // a[lo..less) < pivot
    for (std::size_t i = lo; i < hi; ++i) {
      const double v = a[i];
      a[i] = a[less];
      a[less] = v;
      less += static_cast<std::size_t>(v < pivot);
    }
    if (k < less) {
      hi = less;
      continue;
    }
    std::size_t equal = less;  // a[less..equal) == pivot
    for (std::size_t i = less; i < hi; ++i) {
      const double v = a[i];
      a[i] = a[equal];
      a[equal] = v;
      equal += static_cast<std::size_t>(v == pivot);
    }
    if (k < equal) return;
    lo = equal;
  }
  std::sort(a + lo, a + hi);
}

// The values of 0-based ranks `first` and `last` (first or first + 1) among
// `slopes`, which it reorders, knowing that slopes[0..from) are the `from`
// smallest (from <= first; a selection before left them so).
std::pair<double, double> ranks_among(std::vector<double>& slopes, std::int64_t from,
                                      std::int64_t first, std::int64_t last) {
  const auto wanted = slopes.begin() + static_cast<std::ptrdiff_t>(first);
  select_rank(slopes.data(), static_cast<std::size_t>(from), slopes.size(),
              static_cast<std::size_t>(first));
  if (last == first) return {*wanted, *wanted};
  return {*wanted, *std::min_element(wanted + 1, slopes.end())};
}

// The values of 0-based ranks `first` and `last` (first or first + 1) among
// `slopes`, which it reorders.
std::pair<double, double> ranks_among(std::vector<double>& slopes, std::int64_t first,
                                      std::int64_t last) {
  return ranks_among(slopes, 0, first, last);
}

// Everything one selection shares: the points, their extents, the sizes.
struct Context {
  std::int64_t total = 0;  // pairs of distinct years
  double t0 = 0.0, x0 = 0.0, t_extent = 0.0, x_extent = 0.0;
  std::int64_t listing_limit = 0;
  std::size_t sample_size = 0;
  std::size_t first_sample_size = 0;
  SplitMix64 random{0x5eed'7e11'5a3bULL};
  // The threads of the passes (none: each pass on the calling thread), and
  // the parts a pass is cut into (a power of two; 1: not cut).
  PartPool* pool = nullptr;
  std::size_t parts = 1;

  Keys keys(Slope c) const { return Keys(c, t0, x0, t_extent, x_extent); }
};

// The stable merge sort of KeySort over v[0..n) in `parts` blocks (a power
// of two) on the pool's threads: each block sorted on its own, then
// neighbours merged, level by level, each block and merge with its own
// visitor forked from `visit` and taken back into it. The same order and
// count as one KeySort; the inversions are met in another order.
template <class Visitor>
std::int64_t sort_in_parts(PartPool& pool, std::size_t parts, const Buckets& buckets,
                           std::uint64_t* v, std::uint64_t* buffer, std::size_t n, Visitor& visit,
                           SplitMix64& random) {
  const auto at = [&](std::size_t k) { return n * k / parts; };
  std::vector<std::int64_t> counts(parts, 0);
  for (std::size_t width = 0; width < parts; width = std::max<std::size_t>(2 * width, 1)) {
    // width 0: the blocks; then merges of two runs of `width` blocks.
    const std::size_t jobs = width == 0 ? parts : parts / (2 * width);
    std::vector<Visitor> visitors;
    visitors.reserve(jobs);
    // Most of the inversions lie within the blocks: their keepers get room
    // for their share of the limit, the merges' for a little.
    const double share =
        width == 0 ? 1.0 / static_cast<double>(parts) : 1.0 / 64.0 / static_cast<double>(jobs);
    for (std::size_t j = 0; j < jobs; ++j) visitors.push_back(visit.fork(random.next(), share));
    pool.run(jobs, [&](std::size_t j) {
      stop_point();
      if (width == 0) {
        counts[j] += KeySort<Visitor>(buckets, buffer + at(j), visitors[j])
                         .sort(v + at(j), at(j + 1) - at(j));
        return;
      }
      const std::size_t first = at(2 * width * j);
      const std::size_t middle = at(2 * width * j + width);
      const std::size_t end = at(2 * width * (j + 1));
      counts[j] += KeySort<Visitor>(buckets, buffer + first, visitors[j])
                       .merge_sorted(v + first, middle - first, end - first);
    });
    visit.absorb(visitors);
  }
  std::int64_t total = 0;
  for (const std::int64_t c : counts) total += c;
  return total;
}

// How the pairs stand against a candidate slope c.
struct Standing {
  std::int64_t below = 0;  // pairs with slope < c
  std::int64_t equal = 0;  // pairs with slope == c
};

// A pair of 1-based ranks: one (first == last), or two next to each other.
struct Ranks {
  std::int64_t first;
  std::int64_t last;
};

// The two candidates a round shared by several pairs of ranks chose for one
// of them, and how many pairs its sample put between the two.
struct Hint {
  std::array<Slope, 2> candidates;
  double between;
};

// What the rounds shared by several pairs of ranks left: the slopes of each
// (when the interval holding all of them was listed), or two candidates for
// each (once the sample set them apart), or neither (each is then searched
// from the interval reached).
struct Parted {
  std::vector<std::pair<double, double>> found;
  std::vector<Hint> hints;
};

// One interval (lo, hi) of slopes holding the wanted ranks, with the points
// in lo's order, and a sample of the pairs inside.
class Search {
 public:
  Search(Context& context, std::vector<std::uint64_t> lo_order, Slope lo, Slope hi,
         std::int64_t below_lo, std::int64_t below_hi, std::vector<Drawn> sample)
      : cx_(context),
        lo_order_(std::move(lo_order)),
        lo_(lo),
        hi_(hi),
        below_lo_(below_lo),
        below_hi_(below_hi),
        sample_(std::move(sample)) {}

  // The slopes of 1-based ranks first and last (last is first or
  // first + 1), below_lo < first <= last <= below_hi.
  std::pair<double, double> find(std::int64_t first, std::int64_t last);

  // The lower end reached, for a search of a greater rank: its slope, the
  // pairs at or below it, and the points in its order (taken).
  struct LowerEnd {
    Slope slope;
    std::int64_t below = 0;
    std::vector<std::uint64_t> order;
  };
  LowerEnd take_lower_end() { return {lo_, below_lo_, std::move(lo_order_)}; }

  // The upper end reached and the pairs below it.
  Slope hi() const { return hi_; }
  std::int64_t below_hi() const { return below_hi_; }

  // Rounds for several pairs of ranks at once (ascending, all inside),
  // narrowing the interval around all of them until its sample sets them
  // apart or a candidate falls among them.
  Parted part(std::span<const Ranks> groups);

  // The candidates of this search's first round, chosen by part().
  void take_hint(const Hint& hint) { hint_ = hint; }

 private:
  bool strictly_inside(Slope c) const {
    return compare_slopes(c, lo_) > 0 && compare_slopes(c, hi_) < 0;
  }
  bool lo_is_infinite() const { return lo_.run == 0.0; }
  bool hi_is_infinite() const { return hi_.run == 0.0; }

  // Sorts the points of lo's order by c's keys (into sorted_): the pairs
  // below c and at c; the visitor meets the pairs with lo < slope < c.
  template <class Visitor>
  Standing stand(Slope c, Visitor& visit) {
    stop_point();
    const Keys keys = cx_.keys(c);
    const std::size_t n = lo_order_.size();
    sorted_.resize(n);
    buffer_.resize(n);
    Buckets buckets(keys, lo_order_.data());
    std::int64_t inside = 0;
    if (cx_.parts > 1) {
      buckets.fill(*cx_.pool, cx_.parts, n, sorted_.data());
      inside = sort_in_parts(*cx_.pool, cx_.parts, buckets, sorted_.data(), buffer_.data(), n,
                             visit, cx_.random);
    } else {
      buckets.fill(n, sorted_.data());
      inside = KeySort<Visitor>(buckets, buffer_.data(), visit).sort(sorted_.data(), n);
    }
    Standing s;
    s.below = below_lo_ + inside;
    if (cx_.parts > 1) {
      const std::vector<std::size_t> at = run_bounds(buckets);
      std::vector<std::int64_t> equal(cx_.parts, 0);
      cx_.pool->run(cx_.parts,
                    [&](std::size_t k) { equal[k] = equal_pairs(buckets, at[k], at[k + 1]); });
      for (const std::int64_t e : equal) s.equal += e;
    } else {
      s.equal = equal_pairs(buckets, 0, n);
    }
    return s;
  }

  // The end of the run of equal keys that begins at sorted_[begin].
  std::size_t run_end(const Buckets& buckets, std::size_t begin) const {
    std::size_t end = begin + 1;
    while (end < sorted_.size() && buckets.tied(sorted_[begin], sorted_[end])) ++end;
    return end;
  }

  // The places that cut sorted_ into cx_.parts ranges (the first 0, the
  // last its size), none inside a run of equal keys.
  std::vector<std::size_t> run_bounds(const Buckets& buckets) const {
    const std::size_t n = sorted_.size();
    std::vector<std::size_t> at(cx_.parts + 1, n);
    at[0] = 0;
    for (std::size_t k = 1; k < cx_.parts; ++k) {
      std::size_t b = std::max(n * k / cx_.parts, at[k - 1]);
      while (b > 0 && b < n && buckets.tied(sorted_[b - 1], sorted_[b])) ++b;
      at[k] = b;
    }
    return at;
  }

  // The pairs with slope exactly c among the runs of sorted_[begin..end):
  // equal keys of different years (within a run the points are in year
  // order).
  std::int64_t equal_pairs(const Buckets& buckets, std::size_t begin, std::size_t end) const {
    std::int64_t equal = 0;
    while (begin < end) {
      const std::size_t stop = run_end(buckets, begin);
      if (stop - begin > 1) {
        const auto run = static_cast<std::int64_t>(stop - begin);
        std::int64_t pairs = run * (run - 1) / 2;
        for (std::size_t y = begin; y < stop;) {
          std::size_t z = y + 1;
          while (z < stop && buckets.point(sorted_[z]).t == buckets.point(sorted_[y]).t) ++z;
          const auto same = static_cast<std::int64_t>(z - y);
          pairs -= same * (same - 1) / 2;
          y = z;
        }
        equal += pairs;
      }
      begin = stop;
    }
    return equal;
  }

  // The points of the runs of sorted_[begin..end) into out, each run
  // reversed.
  void reverse_runs(const Buckets& buckets, std::size_t begin, std::size_t end,
                    std::uint64_t* out) const {
    const std::size_t n = sorted_.size();
    while (begin < end) {
      const std::size_t stop = run_end(buckets, begin);
      for (std::size_t m = begin; m < stop; ++m) {
        // The first pass's order is a shuffle of the points: fetch ahead.
        if (m + 16 < n) __builtin_prefetch(lo_order_.data() + (sorted_[m + 16] & 0xffffffffu));
        out[begin + stop - 1 - m] = lo_order_[sorted_[m] & 0xffffffffu];
      }
      begin = stop;
    }
  }

  // The points in the order of the last stand(), at slope c, as a lower
  // end: points of equal key by year descending, so that re-ordering them by
  // a greater slope's key reverses only the pairs with slopes strictly
  // between the two. Written into `out`.
  void order_as_lower_end(Slope c, std::vector<std::uint64_t>& out) const {
    const Keys keys = cx_.keys(c);
    const Buckets buckets(keys, lo_order_.data());
    const std::size_t n = sorted_.size();
    out.resize(n);
    if (cx_.parts > 1) {
      const std::vector<std::size_t> at = run_bounds(buckets);
      cx_.pool->run(cx_.parts,
                    [&](std::size_t k) { reverse_runs(buckets, at[k], at[k + 1], out.data()); });
    } else {
      reverse_runs(buckets, 0, n, out.data());
    }
  }

  // The pairs of the sample still strictly inside.
  void keep_sample_inside() {
    const double lo_rounded = value_of(lo_);
    const double hi_rounded = value_of(hi_);
    std::erase_if(sample_, [&](const Drawn& d) {
      if (d.slope < lo_rounded || d.slope > hi_rounded) return true;
      if (d.slope > lo_rounded && d.slope < hi_rounded) return false;
      return !strictly_inside(slope_between(d.a, d.b));
    });
  }

  // The rounded slopes of up to `count` pairs drawn uniformly from the
  // `inside` pairs of the interval, by drawing from all pairs of distinct
  // years and keeping those whose rounded slope lies strictly between the
  // rounded ends (a pair rounded onto an end is left out).
  std::vector<double> draw_from_all_pairs(std::size_t count, std::int64_t inside) {
    const std::uint64_t* const p = lo_order_.data();
    const auto n = static_cast<std::uint32_t>(lo_order_.size());
    const double lo_rounded = value_of(lo_);
    const double hi_rounded = value_of(hi_);
    const double share = static_cast<double>(inside) / static_cast<double>(cx_.total);
    const auto draws = static_cast<std::size_t>(2.0 * static_cast<double>(count) / share) + 64;
    std::vector<double> drawn;
    drawn.reserve(count);
    // In batches whose points are fetched ahead: the draws are random
    // reads over the whole series.
    constexpr std::size_t kBatch = 32;
    std::array<std::uint32_t, 2 * kBatch> at{};
    for (std::size_t batches = 1; drawn.size() < count && batches * kBatch <= draws; ++batches) {
      if (batches % 4096 == 0) stop_point();
      for (std::uint32_t& i : at) {
        i = cx_.random.below(n);
        __builtin_prefetch(p + i);
      }
      for (std::size_t k = 0; k < kBatch && drawn.size() < count; ++k) {
        Point a = point_of(p[at[2 * k]]);
        Point b = point_of(p[at[2 * k + 1]]);
        if (a.t == b.t) continue;
        if (a.t > b.t) std::swap(a, b);
        const double slope = value_of(slope_between(a, b));
        if (slope > lo_rounded && slope < hi_rounded) drawn.push_back(slope);
      }
    }
    return drawn;
  }

  // A candidate's counts, and what its pass kept for the next round.
  struct Pass {
    Standing standing;
    std::vector<Drawn> sample;  // a sample of the pairs between lo and c
    std::vector<double> listed;
    bool whole = false;  // listed holds every pair between lo and c
  };

  // Counts at c. Once the lower end has moved to the candidate before c,
  // the pass meets exactly the pairs of the next interval (about `between`
  // of them): it lists them when few, else it samples them.
  Pass stand_for_next(Slope c, bool draws_next, double between) {
    Pass pass;
    if (draws_next && between * 2.0 <= static_cast<double>(cx_.listing_limit)) {
      Keeper<false> keeper(1.0, static_cast<std::size_t>(cx_.listing_limit), cx_.random.next());
      pass.standing = stand(c, keeper);
      pass.whole = !keeper.full();
      pass.listed = std::move(keeper.kept());
    } else if (draws_next) {
      const double p = static_cast<double>(cx_.sample_size) / std::max(between, 1.0);
      Keeper<true> keeper(p, 2 * cx_.sample_size, cx_.random.next());
      pass.standing = stand(c, keeper);
      if (!keeper.full()) pass.sample = std::move(keeper.kept());
    } else {
      CountOnly none;
      pass.standing = stand(c, none);
    }
    return pass;
  }

  // c, with `at_or_below` pairs at or below it, becomes the lower end.
  void raise_lower_end(Slope c, std::int64_t at_or_below) {
    order_as_lower_end(c, buffer_);
    std::swap(lo_order_, buffer_);
    lo_ = c;
    below_lo_ = at_or_below;
    keep_sample_inside();
  }

  // c, with `below` pairs below it, becomes the upper end; the next round
  // takes the pairs its pass kept, else the sample's pairs inside.
  void lower_upper_end(Slope c, std::int64_t below, Pass& pass) {
    hi_ = c;
    below_hi_ = below;
    if (pass.whole) {
      listed_ = std::move(pass.listed);
      complete_ = true;
    } else if (!pass.sample.empty()) {
      sample_ = std::move(pass.sample);
    } else {
      keep_sample_inside();
    }
  }

  // One pass from lo's order to hi's: the pairs inside, listed when they
  // are few enough, else a sample of them.
  void pass_to_hi(std::int64_t inside) {
    if (inside <= cx_.listing_limit) {
      Keeper<false> keeper(1.0, static_cast<std::size_t>(inside), cx_.random.next());
      stand(hi_, keeper);
      listed_ = std::move(keeper.kept());
      complete_ = true;
      return;
    }
    const double p = static_cast<double>(cx_.sample_size) / static_cast<double>(inside);
    Keeper<true> keeper(p, 2 * cx_.sample_size, cx_.random.next());
    stand(hi_, keeper);
    if (!keeper.full()) sample_ = std::move(keeper.kept());
  }

  Context& cx_;
  std::vector<std::uint64_t> lo_order_;  // the points in lo's order
  Slope lo_;
  Slope hi_;
  std::int64_t below_lo_;
  std::int64_t below_hi_;
  std::vector<Drawn> sample_;
  std::vector<double> listed_;  // every pair inside, when complete_
  bool complete_ = false;
  std::vector<std::uint64_t> sorted_;  // the last stand()'s items, sorted
  std::vector<std::uint64_t> buffer_;
  std::optional<Hint> hint_;
};

std::pair<double, double> Search::find(std::int64_t first, std::int64_t last) {
  for (;;) {
    stop_point();
    const std::int64_t inside = below_hi_ - below_lo_;
    if (complete_) return ranks_among(listed_, first - below_lo_ - 1, last - below_lo_ - 1);
    if (inside <= cx_.listing_limit) {
      pass_to_hi(inside);
      continue;
    }
    // Two candidates three standard deviations either side of the wanted
    // ranks' place in the sample (whose order need not be exact), and the
    // share of the interval between them as the sample sees it.
    const double q = static_cast<double>(first - below_lo_) / static_cast<double>(inside);
    const auto places = [&](std::size_t sample_size) {
      const double size = static_cast<double>(sample_size);
      const double spread = 3.0 * std::sqrt(size * q * (1.0 - q)) + 1.0;
      const auto place = [&](double at) {
        return static_cast<std::ptrdiff_t>(std::clamp(at, 0.0, size - 1.0));
      };
      return std::pair{place(q * size - spread), place(q * size + spread)};
    };
    std::array<Slope, 2> candidates{};
    double share = 1.0;
    const bool wide = !hint_ && sample_.size() * 4 < cx_.sample_size && inside * 8 >= cx_.total;
    std::vector<double> drawn;
    if (wide) drawn = draw_from_all_pairs(cx_.first_sample_size, inside);
    const bool hinted = hint_.has_value();
    double between = 0.0;
    if (hinted) {
      candidates = hint_->candidates;
      between = hint_->between;
      hint_.reset();
    } else if (!drawn.empty()) {
      // An interval that holds a good share of all pairs (the first
      // round's) is sampled from all pairs, keeping rounded slopes only: one
      // strictly between the rounded ends is strictly inside, and serves as
      // candidate.
      const auto [k_below, k_above] = places(drawn.size());
      std::nth_element(drawn.begin(), drawn.begin() + k_below, drawn.end());
      candidates[0] = {drawn[static_cast<std::size_t>(k_below)], 1.0};
      std::nth_element(drawn.begin(), drawn.begin() + k_above, drawn.end());
      candidates[1] = {drawn[static_cast<std::size_t>(k_above)], 1.0};
      share = static_cast<double>(k_above - k_below + 1) / static_cast<double>(drawn.size());
    } else {
      // What is left of a sample after a round whose pass drew none is too
      // small for good candidates: a pass draws another.
      if (sample_.size() * 4 < cx_.sample_size) {
        sample_.clear();
        pass_to_hi(inside);
        if (complete_ || sample_.empty()) continue;  // listed, or a sample that overflowed
      }
      const auto [k_below, k_above] = places(sample_.size());
      const auto by_slope = [](const Drawn& a, const Drawn& b) { return a.slope < b.slope; };
      std::nth_element(sample_.begin(), sample_.begin() + k_below, sample_.end(), by_slope);
      const Drawn below = sample_[static_cast<std::size_t>(k_below)];
      std::nth_element(sample_.begin(), sample_.begin() + k_above, sample_.end(), by_slope);
      const Drawn above = sample_[static_cast<std::size_t>(k_above)];
      candidates = {slope_between(below.a, below.b), slope_between(above.a, above.b)};
      share = static_cast<double>(k_above - k_below + 1) / static_cast<double>(sample_.size());
    }
    if (!hinted) between = static_cast<double>(inside) * share;
    bool lower_end_moved = false;
    for (const Slope c : candidates) {
      // Each candidate lies strictly inside, so each round narrows the interval.
      if (!strictly_inside(c)) continue;
      Pass pass = stand_for_next(c, lower_end_moved, between);
      const Standing s = pass.standing;
      const std::int64_t up_to = s.below + s.equal;
      if (s.below < first && last <= up_to) return {value_of(c), value_of(c)};
      if (last <= s.below) {
        lower_upper_end(c, s.below, pass);
        break;  // the second candidate is above this one
      }
      if (first > up_to) {
        raise_lower_end(c, up_to);
        lower_end_moved = true;
        continue;
      }
      // The two ranks fall on either side of c's slope, or one on it: each
      // side is searched on its own, the lower from lo's order, the upper
      // from c's.
      std::pair<double, double> result;
      const Slope upper_hi = hi_;
      const std::int64_t upper_below_hi = below_hi_;
      std::vector<std::uint64_t> order;
      order_as_lower_end(c, order);
      std::vector<Drawn> upper_sample;
      for (const Drawn& d : sample_) {
        if (compare_slopes(slope_between(d.a, d.b), c) > 0) upper_sample.push_back(d);
      }
      if (first <= s.below) {
        hi_ = c;
        below_hi_ = s.below;
        if (pass.whole) {
          listed_ = std::move(pass.listed);
          complete_ = true;
        } else {
          keep_sample_inside();
        }
        result.first = find(first, first).first;
      } else {
        result.first = value_of(c);
      }
      if (last <= up_to) {
        result.second = value_of(c);
      } else {
        Search upper(cx_, std::move(order), c, upper_hi, up_to, upper_below_hi,
                     std::move(upper_sample));
        result.second = upper.find(last, last).first;
      }
      return result;
    }
  }
}

Parted Search::part(std::span<const Ranks> groups) {
  const std::int64_t first = groups.front().first;
  const std::int64_t last = groups.back().last;
  for (;;) {
    stop_point();
    const std::int64_t inside = below_hi_ - below_lo_;
    Parted parted;
    if (complete_) {
      // Every pair inside listed: each pair of ranks selected among them,
      // ascending, each selection leaving the smaller slopes before it.
      std::int64_t from = 0;
      for (const Ranks r : groups) {
        parted.found.push_back(
            ranks_among(listed_, from, r.first - below_lo_ - 1, r.last - below_lo_ - 1));
        from = r.first - below_lo_ - 1;
      }
      return parted;
    }
    if (inside <= cx_.listing_limit) {
      pass_to_hi(inside);
      continue;
    }
    // The sample's slopes, rounded (the first round's, drawn from all
    // pairs) or as pairs (drawn by the last pass).
    const bool wide = sample_.size() * 4 < cx_.sample_size && inside * 8 >= cx_.total;
    std::vector<double> drawn;
    if (wide) drawn = draw_from_all_pairs(cx_.first_sample_size, inside);
    if (drawn.empty() && sample_.size() * 4 < cx_.sample_size) {
      sample_.clear();
      pass_to_hi(inside);
      if (complete_ || sample_.empty()) return parted;  // a sample that overflowed
    }
    const std::size_t size = drawn.empty() ? sample_.size() : drawn.size();
    // Each pair of ranks' two places in the sample, three standard
    // deviations either side of where the sample puts it.
    const auto place = [&](std::int64_t rank, double side) {
      const double q = static_cast<double>(rank - below_lo_) / static_cast<double>(inside);
      const double n = static_cast<double>(size);
      const double spread = 3.0 * std::sqrt(n * q * (1.0 - q)) + 1.0;
      return static_cast<std::ptrdiff_t>(std::clamp(q * n + side * spread, 0.0, n - 1.0));
    };
    std::vector<std::ptrdiff_t> places;
    for (const Ranks r : groups) {
      places.push_back(place(r.first, -1.0));
      places.push_back(place(r.last, 1.0));
    }
    bool apart = true;
    for (std::size_t k = 1; k + 1 < places.size(); k += 2)
      apart = apart && places[k] < places[k + 1];
    // The sample's slope at each place, ascending (each selection leaves
    // the smaller ones before it).
    const auto slopes_at_places = [&](std::span<const std::ptrdiff_t> at) {
      std::vector<Slope> out;
      std::ptrdiff_t from = 0;
      for (const std::ptrdiff_t k : at) {
        if (drawn.empty()) {
          const auto by_slope = [](const Drawn& a, const Drawn& b) { return a.slope < b.slope; };
          std::nth_element(sample_.begin() + from, sample_.begin() + k, sample_.end(), by_slope);
          const Drawn d = sample_[static_cast<std::size_t>(k)];
          out.push_back(slope_between(d.a, d.b));
        } else {
          std::nth_element(drawn.begin() + from, drawn.begin() + k, drawn.end());
          out.push_back({drawn[static_cast<std::size_t>(k)], 1.0});
        }
        from = k;
      }
      return out;
    };
    const auto share = [&](std::ptrdiff_t below, std::ptrdiff_t above) {
      return static_cast<double>(above - below + 1) / static_cast<double>(size);
    };
    if (apart) {
      const std::vector<Slope> c = slopes_at_places(places);
      for (std::size_t k = 0; k < groups.size(); ++k) {
        parted.hints.push_back(
            {{c[2 * k], c[2 * k + 1]},
             static_cast<double>(inside) * share(places[2 * k], places[2 * k + 1])});
      }
      return parted;
    }
    // One round for all: below the first rank and above the last.
    const std::ptrdiff_t ends[] = {places.front(), places.back()};
    const std::vector<Slope> candidates = slopes_at_places(ends);
    const double between = static_cast<double>(inside) * share(ends[0], ends[1]);
    bool lower_end_moved = false;
    for (const Slope c : candidates) {
      if (!strictly_inside(c)) continue;
      Pass pass = stand_for_next(c, lower_end_moved, between);
      const Standing s = pass.standing;
      const std::int64_t up_to = s.below + s.equal;
      if (first > up_to) {
        raise_lower_end(c, up_to);
        lower_end_moved = true;
        continue;
      }
      // A candidate among the wanted ranks: each pair is searched on its own
      // from the interval reached.
      if (last > s.below) return parted;
      lower_upper_end(c, s.below, pass);
      break;
    }
  }
}

// All slopes of a short series, listed.
std::vector<double> all_slopes(const std::vector<std::uint64_t>& bits) {
  std::vector<Point> p(bits.size());
  std::transform(bits.begin(), bits.end(), p.begin(), point_of);
  std::vector<double> slopes;
  for (std::size_t i = 0; i < p.size(); ++i) {
    for (std::size_t j = i + 1; j < p.size(); ++j) {
      if (p[j].t != p[i].t) slopes.push_back(value_of(slope_between(p[i], p[j])));
    }
  }
  return slopes;
}

// The slopes of each pair of ranks among all the slopes of a short series,
// as find_slopes gives them, from the slopes between two bounds only: the
// slopes of a sample of pairs set bounds about the wanted ranks, one pass
// over the pairs counts the slopes below the lower bound and keeps those
// between the two, and the ranks are selected among the kept ones (the
// sampling step of Floyd and Rivest's SELECT, "Expected time bounds for
// selection", Communications of the ACM 18(3), 1975). None when the bounds
// leave a wanted rank out; the ranks are then selected among all the slopes.
std::optional<std::vector<std::pair<double, double>>> bracketed_slopes(
    const std::vector<std::uint64_t>& bits, std::int64_t total, std::span<const Ranks> wanted) {
  constexpr std::size_t kSample = 256;
  // 2.5 standard deviations of a sample quantile's rank (at most sqrt(kSample) / 2).
  constexpr std::int64_t kMargin = 20;
  // Fewer pairs are selected among all at once.
  constexpr std::int64_t kFewestPairs = 1024;
  if (total < kFewestPairs || wanted.empty()) return std::nullopt;
  std::vector<Point> p(bits.size());
  std::transform(bits.begin(), bits.end(), p.begin(), point_of);
  // The first point of a later year than each point's.
  std::vector<std::uint32_t> later(p.size());
  for (std::size_t i = p.size(); i-- > 0;) {
    later[i] =
        i + 1 < p.size() && p[i + 1].t == p[i].t ? later[i + 1] : static_cast<std::uint32_t>(i + 1);
  }
  // The sample: pairs drawn at random, those of one year drawn again.
  SplitMix64 random{0x5a3b'7e11'5eedULL};
  const auto n = static_cast<std::uint32_t>(p.size());
  std::vector<double> sample;
  sample.reserve(kSample);
  for (std::size_t tries = 0; sample.size() < kSample; ++tries) {
    if (tries >= 8 * kSample) return std::nullopt;  // most pairs share a year
    std::uint32_t i = random.below(n);
    std::uint32_t j = random.below(n);
    if (p[i].t == p[j].t) continue;
    if (j < i) std::swap(i, j);
    sample.push_back(value_of(slope_between(p[i], p[j])));
  }
  const std::int64_t lowest = wanted.front().first - 1;  // 0-based ranks
  const std::int64_t highest = wanted.back().last - 1;
  const auto m = static_cast<std::int64_t>(kSample);
  const std::int64_t a = lowest * m / total - kMargin;
  const std::int64_t b = highest * m / total + kMargin;
  double low = -std::numeric_limits<double>::infinity();
  double high = std::numeric_limits<double>::infinity();
  if (a >= 0) {
    select_rank(sample.data(), 0, kSample, static_cast<std::size_t>(a));
    low = sample[static_cast<std::size_t>(a)];
  }
  if (b < m) {
    select_rank(sample.data(), static_cast<std::size_t>(std::max<std::int64_t>(a, 0)), kSample,
                static_cast<std::size_t>(b));
    high = sample[static_cast<std::size_t>(b)];
  }
  std::vector<double> kept(static_cast<std::size_t>(total));
  std::size_t count = 0;
  std::int64_t below = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    for (std::size_t j = later[i]; j < p.size(); ++j) {
      const double v = value_of(slope_between(p[i], p[j]));
      kept[count] = v;
      below += static_cast<std::int64_t>(v < low);
      count += static_cast<std::size_t>((v >= low) & (v <= high));
    }
  }
  if (below > lowest || below + static_cast<std::int64_t>(count) <= highest) return std::nullopt;
  kept.resize(count);
  std::vector<std::pair<double, double>> found;
  found.reserve(wanted.size());
  // Ascending: each selection leaves the smaller slopes before its rank.
  std::int64_t from = 0;
  for (const Ranks r : wanted) {
    found.push_back(ranks_among(kept, from, r.first - 1 - below, r.last - 1 - below));
    from = r.first - 1 - below;
  }
  return found;
}

double median_of(std::vector<double> v) {
  const std::size_t half = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(half), v.end());
  const double upper = v[half];
  if (v.size() % 2 == 1) return upper;
  const double lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(half));
  return (lower + upper) / 2.0;
}

// The slopes of each pair of ranks (1 <= first <= last <= the pairs of
// distinct years), given in ascending order of rank. While the ranks lie so
// close that a sample cannot set them apart they share their rounds; then
// each is searched on its own, from the lower end the one before reached
// (so that its first counts move the points little), its first round's
// candidates chosen by the last shared sample.
std::vector<std::pair<double, double>> find_slopes(std::vector<std::uint64_t> points,
                                                   std::int64_t total,
                                                   std::span<const Ranks> wanted,
                                                   const TheilSenTuning& tuning) {
  std::vector<std::pair<double, double>> found;
  const std::int64_t all_pairs_up_to = tuning.all_pairs_up_to > 0 ? tuning.all_pairs_up_to : 65536;
  if (total <= all_pairs_up_to) {
    if (auto bracketed = bracketed_slopes(points, total, wanted)) return std::move(*bracketed);
    std::vector<double> slopes = all_slopes(points);
    // Ascending: each selection leaves the smaller slopes before its rank.
    std::int64_t from = 0;
    for (const Ranks r : wanted) {
      found.push_back(ranks_among(slopes, from, r.first - 1, r.last - 1));
      from = r.first - 1;
    }
    return found;
  }
  const auto n = static_cast<std::int64_t>(points.size());
  Context cx;
  cx.total = total;
  // Listed slopes take 8 bytes, sampled pairs 24: at most half a listed
  // slope and an eighth of a sampled pair for each point.
  cx.listing_limit =
      tuning.listing_limit > 0 ? tuning.listing_limit : std::max<std::int64_t>(n / 2, 65536);
  cx.sample_size = static_cast<std::size_t>(
      tuning.sample_size > 0 ? tuning.sample_size : std::max<std::int64_t>(n / 16, 4096));
  // The first sample keeps rounded slopes only (8 bytes), one for every
  // four points: more narrows the first interval little for the cost of
  // the random reads.
  cx.first_sample_size = std::max<std::size_t>(cx.sample_size, static_cast<std::size_t>(n / 4));
  // Passes cut into parts of at least 4096 points, about eight for each
  // thread, once a series has eight (shorter passes take less than the
  // threads' hand-overs cost).
  const std::int64_t per_part = tuning.points_per_part > 0 ? tuning.points_per_part : 4096;
  const std::size_t fewest_parts = tuning.points_per_part > 0 ? 2 : 8;
  const unsigned threads =
      tuning.threads > 0 ? static_cast<unsigned>(tuning.threads) : parallel::cores();
  std::optional<PartPool> pool;
  const std::size_t parts = std::bit_floor(std::min<std::size_t>(
      8 * std::size_t{threads}, points.size() / static_cast<std::size_t>(per_part)));
  if (threads > 1 && parts >= fewest_parts) {
    pool.emplace(threads);
    cx.pool = &*pool;
    cx.parts = parts;
  }
  const float t_min = point_of(points.front()).t;
  const float t_max = point_of(points.back()).t;
  float x_min = point_of(points.front()).x;
  float x_max = x_min;
  for (const std::uint64_t bits : points) {
    x_min = std::min(x_min, point_of(bits).x);
    x_max = std::max(x_max, point_of(bits).x);
  }
  cx.t0 = (static_cast<double>(t_min) + static_cast<double>(t_max)) / 2.0;
  cx.x0 = (static_cast<double>(x_min) + static_cast<double>(x_max)) / 2.0;
  cx.t_extent = std::max(std::fabs(t_min - cx.t0), std::fabs(t_max - cx.t0));
  cx.x_extent = std::max(std::fabs(x_min - cx.x0), std::fabs(x_max - cx.x0));
  // Below minus infinity: no pair, the points in year order.
  Search::LowerEnd lower{kMinusInfinity, 0, std::move(points)};
  Slope hi = kPlusInfinity;
  std::int64_t below_hi = total;
  std::vector<Hint> hints;
  if (wanted.size() > 1) {
    // Rounds shared by all the ranks while they lie close together.
    Search joint(cx, std::move(lower.order), lower.slope, hi, lower.below, below_hi, {});
    Parted parted = joint.part(wanted);
    if (!parted.found.empty()) return parted.found;
    hints = std::move(parted.hints);
    hi = joint.hi();
    below_hi = joint.below_hi();
    lower = joint.take_lower_end();
  }
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    Search search(cx, std::move(lower.order), lower.slope, hi, lower.below, below_hi, {});
    if (k < hints.size()) search.take_hint(hints[k]);
    found.push_back(search.find(wanted[k].first, wanted[k].last));
    lower = search.take_lower_end();
  }
  return found;
}

// A zero slope as +0, whichever of the tied pairs gave it (values -0 and +0
// give -0), so that the result does not hang on the selection's path.
double unsigned_zero(double slope) {
  return slope + 0.0;
}

// The slopes of each pair of ranks (as find_slopes), zeros as +0.
std::vector<std::pair<double, double>> slopes_at(std::vector<std::uint64_t> points,
                                                 std::int64_t total, std::span<const Ranks> wanted,
                                                 const TheilSenTuning& tuning) {
  std::vector<std::pair<double, double>> found =
      find_slopes(std::move(points), total, wanted, tuning);
  for (auto& [first, last] : found) {
    first = unsigned_zero(first);
    last = unsigned_zero(last);
  }
  return found;
}

// The median of the slopes; NaN without any.
double median_slope(std::vector<std::uint64_t> points, const TheilSenTuning& tuning) {
  const std::int64_t total = distinct_year_pairs(points);
  if (total == 0) return std::numeric_limits<double>::quiet_NaN();
  const Ranks middle[] = {{(total + 1) / 2, total / 2 + 1}};
  const auto [lower, upper] = slopes_at(std::move(points), total, middle, tuning).front();
  return middle[0].first == middle[0].last ? lower : (lower + upper) / 2.0;
}

}  // namespace

double theil_sen_slope_tuned(std::span<const float> years, std::span<const float> values,
                             const TheilSenTuning& tuning) {
  return median_slope(finite_points(years, values), tuning);
}

double theil_sen_slope(std::span<const float> years, std::span<const float> values) {
  return theil_sen_slope_tuned(years, values, {});
}

std::int64_t theil_sen_pair_count(std::span<const float> years, std::span<const float> values) {
  return distinct_year_pairs(finite_points(years, values));
}

std::vector<double> theil_sen_ranked_slopes(std::span<const float> years,
                                            std::span<const float> values,
                                            std::span<const std::int64_t> ranks) {
  return theil_sen_ranked_slopes_tuned(years, values, ranks, {});
}

std::vector<double> theil_sen_ranked_slopes_tuned(std::span<const float> years,
                                                  std::span<const float> values,
                                                  std::span<const std::int64_t> ranks,
                                                  const TheilSenTuning& tuning) {
  std::vector<std::uint64_t> p = finite_points(years, values);
  const std::int64_t total = distinct_year_pairs(p);
  std::vector<std::size_t> by_rank(ranks.size());
  for (std::size_t k = 0; k < by_rank.size(); ++k) by_rank[k] = k;
  std::sort(by_rank.begin(), by_rank.end(),
            [&](std::size_t a, std::size_t b) { return ranks[a] < ranks[b]; });
  std::vector<Ranks> wanted;
  wanted.reserve(by_rank.size());
  for (const std::size_t k : by_rank) wanted.push_back({ranks[k], ranks[k]});
  const std::vector<std::pair<double, double>> found =
      slopes_at(std::move(p), total, wanted, tuning);
  std::vector<double> slopes(ranks.size());
  for (std::size_t k = 0; k < by_rank.size(); ++k) slopes[by_rank[k]] = found[k].first;
  return slopes;
}

TheilSenSlopes theil_sen_slopes(
    std::span<const float> years, std::span<const float> values,
    const std::function<std::vector<std::int64_t>(std::int64_t)>& ranks_of) {
  return theil_sen_slopes_tuned(years, values, ranks_of, {});
}

TheilSenSlopes theil_sen_slopes_tuned(
    std::span<const float> years, std::span<const float> values,
    const std::function<std::vector<std::int64_t>(std::int64_t)>& ranks_of,
    const TheilSenTuning& tuning) {
  TheilSenSlopes out{std::numeric_limits<double>::quiet_NaN(), {}};
  std::vector<std::uint64_t> p = finite_points(years, values);
  const std::int64_t total = distinct_year_pairs(p);
  if (total == 0) return out;
  const std::vector<std::int64_t> ranks = ranks_of(total);
  // Every rank asked for, the median's one or two first, in ascending order
  // of rank, each search starting where the one before ended.
  std::vector<Ranks> wanted = {{(total + 1) / 2, total / 2 + 1}};
  wanted.reserve(ranks.size() + 1);
  for (const std::int64_t r : ranks) wanted.push_back({r, r});
  std::vector<std::size_t> by_rank(wanted.size());
  for (std::size_t k = 0; k < by_rank.size(); ++k) by_rank[k] = k;
  std::stable_sort(by_rank.begin(), by_rank.end(),
                   [&](std::size_t a, std::size_t b) { return wanted[a].first < wanted[b].first; });
  std::vector<Ranks> ascending;
  ascending.reserve(by_rank.size());
  for (const std::size_t k : by_rank) ascending.push_back(wanted[k]);
  const std::vector<std::pair<double, double>> found =
      slopes_at(std::move(p), total, ascending, tuning);
  std::vector<std::pair<double, double>> in_order(wanted.size());
  for (std::size_t k = 0; k < by_rank.size(); ++k) in_order[by_rank[k]] = found[k];
  const auto [lower, upper] = in_order[0];
  out.median = wanted[0].first == wanted[0].last ? lower : (lower + upper) / 2.0;
  out.ranked.reserve(ranks.size());
  for (std::size_t k = 1; k < in_order.size(); ++k) out.ranked.push_back(in_order[k].first);
  return out;
}

TheilSenLine theil_sen_line(std::span<const float> years, std::span<const float> values,
                            double slope) {
  TheilSenLine line;
  line.slope = slope;
  if (std::isnan(line.slope)) {
    line.year = line.value = line.slope;
    return line;
  }
  const std::vector<std::uint64_t> p = finite_points(years, values);
  std::vector<double> t(p.size());
  std::vector<double> x(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    t[i] = point_of(p[i]).t;
    x[i] = point_of(p[i]).x;
  }
  line.year = median_of(std::move(t));
  line.value = median_of(std::move(x));
  return line;
}
