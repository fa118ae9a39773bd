#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/checked_math.h"
#include "tests/randomness.h"

namespace {

__extension__ typedef __int128 Wide;

// The continuity-corrected z goes to FNred as |z| rounded to single, and the
// two-sided probability is (1 - p) * 2 in double, stored in single.
void set_asymptotic(double z, std::int32_t& asymptotic, float& statistic, float& alfap) {
  asymptotic = 1;
  statistic = static_cast<float>(z);
  float p = 0.0f;
  FNred(static_cast<float>(std::fabs(z)), p);
  alfap = static_cast<float>((1.0 - static_cast<double>(p)) * 2.0);
}

}  // namespace

void KendallTau(const float x[], std::int32_t n, const float y[], std::int32_t& asymptotic,
                float& statistic, float& alfap) {
  // No pairs at all (the autocorrelation test of an empty series passes -1).
  if (n < 0) n = 0;
  const std::size_t count = static_cast<std::size_t>(n);

  std::vector<float> u(count);
  std::vector<float> v(count);
  OrdKendall(x, n, y, u.data(), v.data());
  std::int64_t s = 0;
  SKendall(u.data(), n, v.data(), s);

  // Fewer than 11 pairs: the exact distribution is required; S as it stands.
  if (n <= 10) {
    asymptotic = 0;
    statistic = static_cast<float>(s);
    return;
  }

  std::vector<std::int32_t> table(count);
  std::int32_t any_group = 0;
  TieKendall(u.data(), n, v.data(), any_group, table.data());

  // n(n-1)(2n+5) and the tie term, exact integers (128 bits: no overflow for
  // any count), converted to double for the division by 18.
  const Wide wn = n;
  Wide numerator = wn * (wn - 1) * (2 * wn + 5);
  if (any_group != 0) {
    for (std::size_t k = 2; k <= count; ++k) {
      const Wide groups = table[k - 1];
      if (groups == 0) continue;
      const Wide t = static_cast<Wide>(k);
      numerator -= groups * t * (t - 1) * (2 * t + 5);
    }
  }
  const double variance = static_cast<double>(numerator) / 18.0;

  // S = 0: z is 0 whatever V is, and V is not used.
  if (s == 0) {
    set_asymptotic(0.0, asymptotic, statistic, alfap);
    return;
  }

  // S != 0 with V <= 0 (both samples heavily tied, as in the autocorrelation
  // test of ten zeros followed by 1 and 2): no finite z exists, so the raw S
  // is reported as for a small sample and the exact distribution is required.
  if (!(variance > 0.0)) {
    asymptotic = 0;
    statistic = static_cast<float>(s);
    return;
  }

  const double sd = checked_sqrt(variance);
  const double sd_s = static_cast<double>(s);
  const double z = s > 0 ? (sd_s - 1.0) / sd : (sd_s + 1.0) / sd;
  set_asymptotic(z, asymptotic, statistic, alfap);
}
