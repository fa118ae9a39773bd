#include "run/driver.h"
#include "run/failure.h"

int main() {
  start_run_environment();
  run_program();
}
