// SPDX-License-Identifier: MIT
// The whole run, from the first console output to the end of the process.
#pragma once

[[noreturn]] void run_program();
