#include "tests/randomness.h"

// First body: replaced by the full routine.
void TVar(const float[], std::int32_t, const float[], std::int32_t, std::int32_t& asymptotic,
          float& statistic, float&) {
  asymptotic = 0;
  statistic = 0.0f;
}
