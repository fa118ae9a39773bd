// SPDX-License-Identifier: MIT
// Two ways to run a spread loop's parts for the tests of the further
// methods: on six threads taking parts as they come, and last part first.
// Either must give the bits of the parts run in order.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

#include "parallel/spread.h"

namespace test_spreads {

inline void on_threads(std::size_t count, const std::function<void(std::size_t)>& part) {
  std::atomic<std::size_t> next{0};
  const auto run = [&] {
    for (std::size_t i = next++; i < count; i = next++) part(i);
  };
  std::vector<std::thread> helpers;
  for (int t = 0; t < 5; ++t) helpers.emplace_back(run);
  run();
  for (std::thread& helper : helpers) helper.join();
}

inline void backwards(std::size_t count, const std::function<void(std::size_t)>& part) {
  for (std::size_t i = count; i-- > 0;) part(i);
}

}  // namespace test_spreads
