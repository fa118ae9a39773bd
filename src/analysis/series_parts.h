// SPDX-License-Identifier: MIT
// Independent parts of one series' work run at once: each part started
// runs on a helper thread of its own while the series has threads to spare,
// else in the thread that first asks for its result, so that the results
// are those of the parts run one after another in any order.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <system_error>
#include <type_traits>
#include <utility>

#include "parallel/spread.h"
#include "parallel/stop_point.h"
#include "platform/platform.h"
#include "stats/checked_math.h"

class SpreadPool;

class SeriesParts {
 public:
  // `threads` counts the calling thread; each helper takes the stop handler
  // and the math-error handler given, as the calling thread has them, and
  // the calling thread's stop request.
  SeriesParts(int threads, StopHandler stop, MathErrorHandler math_error);
  ~SeriesParts();
  SeriesParts(const SeriesParts&) = delete;
  SeriesParts& operator=(const SeriesParts&) = delete;

  // Whether a part started now gets a thread of its own.
  bool spare() const { return spare_ > 0; }

  // Loops spread over as many threads as the series was given (helpers
  // with the handlers above, started at the first loop and kept for the
  // next ones while the series lasts); none with one thread.
  methods::Spread spread() const;

  // Gives up the parts still running: the helpers' next stop points end them
  // (through the stop handler), for when the series has failed anyway.
  void abandon() { abandoned_ = true; }

  // The result of part(), run on a helper thread when one is spare and can
  // be started, else when the result is first asked for. `part` is copied,
  // so that it is still there should a thread fail to start.
  template <typename Part>
  std::shared_future<std::invoke_result_t<Part&>> start(const Part& part) {
    if (spare_ > 0) {
      // The helper inherits a mask that blocks the stop signals: the
      // threads that started the batch take them.
      platform::block_stop_signals();
      try {
        auto future = std::async(std::launch::async, [part, stop = stop_, math = math_error_,
                                                      abandoned = &abandoned_, request = request_] {
          set_thread_stop_handler(stop);
          set_thread_math_error_handler(math);
          set_thread_abandon_flag(abandoned);
          set_thread_stop_request(request);
          return part();
        });
        platform::restore_stop_signals();
        --spare_;
        return future.share();
      } catch (const std::system_error&) {
        spare_ = 0;  // no more threads: the rest runs where it is asked for
      } catch (const std::bad_alloc&) {
        spare_ = 0;
      }
      platform::restore_stop_signals();
    }
    return later(part);
  }

  // The result of part(), run when it is first asked for, in that thread.
  template <typename Part>
  static std::shared_future<std::invoke_result_t<Part&>> later(const Part& part) {
    return std::async(std::launch::deferred, part).share();
  }

 private:
  int threads_;
  int spare_;
  StopHandler stop_;
  MathErrorHandler math_error_;
  const std::atomic<bool>* request_;
  std::atomic<bool> abandoned_{false};
  std::unique_ptr<SpreadPool> pool_;
};
