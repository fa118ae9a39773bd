#include "tests/randomness.h"

// First body: replaced by the full routine.
void FNred(float, float& p) { p = 0.5f; }
