// SPDX-License-Identifier: MIT
// The pool of helper threads: each waits asleep for work handed to it alone,
// runs it with the handlers that came with it, and goes back to sleep; a
// loop's helpers take its parts in turn beside the thread that runs it.
#include "parallel/pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace parallel {
namespace {

class Pool {
 public:
  void set_threads(unsigned threads) {
    const std::lock_guard lock(mutex_);
    helpers_at_most_ = std::max(threads, 1u) - 1;
  }

  unsigned threads() {
    const std::lock_guard lock(mutex_);
    return helpers_at_most_ + 1;
  }

  bool hand_over(std::function<void()>& work, const Handlers& handlers) {
    std::unique_lock lock(mutex_);
    if (busy_ >= helpers_at_most_) return false;
    Helper* helper = nullptr;
    if (!asleep_.empty()) {
      helper = asleep_.back();
      asleep_.pop_back();
    } else {
      helper = start_helper();
      if (helper == nullptr) return false;
    }
    ++busy_;
    helper->work = std::move(work);
    helper->handlers = handlers;
    lock.unlock();
    helper->wake.notify_one();
    return true;
  }

 private:
  struct Helper {
    std::thread thread;
    std::condition_variable wake;
    std::function<void()> work;  // empty while the helper waits
    Handlers handlers;
  };

  // A new helper, with no work yet (it waits for mutex_, held here); nullptr
  // when none can be started.
  Helper* start_helper() {
    try {
      helpers_.reserve(helpers_.size() + 1);
      // Room for every helper asleep at once: a helper going back to sleep
      // must not allocate (it may not throw).
      asleep_.reserve(helpers_.size() + 1);
      auto helper = std::make_unique<Helper>();
      // The helper inherits a mask that blocks the stop signals.
      platform::block_stop_signals();
      try {
        helper->thread = std::thread([this, h = helper.get()] { serve(*h); });
      } catch (...) {
        platform::restore_stop_signals();
        throw;
      }
      platform::restore_stop_signals();
      helpers_.push_back(std::move(helper));
      return helpers_.back().get();
    } catch (const std::system_error&) {
      return nullptr;
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  [[noreturn]] void serve(Helper& helper) {
    std::unique_lock lock(mutex_);
    for (;;) {
      helper.wake.wait(lock, [&] { return static_cast<bool>(helper.work); });
      std::function<void()> work = std::move(helper.work);
      helper.work = nullptr;
      const Handlers handlers = helper.handlers;
      lock.unlock();
      const Handlers before = set_thread_handlers(handlers);
      try {
        work();
      } catch (...) {
        std::terminate();  // hand_over's contract: work carries its own failure
      }
      set_thread_handlers(before);
      work = nullptr;
      lock.lock();
      --busy_;
      asleep_.push_back(&helper);
    }
  }

  std::mutex mutex_;
  unsigned helpers_at_most_ = std::max(std::thread::hardware_concurrency(), 1u) - 1;
  unsigned busy_ = 0;  // helpers with work
  std::vector<std::unique_ptr<Helper>> helpers_;
  std::vector<Helper*> asleep_;
};

// The one pool of the process. Never destroyed: its helpers, asleep when
// the process ends, end with it.
Pool& pool() {
  static Pool* const the_pool = new Pool;
  return *the_pool;
}

// One loop of for_each: its parts, the next to take, and its failure.
struct Loop {
  const std::function<void(std::size_t)>* part = nullptr;
  std::size_t count = 0;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::condition_variable done;  // the loop's thread waits here for its helpers
  bool open = true;              // helpers may join
  int busy = 0;                  // helpers in the loop
  std::exception_ptr failure;
  std::size_t failed_at = std::numeric_limits<std::size_t>::max();

  // Runs parts until none is left or one has failed.
  void take_parts() {
    for (std::size_t i = next++; i < count && !failed.load(); i = next++) {
      try {
        (*part)(i);
      } catch (...) {
        const std::lock_guard lock(mutex);
        if (i < failed_at) {
          failed_at = i;
          failure = std::current_exception();
        }
        failed = true;
      }
    }
  }

  // A helper's share: none when the loop's parts were all taken before it came.
  void join() {
    {
      const std::lock_guard lock(mutex);
      if (!open) return;
      ++busy;
    }
    take_parts();
    const std::lock_guard lock(mutex);
    if (--busy == 0 && !open) done.notify_one();
  }
};

}  // namespace

unsigned cores() {
  return std::max(std::thread::hardware_concurrency(), 1u);
}

void set_threads(unsigned threads) {
  pool().set_threads(threads);
}

unsigned threads() {
  return pool().threads();
}

bool hand_over(std::function<void()>& work, const Handlers& handlers) {
  return pool().hand_over(work, handlers);
}

void for_each(std::size_t count, unsigned threads, const Handlers& handlers,
              const std::function<void(std::size_t)>& part) {
  if (count <= 1 || threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) part(i);
    return;
  }
  std::shared_ptr<Loop> loop;
  try {
    loop = std::make_shared<Loop>();
  } catch (const std::bad_alloc&) {
    // No room to share it: one part after another, here.
    for (std::size_t i = 0; i < count; ++i) part(i);
    return;
  }
  loop->part = &part;
  loop->count = count;
  try {
    const std::size_t helpers = std::min<std::size_t>(threads, count) - 1;
    for (std::size_t h = 0; h < helpers; ++h) {
      std::function<void()> join = [loop] { loop->join(); };
      if (!hand_over(join, handlers)) break;
    }
  } catch (const std::bad_alloc&) {
    // The helpers that have their share run the loop with this thread.
  }
  loop->take_parts();
  std::exception_ptr failure;
  {
    std::unique_lock lock(loop->mutex);
    loop->open = false;  // every part is taken: no helper joins now
    loop->done.wait(lock, [&] { return loop->busy == 0; });
    failure = std::exchange(loop->failure, nullptr);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace parallel
