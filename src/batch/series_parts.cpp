// Loops of one series' work spread over helper threads that take the
// iterations in turn, the calling thread among them.
#include "batch/series_parts.h"

#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// part(0..count) on `threads` threads (this one among them, the others with
// the handlers given); the failure of the lowest part that failed is thrown
// once every thread has ended, and no part starts after a failure.
void run_spread(int threads, StopHandler stop, MathErrorHandler math_error,
                const std::atomic<bool>* abandoned, std::size_t count,
                const std::function<void(std::size_t)>& part) {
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
      helpers.emplace_back([&run, stop, math_error, abandoned] {
        set_thread_stop_handler(stop);
        set_thread_math_error_handler(math_error);
        set_thread_abandon_flag(abandoned);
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

beyond::Spread SeriesParts::spread() const {
  if (threads_ <= 1) return {};
  return [threads = threads_, stop = stop_, math_error = math_error_, abandoned = &abandoned_](
             std::size_t count, const std::function<void(std::size_t)>& part) {
    run_spread(threads, stop, math_error, abandoned, count, part);
  };
}
