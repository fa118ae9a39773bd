// SPDX-License-Identifier: MIT
// Running the real hydrorand binary as a user would: in a directory of its
// own, replies on standard input, and everything it writes captured.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::string path_;
};

struct RunResult {
  int exit_status = -1;  // when the process exited
  int term_signal = 0;   // when a signal ended it
  std::string out;       // standard output
  std::string err;       // standard error
};

struct RunOptions {
  std::string directory;                // working directory of the run
  std::string input;                    // standard input, from a file holding these bytes
  bool close_stdout = false;            // start with standard output closed
  std::optional<long> file_size_limit;  // RLIMIT_FSIZE in bytes
  std::function<void()> in_child;       // extra set-up in the child before exec
  std::vector<std::string> arguments;   // the program's arguments (none: the dialogue)
};

RunResult run_hydrorand(const RunOptions& options);

// The command line in `dir` with `arguments`, `input` on standard input.
RunResult run_command(const TempDir& dir, std::vector<std::string> arguments,
                      const std::string& input = "");

// The dialogue in `dir`, `replies` on standard input.
RunResult run_dialogue(const TempDir& dir, const std::string& replies);

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string& path);
