// SPDX-License-Identifier: MIT
// The traceback frame of a code address from libbacktrace's answers, shared
// by the POSIX and Windows tracebacks.
#include "platform/symbolize.h"

#include <new>
#include <string>
#include <string_view>

namespace platform {
namespace {

// The file's own name: what follows its last separator ('/', or '\' as
// Windows writes paths).
std::string base_name(const char* path) {
  const std::string_view whole(path);
  const std::size_t separator = whole.find_last_of("\\/");
  return std::string(separator == std::string_view::npos ? whole : whole.substr(separator + 1));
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
    answer->frame->source = line > 0 && file != nullptr ? base_name(file) : std::string();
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

void ignore_symbolizer_error(void*, const char*, int) {}

void symbolize(backtrace_state* state, std::uintptr_t address, Frame& frame) {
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

}  // namespace platform
