#include <new>

#include "run/driver.h"
#include "run/failure.h"

int main() {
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
