// SPDX-License-Identifier: MIT
// Running a piece of the run in a child process, to watch how it ends, and
// running the real binary with a console that stays open until a signal.
#pragma once

#include <functional>
#include <string>

#include "support/run_binary.h"

struct ChildResult {
  int exit_status = -1;   // when the child exited
  int term_signal = 0;    // when a signal ended it
  std::string err;        // its standard error
  bool returned = false;  // the body came back instead of ending the process
};

// Forks; the child runs `body` with its standard error captured and exits
// with status 99 should the body return.
ChildResult run_in_child(const std::function<void()>& body);

// Starts hydrorand in `directory` with standard input a pipe that stays open,
// writes `replies` into it, reads standard output until it holds `wait_for`
// (counting from its start), then sends `signal` and collects the rest. If
// the text never appears, the process ends first and the result shows it.
RunResult run_hydrorand_until(const std::string& directory, const std::string& replies,
                              const std::string& wait_for, int signal);
