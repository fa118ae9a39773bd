// SPDX-License-Identifier: MIT
// The process's end and its standard error as the program installed them:
// nothing of either where the library runs inside another process.
#include <atomic>
#include <string>

#include "platform/platform.h"

namespace platform {

namespace {

// Lock-free, so that the console-event thread and a failing flow may read
// them at any moment.
std::atomic<ErrorWriter> installed_writer{nullptr};
std::atomic<ProcessEnd> installed_end{nullptr};

}  // namespace

void set_program_ending(ErrorWriter write_error, ProcessEnd end) {
  installed_writer.store(write_error);
  installed_end.store(end);
}

EndingRefused::EndingRefused(std::uint32_t status)
    : std::runtime_error("hydrorand: the run would have ended the process with status " +
                         std::to_string(status)),
      status_(status) {}

void write_to_standard_error(std::string_view bytes) {
  if (const ErrorWriter write_error = installed_writer.load(); write_error != nullptr) {
    write_error(bytes);
  }
}

void end_process(std::uint32_t status) {
  if (const ProcessEnd end = installed_end.load(); end != nullptr) end(status);
  throw EndingRefused(status);
}

}  // namespace platform
