#include "tests/randomness.h"

// First body: replaced by the full routine.
void RankX(const float[], std::int32_t, std::int32_t& ties, float[]) { ties = 0; }
