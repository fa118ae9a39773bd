// SPDX-License-Identifier: MIT
// The threads of one series' parts and loops, taken from the run's pool.
#include "analysis/series_parts.h"

SeriesParts::SeriesParts(int threads, StopHandler stop, MathErrorHandler math_error)
    : threads_(threads),
      spare_(threads > 1 ? threads - 1 : 0),
      helpers_{stop, &abandoned_, thread_stop_request(), math_error} {}

methods::Spread SeriesParts::spread() const {
  if (threads_ <= 1) return {};
  return [this](std::size_t count, const std::function<void(std::size_t)>& part) {
    parallel::for_each(count, static_cast<unsigned>(threads_), helpers_, part);
  };
}
