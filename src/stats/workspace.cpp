// SPDX-License-Identifier: MIT
// The scratch memory of the randomness routines: a stack of arrays in blocks
// kept by each thread. Large blocks are mapped directly and marked for huge
// pages, so that a long series takes few page faults, and they are never
// given back between calls (the allocator would map blocks of this size
// afresh for every array and fault every page in again).
#include "stats/workspace.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "platform/platform.h"

namespace work {
namespace {

constexpr std::size_t kAlignment = 64;
// From this size a block is mapped on its own, in whole huge pages.
constexpr std::size_t kMappedBlock = std::size_t{1} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

struct Block {
  std::byte* data;
  std::size_t size;
};

Block allocate(std::size_t bytes) {
  if (bytes < kMappedBlock) {
    return {static_cast<std::byte*>(::operator new (bytes, std::align_val_t{kAlignment})), bytes};
  }
  const std::size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* data = platform::map_work_block(size);
  if (data == nullptr) throw std::bad_alloc();
  return {static_cast<std::byte*>(data), size};
}

void release(const Block& block) {
  if (block.size < kMappedBlock) {
    ::operator delete (block.data, std::align_val_t{kAlignment});
  } else {
    platform::unmap_work_block(block.data, block.size);
  }
}

// The blocks of one thread and the top of its stack of arrays: everything
// before offset `used` of block `current`, and all of the blocks before it,
// is taken.
struct Arena {
  std::vector<Block> blocks;
  std::vector<std::unique_ptr<Kept>> kept;  // by kind
  std::size_t current = 0;
  std::size_t used = 0;
  int depth = 0;

  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (const Block& block : blocks) release(block);
  }

  std::size_t capacity() const {
    std::size_t total = 0;
    for (const Block& block : blocks) total += block.size;
    return total;
  }

  // Nothing is taken: the blocks become one of at least `bytes`.
  void size_once(std::size_t bytes) {
    const std::size_t total = std::max(capacity(), bytes);
    if (total == 0 || (blocks.size() == 1 && blocks[0].size >= total)) return;
    for (const Block& block : blocks) release(block);
    blocks.clear();
    blocks.push_back(allocate(total));
  }

  void drop_blocks_after_current() {
    const std::size_t keep = blocks.empty() ? 0 : current + 1;
    for (std::size_t b = keep; b < blocks.size(); ++b) release(blocks[b]);
    blocks.resize(keep);
  }

  void* take(std::size_t bytes) {
    bytes = (bytes + kAlignment - 1) / kAlignment * kAlignment;
    if (!blocks.empty() && blocks[current].size - used >= bytes) {
      std::byte* data = blocks[current].data + used;
      used += bytes;
      return data;
    }
    // The blocks after the current one are free; a too small one is replaced.
    if (!blocks.empty() && current + 1 < blocks.size() && blocks[current + 1].size >= bytes) {
      ++current;
    } else {
      drop_blocks_after_current();
      blocks.reserve(blocks.size() + 1);
      blocks.push_back(allocate(std::max(bytes, capacity())));
      current = blocks.size() - 1;
    }
    used = bytes;
    return blocks[current].data;
  }
};

// Each thread reaches its arena through a plain pointer. A thread_local
// object with a destructor would have the C library register that destructor
// on the thread's first use, an allocation whose failure ends the process on
// the spot, where an arena that cannot be had must be an ordinary
// std::bad_alloc. The blocks go back when the thread ends, by the key's
// platform's end-of-thread call (the main thread's go with the process).
thread_local Arena* thread_arena = nullptr;

void destroy_arena(void* arena) {
  delete static_cast<Arena*>(arena);
}

Arena& this_thread_arena() {
  if (thread_arena == nullptr) {
    auto arena = std::make_unique<Arena>();
    // Should that not be arranged, the arena is only kept to the end of the process.
    (void)platform::destroy_at_thread_end(arena.get(), destroy_arena);
    thread_arena = arena.release();
  }
  return *thread_arena;
}

}  // namespace

Scope::Scope(std::size_t reserve_bytes) {
  Arena& arena = this_thread_arena();
  if (arena.depth == 0) {
    arena.size_once(reserve_bytes);
    arena.current = 0;
    arena.used = 0;
  }
  block_ = arena.current;
  used_ = arena.used;
  ++arena.depth;
}

Scope::~Scope() {
  Arena& arena = *thread_arena;
  arena.current = block_;
  arena.used = used_;
  --arena.depth;
}

void* Scope::take_bytes(std::size_t bytes) {
  return thread_arena->take(bytes);
}

void release_thread_memory() {
  Arena* arena = thread_arena;
  if (arena == nullptr || arena->depth != 0) return;
  for (const Block& block : arena->blocks) release(block);
  arena->blocks.clear();
  arena->current = 0;
  arena->used = 0;
}

std::unique_ptr<Kept>& thread_kept_slot(std::size_t kind) {
  Arena& arena = this_thread_arena();
  if (arena.kept.size() <= kind) arena.kept.resize(kind + 1);
  return arena.kept[kind];
}

std::size_t new_kept_kind() {
  static std::atomic<std::size_t> kinds{0};
  return kinds++;
}

}  // namespace work
