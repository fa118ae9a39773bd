// SPDX-License-Identifier: MIT
// Loops of one series' work spread over helper threads that take the
// iterations in turn, the calling thread among them; the helpers, started
// at the first loop, wait asleep for the next one while the series lasts.
#include "analysis/series_parts.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// part(0..count) on `threads` threads (this one among them, the others with
// the handlers given); the failure of the lowest part that failed is thrown
// once every thread has ended, and no part starts after a failure.
void run_spread(int threads, StopHandler stop, MathErrorHandler math_error,
                const std::atomic<bool>* abandoned, const std::atomic<bool>* request,
                std::size_t count, const std::function<void(std::size_t)>& part) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::exception_ptr failure;
  std::size_t failed_at = std::numeric_limits<std::size_t>::max();
  const auto run = [&] {
    for (std::size_t i = next++; i < count && !failed.load(); i = next++) {
      try {
        part(i);
      } catch (...) {
        const std::lock_guard lock(mutex);
        if (i < failed_at) {
          failed_at = i;
          failure = std::current_exception();
        }
        failed = true;
      }
    }
  };
  std::vector<std::thread> helpers;
  const std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(threads), count);
  platform::block_stop_signals();
  try {
    helpers.reserve(wanted);
    for (std::size_t t = 1; t < wanted; ++t) {
      helpers.emplace_back([&run, stop, math_error, abandoned, request] {
        set_thread_stop_handler(stop);
        set_thread_math_error_handler(math_error);
        set_thread_abandon_flag(abandoned);
        set_thread_stop_request(request);
        run();
      });
    }
  } catch (const std::system_error&) {
    // The threads that started share the loop.
  } catch (const std::bad_alloc&) {
    // Likewise.
  }
  platform::restore_stop_signals();
  run();
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

// Helpers kept for the loops of one series: a loop at a time, its parts
// taken in turn as run_spread's are, with the same failure.
class SpreadPool {
 public:
  SpreadPool(int threads, StopHandler stop, MathErrorHandler math_error,
             const std::atomic<bool>* abandoned, const std::atomic<bool>* request)
      : threads_(threads),
        stop_(stop),
        math_error_(math_error),
        abandoned_(abandoned),
        request_(request) {}
  ~SpreadPool() {
    {
      const std::lock_guard lock(mutex_);
      ending_ = true;
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
  }
  SpreadPool(const SpreadPool&) = delete;
  SpreadPool& operator=(const SpreadPool&) = delete;

  // part(0..count) on the helpers and this thread; a loop started while
  // another runs (from another thread) gets helpers of its own.
  void run(std::size_t count, const std::function<void(std::size_t)>& part) {
    const std::unique_lock running(running_, std::try_to_lock);
    if (!running.owns_lock()) {
      run_spread(threads_, stop_, math_error_, abandoned_, request_, count, part);
      return;
    }
    if (count <= 1) {
      for (std::size_t i = 0; i < count; ++i) part(i);
      return;
    }
    start_helpers(std::min<std::size_t>(static_cast<std::size_t>(threads_), count) - 1);
    {
      const std::lock_guard lock(mutex_);
      part_ = &part;
      count_ = count;
      next_ = 0;
      failed_ = false;
      failure_ = nullptr;
      failed_at_ = std::numeric_limits<std::size_t>::max();
      open_ = true;
      ++job_;
    }
    wake_.notify_all();
    take_parts();
    std::exception_ptr failure;
    {
      std::unique_lock lock(mutex_);
      open_ = false;  // every part is taken: no helper joins now
      done_.wait(lock, [&] { return busy_ == 0; });
      part_ = nullptr;
      failure = std::exchange(failure_, nullptr);
    }
    if (failure) std::rethrow_exception(failure);
  }

 private:
  // Starts helpers up to `wanted` in all; fewer when no more can start.
  void start_helpers(std::size_t wanted) {
    if (helpers_.size() >= wanted) return;
    platform::block_stop_signals();
    try {
      helpers_.reserve(wanted);
      while (helpers_.size() < wanted) helpers_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
      // The threads that started share the loops.
    } catch (const std::bad_alloc&) {
      // Likewise.
    }
    platform::restore_stop_signals();
  }

  // Runs the loop's parts until none is left or one has failed.
  void take_parts() {
    for (std::size_t i = next_++; i < count_ && !failed_.load(); i = next_++) {
      try {
        (*part_)(i);
      } catch (...) {
        const std::lock_guard lock(mutex_);
        if (i < failed_at_) {
          failed_at_ = i;
          failure_ = std::current_exception();
        }
        failed_ = true;
      }
    }
  }

  void serve() {
    set_thread_stop_handler(stop_);
    set_thread_math_error_handler(math_error_);
    set_thread_abandon_flag(abandoned_);
    set_thread_stop_request(request_);
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return ending_ || job_ != seen; });
      if (ending_) return;
      seen = job_;
      if (!open_) continue;  // the loop ended before this helper came
      ++busy_;
      lock.unlock();
      take_parts();
      lock.lock();
      if (--busy_ == 0) done_.notify_one();
    }
  }

  int threads_;
  StopHandler stop_;
  MathErrorHandler math_error_;
  const std::atomic<bool>* abandoned_;
  const std::atomic<bool>* request_;
  std::vector<std::thread> helpers_;
  std::mutex running_;  // held by the thread whose loop the helpers run
  std::mutex mutex_;
  std::condition_variable wake_;  // helpers wait here for a loop
  std::condition_variable done_;  // the loop's thread waits here for its helpers
  // The loop, set under mutex_ before job_ counts it.
  const std::function<void(std::size_t)>* part_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> failed_{false};
  std::exception_ptr failure_;
  std::size_t failed_at_ = std::numeric_limits<std::size_t>::max();
  std::uint64_t job_ = 0;
  bool open_ = false;  // helpers may join the loop
  int busy_ = 0;       // helpers in the loop
  bool ending_ = false;
};

SeriesParts::SeriesParts(int threads, StopHandler stop, MathErrorHandler math_error)
    : threads_(threads),
      spare_(threads > 1 ? threads - 1 : 0),
      stop_(stop),
      math_error_(math_error),
      request_(thread_stop_request()) {
  // The loops' helpers start at the first loop; none with one thread.
  if (threads_ > 1)
    pool_ = std::make_unique<SpreadPool>(threads_, stop_, math_error_, &abandoned_, request_);
}

SeriesParts::~SeriesParts() = default;

methods::Spread SeriesParts::spread() const {
  if (!pool_) return {};
  return [pool = pool_.get()](std::size_t count, const std::function<void(std::size_t)>& part) {
    pool->run(count, part);
  };
}
