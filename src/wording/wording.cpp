// SPDX-License-Identifier: MIT
// The languages of the command line's outputs, by name.
#include "wording/wording.h"

std::optional<Language> language_named(std::string_view name) {
  if (name == "pt") return Language::portuguese;
  if (name == "en") return Language::english;
  return std::nullopt;
}
