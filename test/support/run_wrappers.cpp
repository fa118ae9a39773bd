// SPDX-License-Identifier: MIT
// The two usual ways the tests run the program, on either system: a command
// line in a folder, and the dialogue with its replies on standard input.
#include <string>
#include <utility>
#include <vector>

#include "support/run_binary.h"

RunResult run_command(const TempDir& dir, std::vector<std::string> arguments,
                      const std::string& input) {
  RunOptions options;
  options.directory = dir.path();
  options.arguments = std::move(arguments);
  options.input = input;
  return run_hydrorand(options);
}

RunResult run_dialogue(const TempDir& dir, const std::string& replies) {
  RunOptions options;
  options.directory = dir.path();
  options.input = replies;
  return run_hydrorand(options);
}
