// SPDX-License-Identifier: MIT
// Distributions of the exact p-values kept by each thread for the series
// that follow, so that a batch of series of one length and one pattern of
// ties computes each distribution once. Every entry holds prefix-closed
// coefficients: the k-th depends on the key and on k alone, never on how
// many were computed, so a longer entry answers a shorter request with the
// same bits as a computation of its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "stats/workspace.h"

namespace exact {

// Entries of type Entry (with size(): the coefficients held, and bytes())
// by key, the least recently used given up first.
template <class Entry>
class DistributionCache final : public work::Kept {
 public:
  // Entries larger than this are computed and not kept; the kept ones take
  // at most this much together.
  static constexpr std::size_t kBytes = std::size_t{1} << 20;
  static constexpr std::size_t kEntries = 16;

  // The entry of `key` with at least `size` coefficients: a kept one, or
  // make(size), kept in place of any shorter one of the key.
  template <class Make>
  std::shared_ptr<const Entry> find_or_make(std::span<const std::int64_t> key, std::size_t size,
                                            Make&& make) {
    for (Slot& slot : slots_) {
      if (std::ranges::equal(slot.key, key) && slot.entry->size() >= size) {
        slot.used = ++clock_;
        return slot.entry;
      }
    }
    std::shared_ptr<const Entry> entry = std::make_shared<const Entry>(make(size));
    keep(key, entry);
    return entry;
  }

 private:
  struct Slot {
    std::vector<std::int64_t> key;
    std::shared_ptr<const Entry> entry;
    std::uint64_t used = 0;
  };

  void keep(std::span<const std::int64_t> key, const std::shared_ptr<const Entry>& entry) {
    const std::size_t bytes = entry->bytes();
    if (bytes > kBytes) return;
    std::erase_if(slots_, [&](const Slot& slot) { return std::ranges::equal(slot.key, key); });
    while (!slots_.empty() && (slots_.size() >= kEntries || held() + bytes > kBytes)) {
      slots_.erase(std::ranges::min_element(slots_, {}, &Slot::used));
    }
    Slot slot{std::vector<std::int64_t>(key.begin(), key.end()), entry, ++clock_};
    slots_.push_back(std::move(slot));
  }

  std::size_t held() const {
    std::size_t total = 0;
    for (const Slot& slot : slots_) total += slot.entry->bytes();
    return total;
  }

  std::vector<Slot> slots_;
  std::uint64_t clock_ = 0;
};

// The calling thread's cache of entries of type Entry.
template <class Entry>
DistributionCache<Entry>& thread_distributions() {
  return work::thread_kept<DistributionCache<Entry>>();
}

}  // namespace exact
