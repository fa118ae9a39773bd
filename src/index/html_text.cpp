// HTML text escaping and relative links for the index page.
#include "index/html_text.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool continuation(unsigned char byte) {
  return (byte & 0xC0U) == 0x80U;
}

// Length of the well-formed UTF-8 sequence starting at text[i] (RFC 3629,
// table of well-formed byte sequences), 0 when there is none.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const std::size_t left = text.size() - i;
  const unsigned char lead = at(0);
  if (lead < 0x80U) return 1;
  if (lead >= 0xC2U && lead <= 0xDFU) return left >= 2 && continuation(at(1)) ? 2 : 0;
  if (lead >= 0xE0U && lead <= 0xEFU) {
    if (left < 3 || !continuation(at(1)) || !continuation(at(2))) return 0;
    if (lead == 0xE0U && at(1) < 0xA0U) return 0;  // overlong
    if (lead == 0xEDU && at(1) > 0x9FU) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0U && lead <= 0xF4U) {
    if (left < 4 || !continuation(at(1)) || !continuation(at(2)) || !continuation(at(3))) return 0;
    if (lead == 0xF0U && at(1) < 0x90U) return 0;  // overlong
    if (lead == 0xF4U && at(1) > 0x8FU) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

void append_latin1(std::string& out, unsigned char byte) {
  if (byte < 0xA0U) {  // C1 control characters
    out += kReplacement;
    return;
  }
  out += static_cast<char>(0xC0U | (byte >> 6U));
  out += static_cast<char>(0x80U | (byte & 0x3FU));
}

}  // namespace

void append_html_text(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = utf8_sequence_length(text, i);
    if (length == 0) {
      append_latin1(out, byte);
      ++i;
      continue;
    }
    if (length > 1) {
      // U+0080..U+009F are control characters too.
      const bool c1 =
          length == 2 && byte == 0xC2U && static_cast<unsigned char>(text[i + 1]) < 0xA0U;
      if (c1) {
        out += kReplacement;
      } else {
        out.append(text.substr(i, length));
      }
      i += length;
      continue;
    }
    switch (byte) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\t':
      case '\n':
      case '\r':
        out += static_cast<char>(byte);
        break;
      default:
        if (byte < 0x20U || byte == 0x7FU) {
          out += kReplacement;
        } else {
          out += static_cast<char>(byte);
        }
    }
    ++i;
  }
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
