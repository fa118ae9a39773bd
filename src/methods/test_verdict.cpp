// SPDX-License-Identifier: MIT
// Each of the four tests' own verdict at a level.
#include "methods/test_verdict.h"

namespace methods {

TestVerdict test_verdict(const TestOutcome& outcome, std::optional<double> exact, bool applies,
                         double alpha) {
  if (!applies) return TestVerdict::not_applicable;
  std::optional<double> p = exact;
  if (outcome.asymptotic != 0) p = static_cast<double>(outcome.alfap);
  if (!p) return TestVerdict::none;
  return *p < alpha ? TestVerdict::significant : TestVerdict::not_significant;
}

std::array<TestVerdict, 4> test_verdicts(const std::array<TestOutcome, 4>& outcomes,
                                         const std::array<std::optional<double>, 4>& exact,
                                         std::int32_t n, std::int32_t n1, double alpha) {
  const bool homogeneity = sub_series_both_filled(n, n1);
  std::array<TestVerdict, 4> verdicts{};
  for (std::size_t t = 0; t < verdicts.size(); ++t) {
    verdicts[t] = test_verdict(outcomes[t], exact[t], t < 2 || homogeneity, alpha);
  }
  return verdicts;
}

}  // namespace methods
