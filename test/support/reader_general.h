// SPDX-License-Identifier: MIT
// The free-form read with every value taken by the general scanner, without
// the quick paths for a whole line of plain reals and for one plain real:
// defined beside read_free in src/reading/reader.cpp, declared here for the
// tests and fuzzers that hold the two alike.
#pragma once

#include <span>

#include "reading/reader.h"

ReadStatus read_free_general(InputSource& source, std::span<const FreeItem> items);
