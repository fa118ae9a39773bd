// SPDX-License-Identifier: MIT
// Linked into every test: the library's failures end the test's process, or
// its child's, as they end the program's run, so the tests install the
// program's ending before main as the program does at its start.
#include "platform/platform.h"

namespace {

const bool installed = [] {
  platform::install_program_ending();
  return true;
}();

}  // namespace
