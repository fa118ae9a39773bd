// SPDX-License-Identifier: MIT
// The command line: `hydrorand [OPTIONS] SERIES...`. Parses the options,
// analyses the series (several at once), writes the CSV table or the report
// in argument order, and gives the exit status.
#pragma once

// The whole command-line run; gives the process's exit status.
int run_command_line(int argc, char* argv[]);
