// SPDX-License-Identifier: MIT
// Stop points: the calling thread's handler, called once a stop signal has
// come.
#include "parallel/stop_point.h"

#include "platform/platform.h"

namespace {

thread_local StopHandler thread_handler = nullptr;
thread_local const std::atomic<bool>* thread_abandon = nullptr;

}  // namespace

StopHandler set_thread_stop_handler(StopHandler handler) {
  const StopHandler replaced = thread_handler;
  thread_handler = handler;
  return replaced;
}

void set_thread_abandon_flag(const std::atomic<bool>* flag) {
  thread_abandon = flag;
}

void stop_point() {
  if (thread_handler == nullptr) return;
  if (platform::stop_signal_came() ||
      (thread_abandon != nullptr && thread_abandon->load(std::memory_order_relaxed))) {
    thread_handler();
  }
}
