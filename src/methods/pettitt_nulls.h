// SPDX-License-Identifier: MIT
// The sorted nulls of Pettitt's permutation p (K*_1..K*_B of a kind of
// series) that a run keeps for the kinds it meets again, shared by every
// thread, bounded in memory, the least recently used given up first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "methods/pettitt.h"
#include "methods/pettitt_tie_free_nulls.h"

namespace methods {

class PettittNulls {
 public:
  // Keeps at most about `byte_limit` bytes of nulls and of the kinds met.
  explicit PettittNulls(std::size_t byte_limit) : limit_(byte_limit) {}

  // #{j <= B : K*_j >= K} of the kind: from its sorted null once kept (a
  // compiled-in one is kept at once); else the kind's first series draws with
  // an early exit, the next draws the null and keeps it. While one thread
  // draws a null, another that needs it draws for itself (with the early
  // exit) rather than wait.
  std::int64_t reaching_draws(const PettittKind& kind, std::int64_t statistic,
                              std::int32_t permutations);

  // The bytes counted against the limit now.
  std::size_t bytes() const;

  // The nulls every series of the process shares (256 MiB).
  static PettittNulls& shared();

 private:
  struct Key {
    PettittKind kind;
    std::int32_t permutations;
    bool operator==(const Key& other) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return static_cast<std::size_t>(k.kind.hash ^ static_cast<std::uint64_t>(k.permutations));
    }
  };
  // A few hundred pairs for a short series' 9999 draws.
  using Null = CountedNull;
  struct Entry {
    Key key;
    std::shared_ptr<const Null> null;  // none until drawn
    bool drawing = false;
    std::size_t bytes = 0;
  };
  using Entries = std::list<Entry>;

  static std::size_t bytes_of(const Key& key, std::size_t null_size);
  // #{K* >= K} in a kept null.
  static std::int64_t reaching(const Null& null, std::int64_t statistic);
  // Moves an entry to the front (most recently used).
  void touch(Entries::iterator entry);
  // Gives up the least recently used entries while over the limit, `kept` last.
  void trim(Entries::iterator kept);
  // Keeps `null` drawn for `key` (the entry may have been given up meanwhile).
  void keep(const Key& key, std::shared_ptr<const Null> null);
  // Marks `key` as no longer being drawn, after a draw given up.
  void unmark(const Key& key);

  std::size_t limit_;
  std::size_t bytes_ = 0;
  mutable std::mutex mutex_;
  Entries recent_;  // most recently used first
  std::unordered_map<Key, Entries::iterator, KeyHash> index_;
};

}  // namespace methods
