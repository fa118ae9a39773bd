#include "tests/randomness.h"

// First body: replaced by the full routine.
void TieKendall(const float[], std::int32_t, const float[], std::int32_t& any_group,
                std::int32_t[]) {
  any_group = 0;
}
