// SPDX-License-Identifier: MIT
// The program's entry: with no arguments the interactive dialogue, with
// arguments the command line.
#include <new>

#include "batch/batch.h"
#include "dialogue/driver.h"
#include "failures/failure.h"
#include "platform/platform.h"

int main(int argc, char* argv[]) {
  // Before anything can fail: a failure's report and the end of the run.
  platform::install_program_ending();
  platform::ProgramArguments arguments(argc, argv);
  if (arguments.count() > 1) return run_command_line(arguments.count(), arguments.values());
  start_run_environment();
  // A series longer than memory holds (it grows with its file, and each test
  // allocates work arrays by its length) ends the run with a report, keeping
  // every line already written.
  try {
    run_program();
  } catch (const std::bad_alloc&) {
    report_out_of_memory();
  }
}
