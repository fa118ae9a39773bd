// Stand-in until the exact p-values land: the struct alone.
#pragma once

#include <cstdint>
#include <optional>

struct ExactPValues {
  std::optional<double> autocorrelation, trend, mean, variance;
};
