// SPDX-License-Identifier: MIT
// Waiting for what a started program does instead of for a fixed time: an
// event polled until it holds, with a bound only a fault reaches, and the
// event of a program blocked in a call that waits for a file or a pipe.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

// Polls `event` every 2 ms until it holds or `bound` has passed; whether it held.
inline bool wait_for(const std::function<bool()>& event,
                     std::chrono::seconds bound = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!event()) {
    if (std::chrono::steady_clock::now() > end) return false;
    usleep(2000);
  }
  return true;
}

// Whether the main thread of the (Linux) process `pid` is blocked in read, write,
// open, poll or select: where the program waits on a pipe, a terminal or a named
// pipe without writer. From /proc/PID/syscall, whose first field is the call's
// number while the thread is blocked in one ("running" otherwise).
inline bool blocked_on_a_file(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string call;
  if (!(in >> call)) return false;
#if defined(__x86_64__)
  // read, write, open, poll, select, pselect6, ppoll, openat
  const char* const waits[] = {"0", "1", "2", "7", "23", "270", "271", "257"};
#elif defined(__aarch64__)
  // openat, read, write, pselect6, ppoll
  const char* const waits[] = {"56", "63", "64", "72", "73"};
#else
  // Elsewhere: any call the thread is blocked in.
  return call != "running" && call != "-1";
#endif
#if defined(__x86_64__) || defined(__aarch64__)
  for (const char* number : waits) {
    if (call == number) return true;
  }
  return false;
#endif
}
