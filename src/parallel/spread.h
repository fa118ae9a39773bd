// SPDX-License-Identifier: MIT
// Loops whose iterations are independent, run by the caller's means: on
// several threads at once when it gives them, else one after another.
#pragma once

#include <cstddef>
#include <functional>

namespace methods {

// Runs part(i) for every i < count, some at once, and returns once all have
// ended; a part's failure is thrown to the caller once the parts running have
// ended (later ones may not run).
using Spread = std::function<void(std::size_t count, const std::function<void(std::size_t)>& part)>;

// part(0..count) through `spread`, or in order on this thread when it is empty.
inline void spread_over(const Spread& spread, std::size_t count,
                        const std::function<void(std::size_t)>& part) {
  if (spread && count > 1) {
    spread(count, part);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) part(i);
}

}  // namespace methods
