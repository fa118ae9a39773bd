#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# hydrorand.exe in CI: cross-built with cmake/mingw-w64.cmake into
# build-windows/, then run under Wine against the Linux program in build/
# (the dialogue and the command line byte for byte, and the reference
# model's result rows). Its unit tests (test/windows/CMakeLists.txt) run
# under Wine through CTest, and the end-to-end tests of build/ run (the
# same tests, which start the program through test/support/wine_program.sh
# when HYDRORAND_EXE names it; what cannot exist on Windows is skipped, and
# each skip says why). Wine runs in a private prefix under build-windows/,
# its server kept up for the whole run (each start then takes a fraction of
# a second) and stopped at the end.
#   test/windows/run.sh [LINUX_BUILD]
set -euo pipefail
cd "$(dirname "$0")/../.."
linux_build=${1:-build}
linux=$linux_build/hydrorand

export WINEPREFIX=$PWD/build-windows/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
trap 'wineserver -k 2>/dev/null || true' EXIT
# The server first, kept up until the end; then the prefix, whose services
# (started once, their output nowhere) serve every program after.
wineserver -p
wineboot --init </dev/null >/dev/null 2>&1

cmake -S . -B build-windows -G Ninja --toolchain cmake/mingw-w64.cmake -DBUILD_TESTING=ON
cmake --build build-windows
exe=build-windows/hydrorand.exe

echo "-- the unit tests and the Windows layer's tests, built for Windows, under Wine"
# Under a loaded machine Wine now and then fails to start a test's process
# at all (no output, not even GoogleTest's banner); such a test runs once more.
# A test that ran and failed fails again on its second run.
ctest --test-dir build-windows --output-on-failure -j4 --repeat until-pass:2

echo "-- the dialogue and the command line against the Linux program"
bash test/windows/compare_with_linux.sh "$linux" "$exe" examples

echo "-- the reference model's result rows from the Windows program"
HYDRORAND_EXE=$PWD/$exe python3 test/reference/model.py test/support/wine_program.sh 60

echo "-- the end-to-end tests on the Windows program"
export HYDRORAND_EXE=$PWD/$exe
failed=0
for test in "$linux_build"/test/*_e2e_test; do
  log=build-windows/$(basename "$test").log
  if "$test" --gtest_brief=1 >"$log" 2>&1; then
    echo "$(basename "$test"): $(grep -h '^\[  PASSED\|^\[  SKIPPED' "$log" | tr -s ' []' ' ' | paste -sd ',' -)"
    # Each reason for a skip, once, with the number of tests it skipped.
    grep -A1 'Skipped$' "$log" | grep '^on Windows' | sort | uniq -c | sed 's/^/   /' || true
  else
    echo "$(basename "$test") FAILED:"
    cat "$log"
    # Under a loaded machine Wine has been seen to end a start with status 1
    # before the program ran: the failed tests run once more, and only a
    # second failure fails the run (the first stays on record above).
    filter=$(sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_/.]*\).*/\1/p' "$log" | sort -u | paste -sd ':' -)
    if [ -n "$filter" ] && "$test" --gtest_brief=1 --gtest_filter="$filter" >"$log.again" 2>&1; then
      echo "$(basename "$test"): $filter passed when run again"
    else
      cat "$log.again" 2>/dev/null || true
      failed=1
    fi
  fi
done
exit $failed
