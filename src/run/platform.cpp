#include "run/platform.h"

#include <backtrace.h>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace platform {

namespace {

bool holds_nul(std::string_view name) {
  return name.find('\0') != std::string_view::npos;
}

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

OpenFailure classify_open_failure(int os_error) {
  switch (os_error) {
    case ENOENT:
    case ENOTDIR:
      return {29, false};  // file not found
    case EEXIST:
      return {10, false};  // cannot overwrite existing file
    case EACCES:
    case EPERM:
    case EROFS:
      return {9, false};  // permission to access file denied
    case ENAMETOOLONG:
    case EINVAL:  // also a name holding a NUL byte
    case EILSEQ:
      return {43, false};  // malformed or too long name
    case ENXIO:
    case ENODEV:
      return {42, false};  // no such device
    case EMFILE:
    case ENFILE:
      return {30, false};  // open failure: too many files open
    default:
      return {30, true};  // open failure, after the system's own description (EISDIR ...)
  }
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

void write_to_standard_error(std::string_view bytes) {
  (void)write_all(STDERR_FILENO, bytes);
}

void end_process(int status) {
  _exit(status);
}

void wait_forever() {
  for (;;) pause();
}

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

// ---- Traceback: routines, lines and sources ---------------------------------

namespace {

std::string base_name(const char* path) {
  if (path == nullptr) return {};
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// A statically linked program has no dynamic symbol information: its own
// addresses are named after the program file.
std::string program_name() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  path[n] = '\0';
  return base_name(path);
}

// Where `address` lies: in the code of a loaded object, and whether that
// object is the executable (the first one listed).
struct Place {
  std::uintptr_t address = 0;
  bool first = true;
  bool in_executable = false;  // in any loaded segment of the executable
  bool in_code = false;        // in an executable segment of any object
};

int find_place(dl_phdr_info* object, std::size_t, void* data) {
  auto* query = static_cast<Place*>(data);
  for (std::size_t i = 0; i < object->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = object->dlpi_phdr[i];
    const std::uintptr_t start = object->dlpi_addr + segment.p_vaddr;
    if (segment.p_type != PT_LOAD || query->address < start ||
        query->address - start >= segment.p_memsz) {
      continue;
    }
    if (query->first) query->in_executable = true;
    if ((segment.p_flags & PF_X) != 0) query->in_code = true;
  }
  query->first = false;
  return query->in_code ? 1 : 0;
}

Place locate(std::uintptr_t address) {
  Place query;
  query.address = address;
  dl_iterate_phdr(find_place, &query);
  return query;
}

// ---- Own names from qualified names ----

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool opens(char c) {
  return c == '<' || c == '(' || c == '[' || c == '{';
}

bool closes(char c) {
  return c == '>' || c == ')' || c == ']' || c == '}';
}

// Just past the name of an operator whose word "operator" ends at `at`: its
// symbol ("()", "<<=", "[]"), or for new, delete and conversions the words
// up to the parameter list.
std::size_t past_operator(std::string_view name, std::size_t at) {
  if (name.substr(at, 2) == "()") return at + 2;
  if (at < name.size() && name[at] == ' ') {
    int depth = 0;
    for (; at < name.size(); ++at) {
      if (depth == 0 && name[at] == '(') break;
      if (opens(name[at])) ++depth;
      if (closes(name[at]) && depth > 0) --depth;
    }
    return at;
  }
  constexpr std::string_view symbols = "<>=!+-*/%^&|~,[]";
  while (at < name.size() && symbols.find(name[at]) != std::string_view::npos) ++at;
  return at;
}

bool is_operator_at(std::string_view name, std::size_t at) {
  constexpr std::string_view word = "operator";
  return name.substr(at, word.size()) == word &&
         (at + word.size() == name.size() || !is_identifier_char(name[at + word.size()]));
}

// The name without trailing template arguments and tags ("f<int>",
// "g[abi:cxx11]" give "f", "g"); operators keep their symbol.
std::string_view without_arguments(std::string_view name) {
  if (is_operator_at(name, 0)) return name;
  while (!name.empty() && (name.back() == '>' || name.back() == ']')) {
    int depth = 0;
    std::size_t at = name.size();
    while (at-- > 0) {
      if (closes(name[at])) ++depth;
      if (opens(name[at]) && --depth == 0) break;
    }
    if (at == std::string_view::npos || at == 0) break;
    name = name.substr(0, at);
  }
  return name;
}

// The own name in a demangled qualified name: its scopes are split at "::"
// outside brackets; a return type ends at a blank outside brackets; the
// parameter list ends the name, unless "::" follows it, when the name is
// that of an entity local to the function before it (a lambda), which then
// gives the name.
std::string_view own_name_in(std::string_view qualified) {
  std::string_view scope;      // the last scope passed
  std::string_view enclosing;  // the function a local entity stands in
  std::size_t start = 0;
  int depth = 0;
  std::size_t at = 0;
  for (; at < qualified.size(); ++at) {
    const char c = qualified[at];
    if (depth == 0 && at == start && is_operator_at(qualified, at)) {
      at = past_operator(qualified, at + 8) - 1;
      continue;
    }
    if (depth == 0 && c == '(' && at > start) {
      // A parameter list: the end, or the function of a local entity.
      const std::string_view name = qualified.substr(start, at - start);
      int inner = 0;
      std::size_t close = at;
      for (; close < qualified.size(); ++close) {
        if (opens(qualified[close])) ++inner;
        if (closes(qualified[close]) && --inner == 0) break;
      }
      if (close >= qualified.size() || qualified.substr(close + 1, 2) != "::") {
        return without_arguments(enclosing.empty() ? name : enclosing);
      }
      if (enclosing.empty()) enclosing = name;
      at = close;
      continue;
    }
    if (opens(c)) ++depth;
    if (closes(c) && depth > 0) --depth;
    if (depth != 0) continue;
    if (c == ':' && qualified.substr(at, 2) == "::") {
      // A lambda or unnamed type stands for the function it is local to.
      const std::string_view passed = qualified.substr(start, at - start);
      if (!passed.empty() && passed.front() == '{' && enclosing.empty()) enclosing = scope;
      scope = passed;
      ++at;
      start = at + 1;
    } else if (c == ' ') {
      scope = {};
      enclosing = {};
      start = at + 1;
    }
  }
  if (!enclosing.empty()) return without_arguments(enclosing);
  return without_arguments(qualified.substr(start, at - start));
}

}  // namespace

std::string own_routine_name(const char* symbol) {
  if (symbol == nullptr || *symbol == '\0') return {};
  const std::string_view raw(symbol);
  if (raw.substr(0, 2) != "_Z") {
    // A C name; a compiler's copy of it ("f.part.0", "f.cold") is f.
    return std::string(raw.substr(0, raw.find('.')));
  }
  int status = 0;
  char* demangled = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
  std::string name;
  if (status == 0 && demangled != nullptr) name = std::string(own_name_in(demangled));
  std::free(demangled);
  return name;
}

namespace {

void ignore_symbolizer_error(void*, const char*, int) {}

// The toolchain's symbolizer (GCC's libbacktrace) over the debug information
// and symbol tables of the program and of the objects it has loaded. Making
// its state reads nothing: the files are opened and their debug sections
// mapped on the first query, so only a failing run pays for them. It takes
// its memory from the system (mmap), not from the allocator, and can be
// asked from several threads at once.
backtrace_state* symbolizer() {
  static backtrace_state* const state =
      backtrace_create_state(nullptr, /*threaded=*/1, ignore_symbolizer_error, nullptr);
  return state;
}

struct Answer {
  Frame* frame;
  bool failed = false;  // memory ran out while the answer was copied
};

// Called once for each routine whose code is at the address: first the
// routines inlined there, innermost first, and last the routine the code
// was compiled into, with the line of the call in it. The last call stays:
// the traceback names the routine that owns the program counter.
int take_line(void* data, std::uintptr_t, const char* file, int line, const char* function) {
  auto* answer = static_cast<Answer*>(data);
  try {
    answer->frame->routine = own_routine_name(function);
    answer->frame->line = line > 0 && file != nullptr ? std::to_string(line) : std::string();
    answer->frame->source = line > 0 ? base_name(file) : std::string();
  } catch (const std::bad_alloc&) {
    answer->failed = true;
    return 1;
  }
  return 0;
}

// The routine from the symbol table, for code without debug information.
void take_symbol(void* data, std::uintptr_t, const char* symbol, std::uintptr_t, std::uintptr_t) {
  auto* answer = static_cast<Answer*>(data);
  try {
    answer->frame->routine = own_routine_name(symbol);
  } catch (const std::bad_alloc&) {
    answer->failed = true;
  }
}

}  // namespace

void describe_code(std::uintptr_t address, Frame& frame) {
  frame.routine.clear();
  frame.line.clear();
  frame.source.clear();
  if (!locate(address).in_code) return;
  backtrace_state* const state = symbolizer();
  if (state == nullptr) return;
  Answer answer{&frame};
  backtrace_pcinfo(state, address, take_line, ignore_symbolizer_error, &answer);
  if (!answer.failed && frame.routine.empty()) {
    backtrace_syminfo(state, address, take_symbol, ignore_symbolizer_error, &answer);
  }
  if (answer.failed) {
    frame.routine.clear();
    frame.line.clear();
    frame.source.clear();
  }
}

std::string routine_in_program(std::uintptr_t address) {
  if (!locate(address).in_executable) return {};
  Frame frame;
  describe_code(address, frame);
  return frame.routine;
}

std::size_t active_addresses(const void* from, std::uintptr_t* addresses, std::size_t size) {
  // The unwinder sets itself up on this first use (it sorts the program's
  // frame tables, or loads its library): a cost only a failing run pays.
  // Tracebacks are written from ordinary code, never from a signal handler.
  void* found[kMaxFrames];
  const int count = backtrace(found, static_cast<int>(kMaxFrames));
  int first = 0;
  for (int i = 0; i < count; ++i) {
    if (found[i] == from) {
      first = i;
      break;
    }
  }
  std::size_t taken = 0;
  for (int i = first; i < count && taken < size; ++i) {
    addresses[taken++] = reinterpret_cast<std::uintptr_t>(found[i]);
  }
  return taken;
}

Frame describe_address(std::uintptr_t pc) {
  Frame frame;
  frame.pc = pc;
  // A return address lies past its call, and past the end of the routine
  // when the call does not return (run_program in main): the routine is
  // the one that holds the byte before it.
  const std::uintptr_t call = frame.pc != 0 ? frame.pc - 1 : 0;
  Dl_info info{};
  // NOLINTNEXTLINE(performance-no-int-to-ptr): an address from the unwinder
  if (dladdr(reinterpret_cast<void*>(call), &info) != 0 && info.dli_fname != nullptr) {
    frame.image = base_name(info.dli_fname);
  } else if (locate(call).in_executable) {
    frame.image = program_name();
  }
  describe_code(call, frame);
  // Objects without a symbol table of their own still export their
  // routines to the dynamic linker.
  if (frame.routine.empty() && info.dli_sname != nullptr) {
    frame.routine = own_routine_name(info.dli_sname);
  }
  return frame;
}

std::vector<Frame> active_frames(const void* from) {
  std::uintptr_t addresses[kMaxFrames];
  const std::size_t count = active_addresses(from, addresses, kMaxFrames);
  std::vector<Frame> frames;
  for (std::size_t i = 0; i < count; ++i) frames.push_back(describe_address(addresses[i]));
  return frames;
}

}  // namespace platform
