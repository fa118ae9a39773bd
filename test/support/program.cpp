// SPDX-License-Identifier: MIT
#include "support/program.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

const char* windows_program() {
  const char* exe = std::getenv("HYDRORAND_EXE");
  return exe != nullptr && *exe != '\0' ? exe : nullptr;
}

}  // namespace

bool runs_windows_program() {
  return windows_program() != nullptr;
}

void exec_program(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  const char* program = HYDRORAND_BINARY;
  if (runs_windows_program()) {
    program = HYDRORAND_WINE_LAUNCHER;
    argv.push_back(const_cast<char*>("wine_program.sh"));
  } else {
    argv.push_back(const_cast<char*>("hydrorand"));
  }
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(program, argv.data());
  _exit(127);
}

std::string shown_path(const std::string& path) {
  if (!runs_windows_program()) return path;
  const std::string command = "winepath -w '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run winepath");
  std::string windows;
  std::array<char, 4096> buffer;
  while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) windows += buffer.data();
  pclose(pipe);
  while (!windows.empty() && (windows.back() == '\n' || windows.back() == '\r')) windows.pop_back();
  if (windows.empty()) throw std::runtime_error("winepath gave nothing for " + path);
  return windows;
}
