// SPDX-License-Identifier: MIT
// Independent pieces of work (the series of one table) shared by a few
// threads, each taking the next piece when it is free.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

// Runs work(i) for every i below `count`, on up to `threads` threads (this
// one among them); fewer when no more can be started.
template <typename Work>
void for_each_part(std::size_t count, int threads, Work&& work) {
  std::atomic<std::size_t> next{0};
  const auto run = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::thread> helpers;
  const std::size_t wanted =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), count);
  try {
    for (std::size_t t = 1; t < wanted; ++t) helpers.emplace_back(run);
  } catch (const std::system_error&) {
    // The threads that started share the work.
  } catch (const std::bad_alloc&) {
    // Likewise.
  }
  run();
  for (std::thread& helper : helpers) helper.join();
}
