// SPDX-License-Identifier: MIT
// The program that the end-to-end tests run: the Linux binary of this build,
// or hydrorand.exe under Wine when HYDRORAND_EXE names it (the same tests,
// through test/support/wine_program.sh). Also what a test needs to know of
// the program it runs: how it names a file in its diagnostics, and whether a
// POSIX-only set-up applies to it.
#pragma once

#include <string>
#include <vector>

// Whether the tests run the Windows program under Wine.
bool runs_windows_program();

// Replaces the calling process (a forked child) by the program with
// `arguments` (without the program's own name); exits with 127 if that
// cannot be done.
[[noreturn]] void exec_program(const std::vector<std::string>& arguments = {});

// The full path as the program writes it in a diagnostic for `path`: the
// path itself, or its Windows form (Z:\tmp\...) under Wine.
std::string shown_path(const std::string& path);

// Skips the rest of a test when it runs the Windows program: for set-ups that
// cannot exist there (resource limits, preloaded libraries, pseudo-terminals,
// socket files, signals that no console event stands for). `why` says which.
#define SKIP_FOR_WINDOWS_PROGRAM(why)                                  \
  do {                                                                 \
    if (runs_windows_program()) GTEST_SKIP() << "on Windows: " << why; \
  } while (false)
