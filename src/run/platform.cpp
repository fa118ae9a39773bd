#include "run/platform.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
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

// The routine name without its parameter list: "run_program()" gives
// "run_program", "ns::f(int) const" gives "ns::f".
std::string routine_name(const char* symbol) {
  if (symbol == nullptr) return {};
  int status = 0;
  char* demangled = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : symbol;
  std::free(demangled);
  const std::size_t close_paren = name.rfind(')');
  if (status == 0 && close_paren != std::string::npos) {
    int depth = 0;
    for (std::size_t i = close_paren + 1; i-- > 0;) {
      if (name[i] == ')') ++depth;
      if (name[i] == '(' && --depth == 0) {
        name.resize(i);
        break;
      }
    }
  }
  // Nor are the library's tags ("f[abi:cxx11]") part of it.
  for (std::size_t at; status == 0 && (at = name.find("[abi:")) != std::string::npos;) {
    const std::size_t end = name.find(']', at);
    name.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
  }
  return name;
}

// ---- The program's own symbol table ----------------------------------------

struct SymbolTable {
  std::vector<Elf64_Sym> symbols;
  std::vector<char> names;  // the linked string table
};

// No table larger than this is read (a program of ours has a few thousand
// symbols); it also bounds the search for each frame.
constexpr std::uint64_t kMaxTableBytes = std::uint64_t{16} << 20;

bool fits(std::uint64_t offset, std::uint64_t size, std::uint64_t file_size) {
  return offset <= file_size && size <= file_size - offset;
}

bool read_at(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  char* into = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t n = pread(fd, into, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// The full symbol table of the executable file, or its dynamic symbols when
// it has been stripped; empty when anything in the file does not add up.
SymbolTable read_symbol_table(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_size <= 0) return {};
  const auto file_size = static_cast<std::uint64_t>(info.st_size);

  Elf64_Ehdr header{};
  if (!fits(0, sizeof header, file_size) || !read_at(fd, &header, sizeof header, 0)) return {};
  constexpr unsigned char native_order =
      __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != native_order || header.e_shentsize != sizeof(Elf64_Shdr) ||
      header.e_shnum == 0 ||
      !fits(header.e_shoff, std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr), file_size)) {
    return {};
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!read_at(fd, sections.data(), sections.size() * sizeof(Elf64_Shdr), header.e_shoff)) {
    return {};
  }

  const Elf64_Shdr* table = nullptr;
  for (const std::uint32_t type : {SHT_SYMTAB, SHT_DYNSYM}) {
    for (const Elf64_Shdr& section : sections) {
      if (table == nullptr && section.sh_type == type) table = &section;
    }
  }
  if (table == nullptr || table->sh_entsize != sizeof(Elf64_Sym) ||
      table->sh_link >= sections.size()) {
    return {};
  }
  const Elf64_Shdr& strings = sections[table->sh_link];
  if (strings.sh_type != SHT_STRTAB || table->sh_size > kMaxTableBytes ||
      strings.sh_size > kMaxTableBytes || !fits(table->sh_offset, table->sh_size, file_size) ||
      !fits(strings.sh_offset, strings.sh_size, file_size)) {
    return {};
  }
  SymbolTable result;
  result.symbols.resize(table->sh_size / sizeof(Elf64_Sym));
  result.names.resize(strings.sh_size);
  if (!read_at(fd, result.symbols.data(), result.symbols.size() * sizeof(Elf64_Sym),
               table->sh_offset) ||
      !read_at(fd, result.names.data(), result.names.size(), strings.sh_offset)) {
    return {};
  }
  return result;
}

SymbolTable load_program_symbols() {
  const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  SymbolTable table;
  try {
    table = read_symbol_table(fd);
  } catch (const std::bad_alloc&) {
    table = {};
  }
  close(fd);
  return table;
}

// Where the executable was loaded (0 for one that is not position
// independent) and whether `address` lies in one of its loaded segments.
struct InProgram {
  std::uintptr_t address = 0;
  std::uintptr_t base = 0;
  bool found = false;
};

int find_in_program(dl_phdr_info* object, std::size_t, void* data) {
  auto* query = static_cast<InProgram*>(data);
  query->base = object->dlpi_addr;
  for (std::size_t i = 0; i < object->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = object->dlpi_phdr[i];
    const std::uintptr_t start = object->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_LOAD && query->address >= start &&
        query->address - start < segment.p_memsz) {
      query->found = true;
    }
  }
  return 1;  // the executable is the first object; the others are not ours
}

InProgram locate_in_program(std::uintptr_t address) {
  InProgram query;
  query.address = address;
  dl_iterate_phdr(find_in_program, &query);
  return query;
}

}  // namespace

std::string routine_in_program(std::uintptr_t address) {
  const InProgram where = locate_in_program(address);
  if (!where.found) return {};
  static const SymbolTable table = load_program_symbols();
  const std::uint64_t value = address - where.base;  // as the symbol table counts
  for (const Elf64_Sym& symbol : table.symbols) {
    if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF ||
        value < symbol.st_value || value - symbol.st_value >= symbol.st_size) {
      continue;
    }
    if (symbol.st_name >= table.names.size()) return {};
    const char* name = table.names.data() + symbol.st_name;
    if (std::memchr(name, '\0', table.names.size() - symbol.st_name) == nullptr) return {};
    return routine_name(name);
  }
  return {};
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
    frame.routine = routine_name(info.dli_sname);
  } else if (locate_in_program(call).found) {
    frame.image = program_name();
  }
  // The program's own routines are in no dynamic symbol information when
  // it is linked statically, nor when they are not exported.
  if (frame.routine.empty()) frame.routine = routine_in_program(call);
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
