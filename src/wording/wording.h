// SPDX-License-Identifier: MIT
// The two languages of the command line's report, pictures and page, and a
// text written in both of them, built up piece by piece where it is worded.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class Language { portuguese, english };

// The language named on the command line ("pt", "en"); none for another name.
std::optional<Language> language_named(std::string_view name);

// One text in both languages. A piece that reads the same in both (a number,
// a quoted line of a file, punctuation) converts from a string; a word is
// given in both, side by side where the text is worded.
struct Phrase {
  std::string en;
  std::string pt;

  Phrase() = default;
  Phrase(std::string english, std::string portuguese)
      : en(std::move(english)), pt(std::move(portuguese)) {}
  Phrase(const std::string& both) : en(both), pt(both) {}  // NOLINT: a neutral piece converts
  Phrase(const char* both) : en(both), pt(both) {}         // NOLINT: punctuation converts

  const std::string& in(Language language) const { return language == Language::english ? en : pt; }
  bool empty() const { return en.empty() && pt.empty(); }
  Phrase& operator+=(const Phrase& more) {
    en += more.en;
    pt += more.pt;
    return *this;
  }
};

inline Phrase operator+(Phrase left, const Phrase& right) {
  left += right;
  return left;
}

// The pieces joined with a separator between them (", ", "; ").
template <typename Range>
Phrase joined(const Range& pieces, const Phrase& separator) {
  Phrase out;
  bool first = true;
  for (const Phrase& piece : pieces) {
    if (!first) out += separator;
    out += piece;
    first = false;
  }
  return out;
}
