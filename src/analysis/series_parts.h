// SPDX-License-Identifier: MIT
// Independent parts of one series' work run at once on the run's helper
// threads: each part started runs on a helper while the series has threads
// to spare and the run a helper free, else in the thread that first asks for
// its result, so that the results are those of the parts run one after
// another in any order.
#pragma once

#include <atomic>
#include <future>
#include <type_traits>

#include "parallel/pool.h"
#include "parallel/spread.h"
#include "parallel/stop_point.h"
#include "stats/workspace.h"

class SeriesParts {
 public:
  // `threads` counts the calling thread; each helper takes the stop handler
  // and the math-error handler given, as the calling thread has them, and
  // the calling thread's stop request.
  SeriesParts(int threads, StopHandler stop, MathErrorHandler math_error);
  SeriesParts(const SeriesParts&) = delete;
  SeriesParts& operator=(const SeriesParts&) = delete;

  // Whether a part started now may get a helper of its own.
  bool spare() const { return spare_ > 0; }

  // Loops spread over as many threads as the series was given (the run's
  // helpers that are free, with the handlers above); none with one thread.
  methods::Spread spread() const;

  // Gives up the parts still running: the helpers' next stop points end them
  // (through the stop handler), for when the series has failed anyway.
  void abandon() { abandoned_ = true; }

  // The result of part(), run on a helper when the series has one to spare
  // and the run one free, else when the result is first asked for.
  template <typename Part>
  std::shared_future<std::invoke_result_t<Part&>> start(const Part& part) {
    if (spare_ <= 0) return later(part);
    --spare_;
    // The helper's work memory goes back once the part has ended, as it
    // did with the part's own thread.
    return parallel::start(part, helpers_, work::release_thread_memory);
  }

  // The result of part(), run when it is first asked for, in that thread.
  template <typename Part>
  static std::shared_future<std::invoke_result_t<Part&>> later(const Part& part) {
    return parallel::later(part);
  }

 private:
  int threads_;
  int spare_;
  std::atomic<bool> abandoned_{false};
  parallel::Handlers helpers_;  // what the helpers run with
};
