// SPDX-License-Identifier: MIT
// What both fuzz targets of the reader share: the reader's failures come
// back as exceptions through the source's handler, and the run's failure
// reporting, which would end the process, is never reached (reaching it is a
// finding). Included once by each target, which is a program of its own.
#pragma once

#include <string_view>

#include "../test/support/reader_general.h"
#include "reading/reader.h"
#include "failures/failure.h"

void report_severe(int, int, std::string_view) {
  __builtin_trap();
}
void report_severe_after_os_error(int, int, std::string_view, int) {
  __builtin_trap();
}

namespace {

struct ReadFailure {
  int diagnostic;
};

[[noreturn]] void throw_failure(int diagnostic, const InputSource&, int) {
  throw ReadFailure{diagnostic};
}

}  // namespace
