#include "tests/randomness.h"

// First body: replaced by the full routine.
void SKendall(const float[], std::int32_t, const float[], std::int64_t& s) { s = 0; }
