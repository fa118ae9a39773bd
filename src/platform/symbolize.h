// SPDX-License-Identifier: MIT
// What libbacktrace tells of one code address, as a traceback frame: the
// part of the traceback that is the same on every system (each system's
// traceback file makes the symbolizer's state and decides which addresses
// are the program's).
#pragma once

#include <backtrace.h>

#include <cstdint>

#include "platform/platform.h"

namespace platform {

// Sets `frame`'s routine, line and source for `address` from the debug
// information behind `state`, or from its symbol table when there is none
// (then line and source stay empty); all three stay empty when memory runs
// out while they are copied. `pc` and `image` are left as they are.
void symbolize(backtrace_state* state, std::uintptr_t address, Frame& frame);

// The error callback of the symbolizer's calls: a frame that cannot be told
// is left empty, so errors are not reported.
void ignore_symbolizer_error(void* data, const char* message, int error);

}  // namespace platform
