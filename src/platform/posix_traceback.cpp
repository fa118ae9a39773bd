// SPDX-License-Identifier: MIT
// The traceback on POSIX systems: the active routines' return addresses from
// the unwinder, and their routines, lines and sources from the program's own
// debug information (GCC's libbacktrace).
#include <backtrace.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/symbolize.h"

namespace platform {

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

}  // namespace

namespace {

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

}  // namespace

void describe_code(std::uintptr_t address, Frame& frame) {
  frame.routine.clear();
  frame.line.clear();
  frame.source.clear();
  if (!locate(address).in_code) return;
  backtrace_state* const state = symbolizer();
  if (state == nullptr) return;
  symbolize(state, address, frame);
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
