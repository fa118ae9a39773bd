// SPDX-License-Identifier: MIT
// The parts of one pass of the Theil-Sen selection on a few threads: a job
// at a time, its parts taken in turn by whichever thread is free. Between
// jobs that follow closely the helpers wait by spinning, then asleep.
#include "methods/theil_sen_parts.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

#include "parallel/stop_point.h"

namespace {

// What a helper's stop point throws once a stop signal has come: it ends
// the helper's parts, and the calling thread's stop point the run.
struct PartStopped {};

[[noreturn]] void stop_part() {
  throw PartStopped{};
}

// Whether the calling thread has a stop handler.
bool thread_stops() {
  const StopHandler handler = set_thread_stop_handler(nullptr);
  set_thread_stop_handler(handler);
  return handler != nullptr;
}

// The job's open flag in PartPool::state_, beside the count of helpers in it.
constexpr std::uint64_t kOpen = std::uint64_t{1} << 32;

// About 50 us of polling before a helper sleeps.
constexpr int kSpins = 20000;

// Helpers that every pool of the process may still start: one fewer than
// the cores, so that pools running at once (a batch of long series) share
// the cores rather than each taking them all.
std::atomic<int>& free_helpers() {
  static std::atomic<int> free{static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u)) -
                               1};
  return free;
}

}  // namespace

void limit_part_threads(unsigned threads) {
  std::atomic<int>& free = free_helpers();
  const int most = static_cast<int>(std::min(std::max(threads, 1u), 1u << 20)) - 1;
  int now = free.load();
  while (now > most && !free.compare_exchange_weak(now, most)) {
  }
}

namespace {

// Takes up to `wanted` of the free helpers: how many it took.
int take_helpers(int wanted) {
  std::atomic<int>& free = free_helpers();
  int now = free.load();
  int taken = 0;
  do {
    taken = std::clamp(now, 0, wanted);
  } while (!free.compare_exchange_weak(now, now - taken));
  return taken;
}

void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

PartPool::PartPool(unsigned threads) {
  taken_ = take_helpers(static_cast<int>(threads) - 1);
  try {
    for (int t = 0; t < taken_; ++t) helpers_.emplace_back([this] { serve(); });
  } catch (const std::system_error&) {
    // The threads that started share the work.
  } catch (const std::bad_alloc&) {
    // Likewise.
  }
}

PartPool::~PartPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
  free_helpers() += taken_;
}

void PartPool::take_parts(const std::function<void(std::size_t)>& work, std::size_t parts,
                          std::exception_ptr& failure) {
  try {
    for (std::size_t k = next_++; k < parts; k = next_++) work(k);
  } catch (const PartStopped&) {
    next_ = parts;
  } catch (...) {
    failure = std::current_exception();
    next_ = parts;
  }
}

// Waits for a job after `seen`: false once the pool ends.
bool PartPool::wait_for_job(std::uint64_t seen) {
  for (int spin = 0; spin < kSpins; ++spin) {
    if (job_.load() != seen) return true;
    spin_pause();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  ++sleepers_;
  wake_.wait(lock, [&] { return ending_ || job_.load() != seen; });
  --sleepers_;
  return !ending_;
}

void PartPool::serve() {
  std::uint64_t seen = 0;
  for (;;) {
    if (!wait_for_job(seen)) return;
    seen = job_.load();
    // Join the job unless its parts were all taken before this thread came.
    std::uint64_t state = state_.load();
    bool joined = false;
    while ((state & kOpen) != 0 && !joined) joined = state_.compare_exchange_weak(state, state + 1);
    if (!joined) continue;
    const StopHandler previous = set_thread_stop_handler(stops_ ? &stop_part : nullptr);
    set_thread_stop_request(request_);
    std::exception_ptr failure;
    take_parts(*work_, parts_, failure);
    set_thread_stop_request(nullptr);
    set_thread_stop_handler(previous);
    if (failure) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_) failure_ = failure;
    }
    state_.fetch_sub(1);
  }
}

void PartPool::run(std::size_t parts, const std::function<void(std::size_t)>& work) {
  if (helpers_.empty() || parts <= 1) {
    for (std::size_t k = 0; k < parts; ++k) work(k);
    return;
  }
  work_ = &work;
  parts_ = parts;
  next_ = 0;
  stops_ = thread_stops();
  request_ = thread_stop_request();
  state_.store(kOpen);
  job_.fetch_add(1);
  if (sleepers_.load() > 0) {
    const std::lock_guard<std::mutex> lock(mutex_);
    wake_.notify_all();
  }
  std::exception_ptr mine;
  take_parts(work, parts, mine);
  // Every part is taken: the helpers that joined finish theirs, the others
  // join no more.
  state_.fetch_and(~kOpen);
  for (int spin = 0; state_.load() != 0; ++spin) {
    if (spin < kSpins) {
      spin_pause();
    } else {
      std::this_thread::yield();
    }
  }
  std::exception_ptr theirs;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    theirs = std::exchange(failure_, nullptr);
  }
  if (mine) std::rethrow_exception(mine);
  // A helper's part ended by a stop signal: the run ends here.
  stop_point();
  if (theirs) std::rethrow_exception(theirs);
}
