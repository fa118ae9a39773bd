// SPDX-License-Identifier: MIT
// The run's threads: one pool of helper threads, as many as the run's
// thread count (-j) leaves beside the calling thread, each started when work
// first finds no helper asleep, its stop signals blocked (the main thread
// alone takes them), and kept asleep between pieces of work. Work handed to
// a helper runs with the handlers given (stop, abandon, math error), and
// what it throws comes back to the thread that waits for it.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "parallel/stop_point.h"

namespace parallel {

// The machine's cores, at least 1.
unsigned cores();

// Makes the run's threads `threads` in all (at least 1), the calling one
// among them: at most threads - 1 helpers have work at once. Called once,
// before any work is handed over; until then, one thread for each core.
void set_threads(unsigned threads);

// The run's threads in all, as set_threads left them.
unsigned threads();

// Hands `work` to a helper now, an asleep one or one started for it, to run
// with `handlers`; false, with `work` left as it was, when the run has no
// helper to spare (or none can be started). Once true, `work` runs to its end
// on the helper: it must not throw (what it throws ends the process).
bool hand_over(std::function<void()>& work, const Handlers& handlers);

// Runs part(i) for every i < count on this thread and on up to threads - 1
// helpers (as many as are free, with `handlers`), which take the i in turn;
// returns once every part started has ended. No part starts after one has
// failed; the failure of the lowest part that failed is thrown.
void for_each(std::size_t count, unsigned threads, const Handlers& handlers,
              const std::function<void(std::size_t)>& part);

// The result of part(), run when it is first asked for, on that thread.
template <typename Part>
std::shared_future<std::invoke_result_t<Part&>> later(const Part& part) {
  return std::async(std::launch::deferred, part).share();
}

// The result of part(), run on a helper with `handlers` when one can be
// had now, else as later() runs it; `rest` (when given) is called on the
// helper once the part has ended there, before its result is given. As with
// a thread of its own, the last copy of the result waits for the part's
// end: a part that reads the frame it was started from never outlives it.
template <typename Part>
std::shared_future<std::invoke_result_t<Part&>> start(const Part& part, const Handlers& handlers,
                                                      void (*rest)() = nullptr) {
  using Result = std::invoke_result_t<Part&>;
  struct Ended {
    std::shared_future<Result> result;
    ~Ended() {
      if (result.valid()) result.wait();
    }
  };
  try {
    auto promise = std::make_shared<std::promise<Result>>();
    std::shared_future<Result> result = promise->get_future().share();
    const auto ended = std::make_shared<Ended>();
    std::function<void()> work = [part, promise, rest] {
      std::exception_ptr failure;
      std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> value;
      try {
        if constexpr (std::is_void_v<Result>) {
          part();
          value = true;
        } else {
          value.emplace(part());
        }
      } catch (...) {
        failure = std::current_exception();
      }
      if (rest != nullptr) rest();
      if (failure) {
        promise->set_exception(failure);
      } else if constexpr (std::is_void_v<Result>) {
        promise->set_value();
      } else {
        promise->set_value(std::move(*value));
      }
    };
    if (hand_over(work, handlers)) {
      ended->result = std::move(result);
      return std::async(std::launch::deferred, [ended]() -> Result { return ended->result.get(); })
          .share();
    }
  } catch (const std::bad_alloc&) {
    // No room to hand it over: it runs where it is asked for.
  }
  return later(part);
}

}  // namespace parallel
