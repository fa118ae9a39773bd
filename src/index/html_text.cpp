// SPDX-License-Identifier: MIT
// HTML text escaping and relative links for the index page.
#include "index/html_text.h"

#include "markup/markup_text.h"

namespace {

// &#39; rather than &apos;, which older HTML lacks; U+0080..U+009F are
// control characters too.
constexpr MarkupTextRules kHtmlRules{"&#39;", false, 0x80, 0x9F};

}  // namespace

void append_html_text(std::string& out, std::string_view text) {
  append_markup_text(out, text, kHtmlRules);
}

std::string html_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_html_text(out, text);
  return out;
}

std::string relative_link(std::string_view path) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string link;
  if (!path.empty() && path.front() == '/') link = "./";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~' || byte == '/';
    if (unreserved) {
      link += c;
    } else {
      link += '%';
      link += kHex[byte >> 4U];
      link += kHex[byte & 0x0FU];
    }
  }
  return link;
}
