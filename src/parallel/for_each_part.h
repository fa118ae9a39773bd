// SPDX-License-Identifier: MIT
// Independent pieces of work (the series of one table, the cells of a
// block) shared by a few threads, each taking the next piece when it is free.
#pragma once

#include <algorithm>
#include <cstddef>

#include "parallel/pool.h"

// Runs work(i) for every i below `count`, on up to `threads` threads: this
// one and the run's helpers that are free, which run with this thread's
// handlers. A piece's failure is thrown here once the others have ended.
template <typename Work>
void for_each_part(std::size_t count, int threads, Work&& work) {
  parallel::for_each(count, static_cast<unsigned>(std::max(threads, 1)),
                     parallel::thread_handlers(), work);
}
