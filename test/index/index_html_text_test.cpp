// SPDX-License-Identifier: MIT
// Text from series files made safe for the index page: HTML escaping of
// hostile, Latin-1 and malformed text, and relative links to pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "index/html_text.h"

namespace {

using namespace std::string_literals;

const std::string kFFFD = "\xEF\xBF\xBD";

struct TextCase {
  const char* name;
  std::string text;
  std::string html;
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

class HtmlText : public testing::TestWithParam<TextCase> {};

TEST_P(HtmlText, Escapes) {
  EXPECT_EQ(html_text(GetParam().text), GetParam().html);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlText,
    testing::Values(
        TextCase{"plain", "Precipitacao anual (mm), 1961-2000",
                 "Precipitacao anual (mm), 1961-2000"},
        TextCase{"markup", "<script>alert('x')</script> & \"q\"",
                 "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;"},
        TextCase{"entity stays text", "&lt;b&gt;", "&amp;lt;b&amp;gt;"},
        TextCase{"utf8 kept", "Precipita\xC3\xA7\xC3\xA3o \xE2\x82\xAC \xF0\x9F\x8C\xA7",
                 "Precipita\xC3\xA7\xC3\xA3o \xE2\x82\xAC \xF0\x9F\x8C\xA7"},
        TextCase{"latin1 as latin1", "Precipita\xE7\xE3o", "Precipita\xC3\xA7\xC3\xA3o"},
        TextCase{"controls", "a\x01\x1F\x7F b\tc\r\n", "a"s + kFFFD + kFFFD + kFFFD + " b\tc\r\n"},
        TextCase{"nul", "a\0b"s, "a"s + kFFFD + "b"},
        TextCase{"c1 in utf8 and latin1", "\xC2\x85|\x85", std::string(kFFFD) + "|" + kFFFD},
        // An overlong '<' must not become one: its bytes are read as Latin-1.
        TextCase{"overlong <", "\xC0\xBC", "\xC3\x80\xC2\xBC"},
        TextCase{"truncated at end", "x\xE3\x81", "x\xC3\xA3"s + kFFFD},
        TextCase{"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0"s + kFFFD},
        TextCase{"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4"s + kFFFD + kFFFD + kFFFD},
        TextCase{"lead then markup", "\xE3<", "\xC3\xA3&lt;"}));

// Code points of well-formed UTF-8, or -1 at the first malformed sequence
// (decoded bit by bit, apart from the escaper's table of lead bytes).
std::vector<std::int32_t> decode_utf8(std::string_view text) {
  std::vector<std::int32_t> points;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80         ? 1
                       : (lead >> 5) == 6  ? 2
                       : (lead >> 4) == 14 ? 3
                       : (lead >> 3) == 30 ? 4
                                           : 0;
    if (length == 0 || i + length > text.size()) return {-1};
    std::int32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next >> 6) != 2) return {-1};
      point = (point << 6) | (next & 0x3F);
    }
    const std::int32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
      return {-1};
    }
    points.push_back(point);
    i += length;
  }
  return points;
}

TEST(HtmlText, AnyBytesGiveWellFormedTextWithoutMarkup) {
  std::mt19937 random(15);
  std::uniform_int_distribution<int> byte(0, 255), length(0, 40);
  for (int round = 0; round < 20000; ++round) {
    std::string text(static_cast<std::size_t>(length(random)), '\0');
    for (char& c : text) c = static_cast<char>(byte(random));
    const std::string html = html_text(text);
    const std::vector<std::int32_t> points = decode_utf8(html);
    ASSERT_TRUE(points.empty() || points[0] != -1)
        << "malformed UTF-8 from " << testing::PrintToString(text);
    for (std::size_t i = 0; i < points.size(); ++i) {
      const std::int32_t p = points[i];
      ASSERT_TRUE(p != '<' && p != '>' && p != '"' && p != '\'') << testing::PrintToString(text);
      ASSERT_FALSE((p < 0x20 && p != '\t' && p != '\n' && p != '\r') || (p >= 0x7F && p < 0xA0))
          << testing::PrintToString(text);
    }
    for (std::size_t at = html.find('&'); at != std::string::npos; at = html.find('&', at + 1)) {
      const std::string_view rest = std::string_view(html).substr(at);
      ASSERT_TRUE(rest.starts_with("&amp;") || rest.starts_with("&lt;") ||
                  rest.starts_with("&gt;") || rest.starts_with("&quot;") ||
                  rest.starts_with("&#39;"))
          << testing::PrintToString(text);
    }
  }
}

TEST(HtmlText, AppendsToWhatIsThere) {
  std::string out = "<td>";
  append_html_text(out, "a<b");
  EXPECT_EQ(out, "<td>a&lt;b");
}

struct LinkCase {
  const char* name;
  std::string path;
  std::string link;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.name;
}

class RelativeLink : public testing::TestWithParam<LinkCase> {};

TEST_P(RelativeLink, Encodes) {
  EXPECT_EQ(relative_link(GetParam().path), GetParam().link);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RelativeLink,
    testing::Values(
        LinkCase{"plain", "precipitacao.txt.svg", "precipitacao.txt.svg"},
        LinkCase{"unreserved", "A-z_0.9~x.svg", "A-z_0.9~x.svg"},
        LinkCase{"blank and fragment", "caudal norte #2.txt.svg", "caudal%20norte%20%232.txt.svg"},
        LinkCase{"no scheme", "javascript:alert(1).svg", "javascript%3Aalert%281%29.svg"},
        LinkCase{"query, percent, quote, markup", "a?b%c\"<'>&.svg",
                 "a%3Fb%25c%22%3C%27%3E%26.svg"},
        LinkCase{"folders kept", "svg/rio 9.svg", "svg/rio%209.svg"},
        LinkCase{"absolute stays relative", "//host/x.svg", ".///host/x.svg"},
        LinkCase{"utf8 and latin1 bytes", "\xC3\xA7\xE7.svg", "%C3%A7%E7.svg"},
        LinkCase{"backslash", "a\\b.svg", "a%5Cb.svg"}));

}  // namespace
