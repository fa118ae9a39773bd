// SPDX-License-Identifier: MIT
// Markup text: UTF-8 decoding with a Latin-1 fallback, and escaping.
#include "markup/markup_text.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::size_t utf8_sequence(std::string_view text, std::size_t i, std::uint32_t& code) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  std::size_t length = 0;
  std::uint32_t min = 0;
  if (b0 < 0x80) {
    code = b0;
    return 1;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, code = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, code = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, code = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool continues_utf8(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

void append_markup_text(std::string& out, std::string_view text, const MarkupTextRules& rules) {
  // Printable ASCII but the markup characters, as the loop below writes it.
  const auto plain = [&rules](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x20 && b < 0x7F && b != '&' && b != '<' && b != '>' && b != '"' && b != '\'' &&
           (b < rules.replaced_first || b > rules.replaced_last);
  };
  for (std::size_t i = 0; i < text.size();) {
    std::size_t run = i;
    while (run < text.size() && plain(text[run])) ++run;
    if (run > i) {
      out.append(text, i, run - i);
      i = run;
      continue;
    }
    std::uint32_t code = 0;
    std::size_t length = utf8_sequence(text, i, code);
    if (length == 0) {
      code = static_cast<unsigned char>(text[i]);  // Latin-1
      length = 1;
    }
    i += length;
    switch (code) {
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
        out += rules.apostrophe;
        break;
      case '\t':
      case '\n':
      case '\r':
        out += rules.line_ends_as_blanks ? ' ' : static_cast<char>(code);
        break;
      default: {
        const bool replaced = code < 0x20 || code == 0x7F ||
                              (code >= rules.replaced_first && code <= rules.replaced_last);
        append_utf8(out, replaced ? kReplacement : code);
      }
    }
  }
}

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t run = i;  // ASCII, kept as it is
    while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80) ++run;
    if (run > i) {
      out.append(text, i, run - i);
      i = run;
      continue;
    }
    std::uint32_t code = 0;
    const std::size_t length = utf8_sequence(text, i, code);
    if (length == 0) {
      append_utf8(out, static_cast<unsigned char>(text[i]));  // Latin-1
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

std::string shown_text(std::string_view text) {
  const std::string valid = valid_utf8(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    std::uint32_t code = 0;
    const std::size_t length = std::max<std::size_t>(utf8_sequence(valid, i, code), 1);
    const bool control =
        (code < 0x20 && code != '\t') || code == 0x7F || (code >= 0x80 && code <= 0x9F);
    if (!control) {
      out.append(valid, i, length);
    } else {
      constexpr char kHex[] = "0123456789abcdef";
      for (std::size_t k = i; k < i + length; ++k) {
        const auto byte = static_cast<unsigned char>(valid[k]);
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
      }
    }
    i += length;
  }
  return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  // Back to the start of a character.
  std::size_t cut = bytes;
  while (cut > 0 && continues_utf8(text[cut])) --cut;
  return text.substr(0, cut);
}

std::string quoted_excerpt(std::string_view text) {
  if (text.size() <= kExcerptBytes) return "\"" + shown_text(text) + "\"";
  return "\"" + shown_text(utf8_prefix(text, kExcerptBytes)) + "...\" (" +
         std::to_string(text.size()) + " bytes)";
}
