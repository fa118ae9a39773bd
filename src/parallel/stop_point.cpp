// SPDX-License-Identifier: MIT
// Stop points: the calling thread's handler, called once a stop signal has
// come.
#include "parallel/stop_point.h"

#include "platform/platform.h"

namespace {

thread_local StopHandler thread_handler = nullptr;
thread_local const std::atomic<bool>* thread_abandon = nullptr;
thread_local const std::atomic<bool>* thread_request = nullptr;

bool is_set(const std::atomic<bool>* flag) {
  return flag != nullptr && flag->load(std::memory_order_relaxed);
}

}  // namespace

StopHandler set_thread_stop_handler(StopHandler handler) {
  const StopHandler replaced = thread_handler;
  thread_handler = handler;
  return replaced;
}

void set_thread_abandon_flag(const std::atomic<bool>* flag) {
  thread_abandon = flag;
}

void set_thread_stop_request(const std::atomic<bool>* flag) {
  thread_request = flag;
}

const std::atomic<bool>* thread_stop_request() {
  return thread_request;
}

void stop_point() {
  if (thread_handler == nullptr) return;
  if (platform::stop_signal_came() || is_set(thread_abandon) || is_set(thread_request)) {
    thread_handler();
  }
}
