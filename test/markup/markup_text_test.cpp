// SPDX-License-Identifier: MIT
// Text from files as a terminal and the report show it: control characters
// written as \xHH, the rest kept.
#include "markup/markup_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShownText, ControlCharactersAreWrittenAsTheirBytes) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"Precipitacao anual (mm)", "Precipitacao anual (mm)"},
      {"\033[2J\033]0;x\007", "\\x1b[2J\\x1b]0;x\\x07"},
      {"a\nb\rc\td", "a\\x0ab\\x0dc\td"},  // tab stays
      {"del\x7f", "del\\x7f"},
      {"csi \xc2\x9b"
       "31m",
       "csi \\xc2\\x9b31m"},             // C1 in UTF-8
      {"lone \x9b", "lone \\xc2\\x9b"},  // a lone byte is Latin-1: C1 too
      {"S\xc3\xa3o Jo\xe3o", "S\xc3\xa3o Jo\xc3\xa3o"},
      {"C:\\dados\\x1b", "C:\\dados\\x1b"},  // a backslash stays
      {std::string("nul\0end", 7), "nul\\x00end"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown_text(c.text), c.shown) << c.text;
}

}  // namespace
