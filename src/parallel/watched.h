// SPDX-License-Identifier: MIT
// Work run on a thread of its own while the calling thread keeps watch: an
// interpreter that can only look for its interrupt on its own thread asks
// at short intervals, and tells the work to stop through its stop request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

// Runs work() on a new thread (here, when no thread can be started) while
// this thread calls watch() every `period` until the work has ended; the
// work's failure is thrown here once it has ended.
template <typename Work, typename Watch>
void run_watched(Work&& work, Watch&& watch, std::chrono::milliseconds period) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::exception_ptr failure;
  const auto run = [&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    const std::lock_guard lock(mutex);
    done = true;
    ended.notify_one();
  };
  std::thread worker;
  try {
    worker = std::thread(run);
  } catch (const std::system_error&) {
    run();
  } catch (const std::bad_alloc&) {
    run();
  }
  {
    std::unique_lock lock(mutex);
    while (!ended.wait_for(lock, period, [&] { return done; })) {
      lock.unlock();
      watch();
      lock.lock();
    }
  }
  if (worker.joinable()) worker.join();
  if (failure) std::rethrow_exception(failure);
}
