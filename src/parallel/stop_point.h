// SPDX-License-Identifier: MIT
// Places where a long computation (reading a long series, sorting it, the
// Theil-Sen selection) looks whether the run has been asked to stop, so that
// a stop signal ends it within a fraction of a second; and the handlers a
// thread's work runs with, which a helper thread takes over with the work.
#pragma once

#include <atomic>

// Called at a stop point once a stop signal has come; it must not return
// (it ends the work by throwing).
using StopHandler = void (*)();

// Called with the function and the kind of a math-library error ("sqrt",
// "DOMAIN"); it must not return.
using MathErrorHandler = void (*)(const char* function, const char* kind);

// Installs the handler for the calling thread alone (nullptr removes it)
// and gives the one it replaces. A thread without one (the dialogue's) runs
// on through every stop point.
StopHandler set_thread_stop_handler(StopHandler handler);

// Makes the calling thread's stop points call its handler also once *flag
// is true (nullptr: at a stop signal alone), for a part of some work that is
// given up when another part fails.
void set_thread_abandon_flag(const std::atomic<bool>* flag);

// Makes the calling thread's stop points call its handler also once *flag
// is true (nullptr: never), for a caller of the library that asks for a stop
// by setting a flag of its own (an interpreter's interrupt). The threads a
// series' work starts take the flag of the thread that started them.
void set_thread_stop_request(const std::atomic<bool>* flag);
// The calling thread's stop request flag; nullptr for none.
const std::atomic<bool>* thread_stop_request();

// Installs a math-error handler for the calling thread alone (nullptr
// removes it); checked_math's report is the default.
void set_thread_math_error_handler(MathErrorHandler handler);
MathErrorHandler thread_math_error_handler();

// Calls the calling thread's handler when a stop signal has come, its
// abandon flag is set or its stop request is; costs three thread-local and
// one atomic load otherwise.
void stop_point();

// A stop point every 65536 calls of tick(): for work that has no loop of its
// own to look in, such as the comparisons of a long std::sort (which leaves
// its range in some order when a stop ends it).
class StopTicks {
 public:
  void tick() {
    if ((++count_ & 0xFFFFu) == 0) stop_point();
  }

 private:
  unsigned long long count_ = 0;
};

namespace parallel {

// Everything a thread's work runs with: what a helper thread installs for
// the work it is handed, and takes away after it.
struct Handlers {
  StopHandler stop = nullptr;
  const std::atomic<bool>* abandon = nullptr;
  const std::atomic<bool>* request = nullptr;
  MathErrorHandler math_error = nullptr;
};

// The calling thread's handlers.
Handlers thread_handlers();

// Installs `handlers` in the calling thread; gives those it replaces.
Handlers set_thread_handlers(const Handlers& handlers);

}  // namespace parallel
