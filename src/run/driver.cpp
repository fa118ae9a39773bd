#include "run/driver.h"

#include "run/failure.h"

void run_program() { close_all_and_exit(0); }
