// SPDX-License-Identifier: MIT
// Waiting for what a started program does instead of for a fixed time: an
// event polled until it holds, with a bound only a fault reaches; a program
// blocked in a call that waits for a file or a pipe; how much it has read.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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

// Whether the thread `task` is asleep in read, write, open, poll or select: where the
// program waits on a pipe, a terminal or a named pipe without writer. From Linux's
// /proc/PID/task/TID: its stat's state S (asleep, not merely off the processor in a
// call that goes on), and its syscall's first field, the number of the call it is in.
inline bool task_blocked_on_a_file(const std::filesystem::path& task) {
  std::ifstream stat(task / "stat");
  const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= line.size() || line[name_end + 2] != 'S') {
    return false;
  }
  std::ifstream in(task / "syscall");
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

// Whether a thread of the process `pid` is blocked on a file (task_blocked_on_a_file).
inline bool blocked_on_a_file(pid_t pid) {
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    if (task_blocked_on_a_file(task.path())) return true;
  }
  return false;
}

// The bytes the process `pid` has read so far (Linux's /proc/PID/io, rchar); -1 when
// that cannot be read.
inline long long bytes_read(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string field;
  long long value = -1;
  while (in >> field >> value) {
    if (field == "rchar:") return value;
  }
  return -1;
}

// The offset of a descriptor of the process `pid` open on `path`; -1 when none
// is (from Linux's /proc/PID/fd and fdinfo).
inline long long offset_in(pid_t pid, const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path file = std::filesystem::canonical(path, error);
  const std::string process = "/proc/" + std::to_string(pid);
  for (const auto& fd : std::filesystem::directory_iterator(process + "/fd", error)) {
    if (std::filesystem::read_symlink(fd.path(), error) != file) continue;
    std::ifstream info(process + "/fdinfo/" + fd.path().filename().string());
    std::string field;
    long long value = -1;
    while (info >> field >> value) {
      if (field == "pos:") return value;
    }
  }
  return -1;
}
