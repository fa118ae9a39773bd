#include "tests/randomness.h"

// First body: replaced by the full routine.
void OrdXI(const float[], std::int32_t, float[], std::int32_t[]) {}
