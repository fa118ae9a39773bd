// SPDX-License-Identifier: MIT
// The failures' texts of the command line in both of its languages: the
// diagnostics it shares with the dialogue (by number), the system's error
// descriptions and the math-library errors.
#pragma once

#include <string_view>

#include "wording/wording.h"

// A diagnostic's text, "file not found" / "ficheiro nao encontrado"; the
// English is the dialogue's own catalogue text.
Phrase diagnostic_phrase(int number);

// The system's description of an errno value; in Portuguese for the errors a
// series file, a picture or a results file meets.
Phrase os_error_phrase(int os_error);

// A math-library error inside a test: "run-time error M6201: MATH (sqrt:
// DOMAIN error)".
Phrase math_error_phrase(std::string_view function, std::string_view kind);
