// SPDX-License-Identifier: MIT
// Scratch memory of the randomness routines: arrays of the calling thread
// that outlive each call, so that the tests of one long series fault their
// pages in once and then reuse them.
#pragma once

#include <cstddef>
#include <memory>

namespace work {

// Arrays taken through a Scope are given back when it ends; scopes nest, and
// the arrays of an inner scope are given back first. An array's contents are
// not initialised. The memory stays with the thread for the next call; the
// largest total the thread has used is kept as one block. Taking more than
// the process may have throws std::bad_alloc.
class Scope {
 public:
  // reserve_bytes: the total the caller expects to take, so that the memory
  // can be sized once for it (a hint; taking more still works).
  explicit Scope(std::size_t reserve_bytes = 0);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  template <typename T>
  T* take(std::size_t count) {
    return static_cast<T*>(take_bytes(count * sizeof(T)));
  }

 private:
  void* take_bytes(std::size_t bytes);
  std::size_t block_;
  std::size_t used_;
};

// Gives the calling thread's work memory back to the system when no scope of
// the thread is open (else nothing): for a helper thread that has ended a
// part of a series and may sleep long before its next work. Kept objects stay.
void release_thread_memory();

// Bytes an array of count items of T takes in a scope (for reserve hints).
template <typename T>
constexpr std::size_t bytes_for(std::size_t count) {
  return (count * sizeof(T) + 63) / 64 * 64;
}

// What a thread keeps from one call to the next beside its work memory (a
// cache, say), destroyed with that memory when the thread ends.
class Kept {
 public:
  virtual ~Kept() = default;
};

// The slot of the calling thread for kept objects of one kind, numbered by
// new_kept_kind(); empty until filled. Growing the slots may throw std::bad_alloc.
std::unique_ptr<Kept>& thread_kept_slot(std::size_t kind);
std::size_t new_kept_kind();

// The calling thread's object of type T (derived from Kept), made on first use.
template <typename T>
T& thread_kept() {
  static const std::size_t kind = new_kept_kind();
  std::unique_ptr<Kept>& slot = thread_kept_slot(kind);
  if (!slot) slot = std::make_unique<T>();
  return static_cast<T&>(*slot);
}

}  // namespace work
