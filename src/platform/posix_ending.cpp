// SPDX-License-Identifier: MIT
// The program's end of the process and its standard error on POSIX systems,
// which only the program links: a library inside an interpreter has neither.
#include <unistd.h>

#include "platform/platform.h"

namespace platform {

namespace {

void write_standard_error(std::string_view bytes) {
  (void)write_all(STDERR_FILENO, bytes);
}

// Nothing more runs in the process: no exit handlers, no flush of buffered
// streams (the run writes none).
[[noreturn]] void end_this_process(std::uint32_t status) {
  _exit(static_cast<int>(status & 0xFFu));
}

}  // namespace

void install_program_ending() {
  set_program_ending(write_standard_error, end_this_process);
}

}  // namespace platform
