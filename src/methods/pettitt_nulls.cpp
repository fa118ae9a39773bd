// SPDX-License-Identifier: MIT
// The kept nulls of Pettitt's permutation p: a lock held only to look up,
// mark and keep entries, never while drawing.
#include "methods/pettitt_nulls.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace methods {

namespace {

// Nulls are kept for series short enough that every K* is an int32 (K <= n^2 / 4).
constexpr std::int64_t kMostKeptValues = 65536;

}  // namespace

std::int64_t PettittNulls::reaching(const Null& null, std::int64_t statistic) {
  const auto at = std::lower_bound(
      null.values.begin(), null.values.end(), statistic,
      [](std::int32_t value, std::int64_t k) { return static_cast<std::int64_t>(value) < k; });
  if (at == null.values.end()) return 0;
  return null.reaching[static_cast<std::size_t>(at - null.values.begin())];
}

std::size_t PettittNulls::bytes_of(const Key& key, std::size_t null_size) {
  // The key is held twice (entry and index), with the list's and the map's nodes.
  constexpr std::size_t kNodes = 2 * sizeof(Entry) + 64;
  return kNodes + 2 * key.kind.groups.size() * sizeof(std::int32_t) +
         2 * null_size * sizeof(std::int32_t);
}

void PettittNulls::touch(Entries::iterator entry) {
  recent_.splice(recent_.begin(), recent_, entry);
}

void PettittNulls::trim(Entries::iterator kept) {
  while (bytes_ > limit_ && !recent_.empty()) {
    auto last = std::prev(recent_.end());
    if (last == kept) {
      if (recent_.size() == 1) break;
      last = std::prev(last);
    }
    bytes_ -= last->bytes;
    index_.erase(last->key);
    recent_.erase(last);
  }
}

std::size_t PettittNulls::bytes() const {
  const std::lock_guard lock(mutex_);
  return bytes_;
}

void PettittNulls::keep(const Key& key, std::shared_ptr<const Null> null) {
  const std::lock_guard lock(mutex_);
  auto found = index_.find(key);
  if (found == index_.end()) {
    recent_.push_front({key, nullptr, false, bytes_of(key, 0)});
    bytes_ += recent_.front().bytes;
    found = index_.emplace(key, recent_.begin()).first;
  }
  Entry& entry = *found->second;
  const std::size_t bytes = bytes_of(key, null->values.size());
  bytes_ += bytes - entry.bytes;
  entry.bytes = bytes;
  entry.null = std::move(null);
  entry.drawing = false;
  touch(found->second);
  trim(found->second);
  if (bytes_ > limit_) {  // the null alone is over the limit
    bytes_ -= entry.bytes;
    recent_.erase(found->second);
    index_.erase(found);
  }
}

void PettittNulls::unmark(const Key& key) {
  const std::lock_guard lock(mutex_);
  const auto found = index_.find(key);
  if (found != index_.end()) found->second->drawing = false;
}

std::int64_t PettittNulls::reaching_draws(const PettittKind& kind, std::int64_t statistic,
                                          std::int32_t permutations) {
  if (permutations <= 0) return 0;
  Key key{kind, permutations};
  // A null that could never be kept is never drawn whole (its distinct
  // values may be as many as its draws).
  const bool keepable = kind.n() <= kMostKeptValues &&
                        bytes_of(key, static_cast<std::size_t>(permutations)) <= limit_;
  // Tie-free kinds of the default B have their null compiled in.
  const bool compiled_in = permutations == kTieFreePermutations && kind.n() <= kTieFreeMostValues &&
                           static_cast<std::int64_t>(kind.groups.size()) == kind.n();
  std::shared_ptr<const Null> null;
  bool draw_null = false;
  {
    const std::lock_guard lock(mutex_);
    const auto found = index_.find(key);
    if (found == index_.end()) {
      recent_.push_front({key, nullptr, false, bytes_of(key, 0)});
      bytes_ += recent_.front().bytes;
      index_.emplace(key, recent_.begin());
      trim(recent_.begin());
    } else {
      Entry& entry = *found->second;
      touch(found->second);
      if (entry.null) {
        null = entry.null;
      } else if (!entry.drawing && keepable && !compiled_in) {
        entry.drawing = true;
        draw_null = true;
      }
    }
  }
  if (null) return reaching(*null, statistic);
  if (compiled_in) {
    if (std::optional<Null> table = tie_free_null(kind.n(), permutations)) {
      auto kept = std::make_shared<const Null>(std::move(*table));
      const std::int64_t reached = reaching(*kept, statistic);
      keep(key, std::move(kept));
      return reached;
    }
  }
  if (!draw_null) return pettitt_reaching_draws(kind, statistic, permutations);
  // A stop while the null is drawn leaves the kind to be drawn again.
  struct Unmark {
    PettittNulls* nulls;
    const Key* key;
    ~Unmark() {
      if (nulls != nullptr) nulls->unmark(*key);
    }
  } unmark{this, &key};
  auto drawn = std::make_shared<const Null>(counted_null(pettitt_sorted_null(kind, permutations)));
  unmark.nulls = nullptr;
  const std::int64_t reached = reaching(*drawn, statistic);
  keep(key, std::move(drawn));
  return reached;
}

PettittNulls& PettittNulls::shared() {
  static PettittNulls nulls(std::size_t{256} << 20);
  return nulls;
}

}  // namespace methods
