// TEMPORARY: the exact p-values' result type, declared here only until the
// exact permutation p-values (exact/exact.h) land; then this file goes and
// index_page.h includes exact/exact.h instead.
#pragma once

#include <optional>

struct ExactPValues {
  std::optional<double> autocorrelation, trend, mean, variance;
};
