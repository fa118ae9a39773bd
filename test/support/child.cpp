// SPDX-License-Identifier: MIT
#include "support/child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "support/program.h"

namespace {

void wait_for_child(pid_t pid, int& exit_status, int& term_signal) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) term_signal = WTERMSIG(status);
}

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

ChildResult run_in_child(const std::function<void()>& body) {
  // Standard error is a pipe, so that a file-size limit set by the body does
  // not apply to it.
  int err_pipe[2];
  if (pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(err_pipe[1], 2);
    close(err_pipe[0]);
    close(err_pipe[1]);
    body();
    _exit(99);
  }
  close(err_pipe[1]);
  ChildResult result;
  result.err = read_all(err_pipe[0]);
  close(err_pipe[0]);
  wait_for_child(pid, result.exit_status, result.term_signal);
  result.returned = result.exit_status == 99;
  return result;
}

RunResult run_hydrorand_until(const std::string& directory, const std::string& replies,
                              const std::string& wait_for, int signal) {
  TempDir capture;
  const std::string err_path = capture.file("stderr");
  int in_pipe[2];
  int out_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0) _exit(126);
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err, 2);
    close(in_pipe[0]);
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(out_pipe[1]);
    close(err);
    if (chdir(directory.c_str()) != 0) _exit(126);
    exec_program();
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  // The replies are short: they fit the pipe without waiting for the reader.
  std::size_t done = 0;
  while (done < replies.size()) {
    ssize_t n = write(in_pipe[1], replies.data() + done, replies.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  RunResult result;
  char buffer[4096];
  bool signalled = false;
  for (;;) {
    if (!signalled && result.out.find(wait_for) != std::string::npos) {
      kill(pid, signal);
      signalled = true;
    }
    ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) break;
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  close(out_pipe[0]);
  wait_for_child(pid, result.exit_status, result.term_signal);
  close(in_pipe[1]);
  result.err = read_file(err_path);
  return result;
}
