#include "tests/randomness.h"

// First body: replaced by the full routine.
void OrdKendall(const float[], std::int32_t, const float[], float[], float[]) {}
