// SPDX-License-Identifier: MIT
// Numbers as the shortest decimal text that reads back to the same value.
#pragma once

#include <charconv>
#include <string>

template <typename T>
std::string shortest(T value) {
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}
