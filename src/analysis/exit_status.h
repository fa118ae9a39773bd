// SPDX-License-Identifier: MIT
// The exit statuses of the command line, and the numbers of the checks a
// series must pass before its tests run. The checks' numbers lie apart from
// every diagnostic number of the dialogue (up to 64) and from the statuses
// the shell gives signals (from 128 on).
#pragma once

namespace exit_status {

inline constexpr int kAnalysed = 0;
inline constexpr int kUsage = 2;         // an unknown option or a missing or bad value
inline constexpr int kMathError = 3;     // a math-library error inside a test
inline constexpr int kEndOfFile = 24;    // a series file without any line
inline constexpr int kReadError = 24;    // a read that failed
inline constexpr int kWriteError = 38;   // standard output or a results file could not be written
inline constexpr int kOutOfMemory = 41;  // a series longer than the memory the process may have

// The checks of what was read.
inline constexpr int kYearsNotIncreasing = 80;
inline constexpr int kYearNotWhole = 81;  // or outside the years' range
inline constexpr int kValueMissing = 82;
inline constexpr int kNoValues = 83;
inline constexpr int kDecimalComma = 84;
// The split asked for on the command line does not fit the series.
inline constexpr int kFirstSubSeriesEndOutside = 85;
inline constexpr int kNoSuchYear = 86;
// A delimited table that cannot be read correctly (the message names the
// line, its text, and the option that would change the reading).
inline constexpr int kTableRefused = 87;

// A series given up because a signal stopped the batch; never written.
inline constexpr int kStopped = -1;

// Ended by a signal: 128 + its number, as shells report it.
inline constexpr int kSignalBase = 128;

}  // namespace exit_status
