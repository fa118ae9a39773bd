// SPDX-License-Identifier: MIT
// Stop points: the calling thread's handler, called once a stop signal has
// come; the thread's handlers kept where a helper can take them over.
#include "parallel/stop_point.h"

#include "platform/platform.h"

namespace {

thread_local StopHandler thread_handler = nullptr;
thread_local const std::atomic<bool>* thread_abandon = nullptr;
thread_local const std::atomic<bool>* thread_request = nullptr;
thread_local MathErrorHandler thread_math_error = nullptr;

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

void set_thread_math_error_handler(MathErrorHandler handler) {
  thread_math_error = handler;
}

MathErrorHandler thread_math_error_handler() {
  return thread_math_error;
}

void stop_point() {
  if (thread_handler == nullptr) return;
  if (platform::stop_signal_came() || is_set(thread_abandon) || is_set(thread_request)) {
    thread_handler();
  }
}

namespace parallel {

Handlers thread_handlers() {
  return {thread_handler, thread_abandon, thread_request, thread_math_error};
}

Handlers set_thread_handlers(const Handlers& handlers) {
  const Handlers replaced = thread_handlers();
  thread_handler = handlers.stop;
  thread_abandon = handlers.abandon;
  thread_request = handlers.request;
  thread_math_error = handlers.math_error;
  return replaced;
}

}  // namespace parallel
