// SPDX-License-Identifier: MIT
// Work run on a helper while the calling thread keeps watch: an interpreter
// that can only look for its interrupt on its own thread asks at short
// intervals, and tells the work to stop through its stop request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>

#include "parallel/pool.h"

// Runs work() on one of the run's helpers, with this thread's handlers
// (here, when none is free), while this thread calls watch() every
// `period` until the work has ended; the work's failure is thrown here once
// it has ended.
template <typename Work, typename Watch>
void run_watched(Work&& work, Watch&& watch, std::chrono::milliseconds period) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::exception_ptr failure;
  std::function<void()> run = [&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    const std::lock_guard lock(mutex);
    done = true;
    ended.notify_one();
  };
  if (!parallel::hand_over(run, parallel::thread_handlers())) run();
  {
    std::unique_lock lock(mutex);
    while (!ended.wait_for(lock, period, [&] { return done; })) {
      lock.unlock();
      watch();
      lock.lock();
    }
  }
  if (failure) std::rethrow_exception(failure);
}
