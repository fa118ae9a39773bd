// Stop points: the calling thread's handler, called once a stop signal has
// come.
#include "stopping/stop_point.h"

#include "platform/platform.h"

namespace {

thread_local StopHandler thread_handler = nullptr;

}  // namespace

StopHandler set_thread_stop_handler(StopHandler handler) {
  const StopHandler replaced = thread_handler;
  thread_handler = handler;
  return replaced;
}

void stop_point() {
  if (thread_handler != nullptr && platform::stop_signal_came()) thread_handler();
}
