// SPDX-License-Identifier: MIT
// The operating-system layer on POSIX systems: files, directories, standard
// streams, console events and stop signals, work memory, the process.
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfenv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/platform.h"

namespace platform {

namespace {

bool holds_nul(std::string_view name) {
  return name.find('\0') != std::string_view::npos;
}

// A name as the system takes it, NUL-ended, on the stack when it fits:
// removing or renaming a file needs no memory (it runs while the process
// may be out of it). A longer name than the system takes is cut, and then
// refused by the system (ENAMETOOLONG): the cut is at PATH_MAX.
class SystemName {
 public:
  explicit SystemName(std::string_view name) {
    const std::size_t size = std::min<std::size_t>(name.size(), sizeof text_ - 1);
    std::memcpy(text_, name.data(), size);
    text_[size] = '\0';
    too_long_ = name.size() >= sizeof text_;
  }
  const char* c_str() const { return text_; }
  bool too_long() const { return too_long_; }

 private:
  char text_[PATH_MAX + 1];
  bool too_long_ = false;
};

}  // namespace

Opened open_for_reading(std::string_view name) {
  if (holds_nul(name)) return {-1, EINVAL};
  const std::string path(name);
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {-1, errno};
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    return {-1, EISDIR};
  }
  return {fd, 0};
}

Opened create_exclusively(std::string_view name) {
  if (holds_nul(name)) return {-1, EINVAL};
  const std::string path(name);
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {-1, errno};
  return {fd, 0};
}

std::string current_directory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::strlen(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string full_path(std::string_view name) {
  std::string joined;
  if (name.front() != '/') {
    joined = current_directory();
    joined += '/';
  }
  joined += name;

  // Resolved on the text alone; ".." above the root stays at the root. When
  // the current directory is unknown the name stays relative.
  const bool absolute = joined.front() == '/';
  std::vector<std::string_view> parts;
  std::string_view rest(joined);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (absolute) continue;
    }
    parts.push_back(part);
  }
  std::string path = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) path += '/';
    path += parts[i];
  }
  return path;
}

std::string os_error_text(int os_error) {
  char text[256];
  return std::string(os_error_text(os_error, text, sizeof text));
}

std::string_view os_error_text(int os_error, char* buffer, std::size_t size) {
  if (size == 0) return {};
  buffer[0] = '\0';
  // The GNU strerror_r gives the text, possibly in static storage.
  return strerror_r(os_error, buffer, size);
}

WriteOutcome write_all(int fd, std::string_view bytes) {
  WriteOutcome outcome;
  while (outcome.written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + outcome.written, bytes.size() - outcome.written);
    if (n < 0) {
      if (errno == EINTR) continue;
      outcome.os_error = errno;
      return outcome;
    }
    outcome.written += static_cast<std::size_t>(n);
  }
  return outcome;
}

std::int64_t file_size(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

void truncate_file(int fd, std::int64_t length) {
  while (ftruncate(fd, static_cast<off_t>(length)) != 0 && errno == EINTR) {
  }
}

void close_file(int fd) {
  close(fd);
}

ReadOutcome read_some(int fd, char* buffer, std::size_t size) {
  const ssize_t count = read(fd, buffer, size);
  if (count < 0) return {0, errno};
  return {static_cast<std::size_t>(count), 0};
}

int reserve_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is `fd` itself: the ones below it are open.
    int opened;
    do {
      opened = open("/dev/null", O_RDONLY);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return errno;
    if (opened != fd) {
      const int moved = dup2(opened, fd);
      const int error = errno;
      close(opened);
      if (moved < 0) return error;
    }
  }
  return 0;
}

bool is_terminal(int fd) {
  return isatty(fd) == 1;
}

