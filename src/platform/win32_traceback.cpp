// SPDX-License-Identifier: MIT
// The traceback on Windows: the active routines' return addresses from the
// system's unwinder (RtlCaptureStackBackTrace over the image's unwind
// tables), and their routines, lines and sources from the program's own
// debug information (GCC's libbacktrace, built for this system from GCC's
// sources), with the image's load offset applied.
#include <windows.h>
// After <windows.h>, which it needs.
#include <backtrace.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/symbolize.h"
#include "platform/win32.h"

// libbacktrace reads the program file through these two routines, which it
// leaves to its host: the name it is given is UTF-8, so a program installed
// under a folder with Portuguese letters still finds its own lines, and the
// file is read as bytes, never as text.
extern "C" int backtrace_open(const char* filename, backtrace_error_callback error_callback,
                              void* data, int* does_not_exist) {
  if (does_not_exist != nullptr) *does_not_exist = 0;
  std::wstring wide;
  try {
    if (!platform::utf8_to_wide(filename, wide)) {
      error_callback(data, filename, EILSEQ);
      return -1;
    }
  } catch (const std::bad_alloc&) {
    error_callback(data, filename, ENOMEM);
    return -1;
  }
  const int descriptor = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (descriptor < 0) {
    if (does_not_exist != nullptr && errno == ENOENT) {
      *does_not_exist = 1;
    } else {
      error_callback(data, filename, errno);
    }
  }
  return descriptor;
}

extern "C" int backtrace_close(int descriptor, backtrace_error_callback error_callback,
                               void* data) {
  if (_close(descriptor) < 0) {
    error_callback(data, "close", errno);
    return 0;
  }
  return 1;
}

namespace platform {

namespace {

std::string base_name(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

std::wstring module_file(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() > (1u << 16)) return {};
    path.resize(path.size() * 2);
  }
}

// The module whose image holds `address`; nullptr when none does.
HMODULE module_at(std::uintptr_t address) {
  HMODULE module = nullptr;
  // A null address would name the program itself.
  if (address == 0) return nullptr;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): an address from the unwinder
  const auto* at = reinterpret_cast<LPCWSTR>(address);
  if (GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, at,
          &module) == 0) {
    return nullptr;
  }
  return module;
}

// Whether `address` lies in an executable section of the program's own
// image (its headers, as loaded, list the sections).
bool in_program(std::uintptr_t address) {
  const HMODULE module = module_at(address);
  if (module == nullptr || module != GetModuleHandleW(nullptr)) return false;
  const auto base = reinterpret_cast<std::uintptr_t>(module);
  IMAGE_DOS_HEADER dos{};
  std::memcpy(&dos, module, sizeof dos);
  IMAGE_NT_HEADERS64 nt{};
  std::memcpy(&nt, reinterpret_cast<const unsigned char*>(module) + dos.e_lfanew, sizeof nt);
  const auto* sections = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
      reinterpret_cast<const unsigned char*>(module) + dos.e_lfanew +
      offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader);
  const std::uintptr_t offset = address - base;
  for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER section{};
    std::memcpy(&section, sections + i, sizeof section);
    const std::uintptr_t size =
        section.Misc.VirtualSize != 0 ? section.Misc.VirtualSize : section.SizeOfRawData;
    if (offset >= section.VirtualAddress && offset - section.VirtualAddress < size) {
      return (section.Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0;
    }
  }
  return false;
}

// The base address the program file was linked for, from its own headers on
// disk (the loaded copy of the headers holds the address it was moved to).
// The debug information gives addresses at that base; 0 when unknown.
std::uintptr_t linked_base(const std::wstring& file) {
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  unsigned char header[4096];
  DWORD count = 0;
  const BOOL read = ReadFile(handle, header, sizeof header, &count, nullptr);
  CloseHandle(handle);
  if (read == 0 || count < sizeof(IMAGE_DOS_HEADER)) return 0;
  IMAGE_DOS_HEADER dos{};
  std::memcpy(&dos, header, sizeof dos);
  const auto at = static_cast<std::size_t>(dos.e_lfanew);
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0 ||
      at + sizeof(IMAGE_NT_HEADERS64) > count) {
    return 0;
  }
  IMAGE_NT_HEADERS64 nt{};
  std::memcpy(&nt, header + at, sizeof nt);
  if (nt.Signature != IMAGE_NT_SIGNATURE ||
      nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    return 0;
  }
  return static_cast<std::uintptr_t>(nt.OptionalHeader.ImageBase);
}

// The symbolizer over the program file, and how far the image was moved
// from the base it was linked for. Made on the first query: only a failing
// run pays for it. libbacktrace takes its memory from the C runtime's heap
// on this system.
struct Symbolizer {
  backtrace_state* state = nullptr;
  std::intptr_t load_offset = 0;
};

Symbolizer make_symbolizer() {
  Symbolizer made;
  const std::wstring file = module_file(nullptr);
  if (file.empty()) return made;
  const std::uintptr_t linked = linked_base(file);
  if (linked == 0) return made;
  const auto loaded = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
  made.load_offset = static_cast<std::intptr_t>(loaded - linked);
  // The name is kept by the state for the whole run.
  static const std::string name = wide_to_utf8(file);
  made.state =
      backtrace_create_state(name.c_str(), /*threaded=*/1, ignore_symbolizer_error, nullptr);
  return made;
}

const Symbolizer& symbolizer() {
  static const Symbolizer made = make_symbolizer();
  return made;
}

}  // namespace

// Only the program's own image is described: everything of the run is
// linked into it, and the system's libraries carry no debug information.
void describe_code(std::uintptr_t address, Frame& frame) {
  frame.routine.clear();
  frame.line.clear();
  frame.source.clear();
  if (!in_program(address)) return;
  const Symbolizer& made = symbolizer();
  if (made.state == nullptr) return;
  const std::uintptr_t linked = address - static_cast<std::uintptr_t>(made.load_offset);
  symbolize(made.state, linked, frame);
}

std::string routine_in_program(std::uintptr_t address) {
  if (!in_program(address)) return {};
  Frame frame;
  describe_code(address, frame);
  return frame.routine;
}

std::size_t active_addresses(const void* from, std::uintptr_t* addresses, std::size_t size) {
  void* found[kMaxFrames];
  const USHORT count = RtlCaptureStackBackTrace(0, static_cast<DWORD>(kMaxFrames), found, nullptr);
  std::size_t first = 0;
  for (std::size_t i = 0; i < count && from != nullptr; ++i) {
    if (found[i] == from) {
      first = i;
      break;
    }
  }
  // The walk ends at the thread's first routine; an address in no loaded
  // image means the unwinder went on past it, and so do the ones after.
  std::size_t taken = 0;
  for (std::size_t i = first; i < count && taken < size; ++i) {
    const auto address = reinterpret_cast<std::uintptr_t>(found[i]);
    if (module_at(address - 1) == nullptr) break;
    addresses[taken++] = address;
  }
  return taken;
}

Frame describe_address(std::uintptr_t pc) {
  Frame frame;
  frame.pc = pc;
  // A return address lies past its call, and past the end of the routine
  // when the call does not return: the routine is the one that holds the
  // byte before it.
  const std::uintptr_t call = frame.pc != 0 ? frame.pc - 1 : 0;
  if (const HMODULE module = module_at(call); module != nullptr) {
    frame.image = base_name(wide_to_utf8(module_file(module)));
  }
  describe_code(call, frame);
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
