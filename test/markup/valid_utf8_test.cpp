// SPDX-License-Identifier: MIT
// Text made valid UTF-8 for the CSV table and the report: valid text kept
// byte for byte, any other byte read as Latin-1, so that any input gives
// text a strict decoder accepts.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "markup/markup_text.h"

namespace {

// A strict UTF-8 check of its own (RFC 3629: shortest forms, no surrogates,
// nothing above U+10FFFF), by the table of valid byte sequences.
bool is_valid_utf8(const std::string& text) {
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const auto in = [&](std::size_t k, int low, int high) {
    return k < text.size() && at(k) >= low && at(k) <= high;
  };
  while (i < text.size()) {
    const unsigned char b = at(i);
    if (b <= 0x7F) {
      i += 1;
    } else if (b >= 0xC2 && b <= 0xDF && in(i + 1, 0x80, 0xBF)) {
      i += 2;
    } else if (b == 0xE0 && in(i + 1, 0xA0, 0xBF) && in(i + 2, 0x80, 0xBF)) {
      i += 3;
    } else if (((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) && in(i + 1, 0x80, 0xBF) &&
               in(i + 2, 0x80, 0xBF)) {
      i += 3;
    } else if (b == 0xED && in(i + 1, 0x80, 0x9F) && in(i + 2, 0x80, 0xBF)) {
      i += 3;
    } else if (b == 0xF0 && in(i + 1, 0x90, 0xBF) && in(i + 2, 0x80, 0xBF) &&
               in(i + 3, 0x80, 0xBF)) {
      i += 4;
    } else if (b >= 0xF1 && b <= 0xF3 && in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) &&
               in(i + 3, 0x80, 0xBF)) {
      i += 4;
    } else if (b == 0xF4 && in(i + 1, 0x80, 0x8F) && in(i + 2, 0x80, 0xBF) &&
               in(i + 3, 0x80, 0xBF)) {
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

TEST(ValidUtf8, LatinOneConvertedAndUtf8Kept) {
  EXPECT_EQ(valid_utf8("Precipita\xE7\xE3o"), "Precipita\xC3\xA7\xC3\xA3o");
  EXPECT_EQ(valid_utf8("Precipita\xC3\xA7\xC3\xA3o"), "Precipita\xC3\xA7\xC3\xA3o");
  EXPECT_EQ(valid_utf8("caudal \xE2\x82\xAC \xF0\x9F\x8C\xA7"),
            "caudal \xE2\x82\xAC \xF0\x9F\x8C\xA7");
  // An overlong form and a surrogate are not UTF-8: each byte is Latin-1.
  EXPECT_EQ(valid_utf8("\xC0\xAF"), "\xC3\x80\xC2\xAF");
  EXPECT_EQ(valid_utf8("\xED\xA0\x80"), "\xC3\xAD\xC2\xA0\xC2\x80");
  EXPECT_EQ(valid_utf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(ValidUtf8, AnyBytesGiveValidText) {
  std::mt19937 random(8);
  for (int trial = 0; trial < 20000; ++trial) {
    std::string bytes(random() % 24, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    const std::string text = valid_utf8(bytes);
    ASSERT_TRUE(is_valid_utf8(text)) << trial;
    if (is_valid_utf8(bytes)) {
      EXPECT_EQ(text, bytes);
    }
  }
}

}  // namespace