std::int64_t regular_file_size(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

int rewind_file(int fd) {
  return lseek(fd, 0, SEEK_SET) < 0 ? errno : 0;
}

int flush_and_close(int fd) {
  int error = fsync(fd) != 0 ? errno : 0;
  if (close(fd) != 0 && error == 0) error = errno;
  return error;
}

int add_name(std::string_view existing, std::string_view name) {
  if (holds_nul(existing) || holds_nul(name)) return EINVAL;
  return link(std::string(existing).c_str(), std::string(name).c_str()) != 0 ? errno : 0;
}

int remove_name(std::string_view path) {
  if (holds_nul(path)) return EINVAL;
  const SystemName name(path);
  if (name.too_long()) return ENAMETOOLONG;
  return unlink(name.c_str()) != 0 ? errno : 0;
}

int rename_replacing(std::string_view from, std::string_view to) {
  if (holds_nul(from) || holds_nul(to)) return EINVAL;
  const SystemName source(from);
  const SystemName target(to);
  if (source.too_long() || target.too_long()) return ENAMETOOLONG;
  return rename(source.c_str(), target.c_str()) != 0 ? errno : 0;
}

int rename_unless_taken(std::string_view from, std::string_view to) {
  if (holds_nul(from) || holds_nul(to)) return EINVAL;
  const SystemName source(from);
  const SystemName target(to);
  if (source.too_long() || target.too_long()) return ENAMETOOLONG;
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  // A file system without the refusing rename: a second name, given only
  // if it is free, then the first one removed.
  if (link(source.c_str(), target.c_str()) == 0) {
    unlink(source.c_str());
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return errno;
  struct stat info {};
  if (lstat(target.c_str(), &info) == 0) return EEXIST;
  return rename(source.c_str(), target.c_str()) != 0 ? errno : 0;
}

std::string_view file_name_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool is_device_name(std::string_view) {
  return false;
}

int name_state(std::string_view path) {
  if (holds_nul(path)) return EINVAL;
  struct stat info {};
  if (lstat(std::string(path).c_str(), &info) == 0) return EEXIST;
  return errno == ENOENT ? 0 : errno;
}

bool same_file_object(std::string_view a, std::string_view b) {
  if (holds_nul(a) || holds_nul(b)) return false;
  struct stat first {};
  struct stat second {};
  return stat(std::string(a).c_str(), &first) == 0 && stat(std::string(b).c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::int64_t file_position(int fd) {
  const off_t position = lseek(fd, 0, SEEK_CUR);
  return position < 0 ? -1 : static_cast<std::int64_t>(position);
}

int make_directory(std::string_view path) {
  if (holds_nul(path)) return EINVAL;
  return mkdir(std::string(path).c_str(), 0777) != 0 ? errno : 0;
}

int directory_state(std::string_view path) {
  if (holds_nul(path)) return EINVAL;
  struct stat info {};
  if (stat(std::string(path).c_str(), &info) != 0) return errno;
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

long process_id() {
  return static_cast<long>(getpid());
}

void wait_forever() {
  for (;;) pause();
}

ProgramArguments::ProgramArguments(int argc, char** argv) : count_(argc), values_(argv) {}

void set_float_environment() {
  std::fesetround(FE_TONEAREST);
  fedisableexcept(FE_ALL_EXCEPT);
  std::feclearexcept(FE_ALL_EXCEPT);
}

void ignore_broken_pipe_and_file_size_signals() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void keep_work_memory() {
  // The allocator's largest threshold for mapping a block of its own; below
  // it, blocks come from the heap, and what is freed stays there.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
}

namespace {

sigset_t console_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGQUIT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

namespace {

int event_of(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return 0;
    case SIGQUIT:
      return 1;
    case SIGHUP:
      return 2;
    default:
      return -1;
  }
}

ConsoleEventClaim console_event_claim = nullptr;
ConsoleEventHandler console_event_handler = nullptr;

// How the main flow learns of an event that the thread took while the
// ending was already claimed: the thread leaves the event here and goes on
// answering. A question is a signal sent to the thread alone; it takes its
// signals one by one, so by the time it answers, any event it took before is
// left here.
pthread_t console_thread;
std::atomic<bool> console_thread_running{false};
std::atomic<int> left_event{-1};
std::atomic<unsigned> answers{0};

int question_signal() {
  return SIGRTMIN;
}

sigset_t thread_signals() {
  sigset_t set = console_signals();
  sigaddset(&set, question_signal());
  return set;
}

void* wait_for_console_events(void*) {
  const sigset_t set = thread_signals();
  for (;;) {
    int received = 0;
    if (sigwait(&set, &received) != 0) continue;
    if (received == question_signal()) {
      answers.fetch_add(1, std::memory_order_release);
      continue;
    }
    const int event = event_of(received);
    if (event < 0) continue;
    if (console_event_claim()) console_event_handler(event);
    int none = -1;
    left_event.compare_exchange_strong(none, event);
  }
}

void on_console_signal(int signal_number) {
  const int event = event_of(signal_number);
  if (event >= 0 && console_event_claim()) console_event_handler(event);
}

}  // namespace

void start_console_event_thread(ConsoleEventClaim claim, ConsoleEventHandler handler) {
  // Blocked first, so that the new thread inherits the mask and no other
  // thread ever takes these signals: an event that comes before the thread
  // waits stays pending until it does, or until the main flow takes it.
  const sigset_t set = thread_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  console_event_claim = claim;
  console_event_handler = handler;
  // The handler writes one line and ends the process: a small stack holds it.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, std::size_t{256} << 10);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  const int created =
      pthread_create(&console_thread, &attributes, wait_for_console_events, nullptr);
  pthread_attr_destroy(&attributes);
  // Without the thread (no memory for it) the events are handled where they
  // arrive, by a signal handler: the handler only writes a fixed line,
  // closes the files and ends the process, all of which a signal handler
  // may do. One that comes while the process is ending another way returns.
  if (created != 0) {
    struct sigaction action {};
    action.sa_handler = on_console_signal;
    action.sa_flags = SA_RESTART;
    sigfillset(&action.sa_mask);
    for (const int signal_number : {SIGINT, SIGQUIT, SIGHUP}) {
      sigaction(signal_number, &action, nullptr);
    }
    const sigset_t events = console_signals();
    pthread_sigmask(SIG_UNBLOCK, &events, nullptr);
    return;
  }
  console_thread_running = true;
}

int take_raised_console_event() {
  const sigset_t set = console_signals();
  const timespec now{0, 0};
  int taken;
  do {
    taken = sigtimedwait(&set, nullptr, &now);
  } while (taken < 0 && errno == EINTR);
  if (taken >= 0) return event_of(taken);
  if (!console_thread_running) return -1;
  // None pending: the thread may have taken one a moment ago and be about to
  // leave it. Its answer to a question sent now comes after that. The wait is
  // the thread's turn round, bounded should it never come.
  const unsigned asked = answers.load(std::memory_order_acquire);
  if (pthread_kill(console_thread, question_signal()) == 0) {
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (answers.load(std::memory_order_acquire) == asked) {
      timespec now_time{};
      clock_gettime(CLOCK_MONOTONIC, &now_time);
      if (now_time.tv_sec - start.tv_sec >= 2) break;
      sched_yield();
    }
  }
  return left_event.load(std::memory_order_acquire);
}

bool terminal_hung_up(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  pollfd state{fd, POLLIN, 0};
  return poll(&state, 1, 0) == 1 && (state.revents & POLLHUP) != 0;
}

// ---- The command line's stop signals ------------------------------------------

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Sent to a worker thread to interrupt its read.
int wake_signal() {
  return SIGRTMIN + 1;
}

extern "C" void ignore_wake(int) {}

// A stop is told to every thread that waits by a byte in this pipe, which
// stays there: a wait that starts after the signal sees it at once, so no
// signal is lost between a look at the flag and the wait.
std::atomic<bool> stop_came{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler stores without a lock");
int stop_pipe_read = -1;
int stop_pipe_write = -1;
StopNote stop_note = nullptr;

extern "C" void on_stop_signal(int number) {
  const int saved = errno;
  stop_came.store(true);
  if (stop_note != nullptr) stop_note(number);
  if (stop_pipe_write >= 0) {
    const ssize_t written = write(stop_pipe_write, "s", 1);
    (void)written;  // a full pipe already holds the news
  }
  errno = saved;
}

// Waits until `fd` is ready for `events`, for at most `timeout_ms` (-1:
// without end): 0 when ready, ETIMEDOUT, or EINTR when `until_stop` and a
// stop signal has come.
int wait_for(int fd, short events, int timeout_ms, bool until_stop) {
  pollfd waits[2] = {{fd, events, 0}, {stop_pipe_read, POLLIN, 0}};
  const nfds_t count = until_stop && stop_pipe_read >= 0 ? 2 : 1;
  for (;;) {
    if (until_stop && stop_came.load()) return EINTR;
    const int ready = poll(waits, count, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;  // a stop shows in the pipe or the flag
    if (ready < 0) return 0;                    // the read or write itself tells what is wrong
    if (ready == 0) return ETIMEDOUT;
    if (count == 2 && waits[1].revents != 0) return EINTR;
    return 0;
  }
}

bool is_regular(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : kStopSignals) sigaddset(&set, number);
  return set;
}

thread_local sigset_t mask_before_block;

}  // namespace

void install_stop_handlers(StopNote note) {
  stop_note = note;
  if (stop_pipe_read < 0) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
      stop_pipe_read = ends[0];
      stop_pipe_write = ends[1];
    }
    // Without the pipe, waits look at the flag each time a signal ends them.
  }
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read comes back with EINTR
  for (const int number : kStopSignals) sigaction(number, &action, nullptr);
  action.sa_handler = ignore_wake;
  sigaction(wake_signal(), &action, nullptr);
}

bool stop_signal_came() {
  return stop_came.load(std::memory_order_relaxed);
}

Opened open_for_reading_until_stop(std::string_view name) {
  if (holds_nul(name)) return {-1, EINVAL};
  const std::string path(name);
  // Without waiting: a named pipe opens at once, and its writer is waited
  // for below, where a stop can end the wait.
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR && !stop_came.load());
  if (fd < 0) return {-1, errno};
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    return {-1, EISDIR};
  }
  if (S_ISFIFO(info.st_mode)) {
    // Readable once a writer has written or has come and gone.
    const int waited = wait_for(fd, POLLIN, -1, true);
    if (waited != 0) {
      close(fd);
      return {-1, waited};
    }
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return {fd, 0};
}

ReadOutcome read_until_stop(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const int waited = wait_for(fd, POLLIN, -1, true);
    if (waited != 0) return {0, waited};
    const ssize_t count = read(fd, buffer, size);
    if (count >= 0) return {static_cast<std::size_t>(count), 0};
    // Interrupted, or the input taken by another reader first: waited again.
    if (errno != EINTR && errno != EAGAIN) return {0, errno};
  }
}

WriteOutcome write_until_stop(int fd, std::string_view bytes) {
  if (is_regular(fd)) return write_all(fd, bytes);
  // A piece no larger than PIPE_BUF goes into a pipe that poll finds
  // writable without waiting, so that the wait happens in poll, where a
  // stop ends it.
  constexpr std::size_t kPiece = PIPE_BUF;
  constexpr int kGraceMs = 100;
  WriteOutcome outcome;
  while (outcome.written < bytes.size()) {
    const bool stopped = stop_came.load();
    const int waited = wait_for(fd, POLLOUT, stopped ? kGraceMs : -1, !stopped);
    if (waited == ETIMEDOUT) {
      outcome.os_error = EINTR;
      return outcome;
    }
    if (waited == EINTR) continue;  // the stop has come: from now on, the grace of a tenth
    const std::size_t piece = std::min(kPiece, bytes.size() - outcome.written);
    const ssize_t n = write(fd, bytes.data() + outcome.written, piece);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      outcome.os_error = errno;
      return outcome;
    }
    outcome.written += static_cast<std::size_t>(n);
  }
  return outcome;
}

std::string_view stop_statuses_help() {
  return "129, 130,\n131, 143 when ended by SIGHUP, SIGINT, SIGQUIT, SIGTERM.";
}

std::string_view stop_signal_name(int signal_number) {
  switch (signal_number) {
    case SIGQUIT:
      return "SIGQUIT";
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal";
  }
}

void block_stop_signals() {
  const sigset_t set = stop_signal_set();
  pthread_sigmask(SIG_BLOCK, &set, &mask_before_block);
}

void restore_stop_signals() {
  pthread_sigmask(SIG_SETMASK, &mask_before_block, nullptr);
}

void wake_thread(std::thread& thread) {
  pthread_kill(thread.native_handle(), wake_signal());
}

// ---- Work memory --------------------------------------------------------------

void* map_work_block(std::size_t size) {
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  // Only advice: without huge pages the memory works the same.
  madvise(block, size, MADV_HUGEPAGE);
  return block;
}

void unmap_work_block(void* block, std::size_t size) {
  munmap(block, size);
}

}  // namespace platform
