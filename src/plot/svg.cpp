// SVG writer: every byte of the document goes out through here.
#include "plot/svg.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

std::string svg_number(double value) {
  if (!std::isfinite(value)) value = 0.0;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

namespace {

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

// Length of the well-formed UTF-8 sequence at text[i] (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF), 0 if there is none;
// its code point in `code`.
std::size_t utf8_sequence(std::string_view text, std::size_t i, std::uint32_t& code) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  std::size_t length = 0;
  std::uint32_t min = 0;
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

}  // namespace

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::uint32_t code = 0;
      const std::size_t length = utf8_sequence(text, i, code);
      if (length == 0) {
        append_utf8(out, c);  // Latin-1
        ++i;
      } else {
        // U+FFFE and U+FFFF are not XML characters either.
        if (code == 0xFFFE || code == 0xFFFF) code = 0xFFFD;
        append_utf8(out, code);
        i += length;
      }
      continue;
    }
    switch (c) {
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
        out += "&apos;";
        break;
      case '\t':
      case '\n':
      case '\r':
        out += ' ';
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          append_utf8(out, 0xFFFD);
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  return out;
}

SvgAttribute::SvgAttribute(std::string_view n, double number)
    : name(n), value(svg_number(number)) {}
SvgAttribute::SvgAttribute(std::string_view n, int number)
    : name(n), value(std::to_string(number)) {}
SvgAttribute::SvgAttribute(std::string_view n, std::string_view text)
    : name(n), value(xml_escape(text)) {}
SvgAttribute::SvgAttribute(std::string_view n, const char* text)
    : SvgAttribute(n, std::string_view(text)) {}
SvgAttribute::SvgAttribute(std::string_view n, const std::string& text)
    : SvgAttribute(n, std::string_view(text)) {}

void SvgPath::point(char command, double x, double y) {
  d_ += command;
  d_ += svg_number(x);
  d_ += ' ';
  d_ += svg_number(y);
}

SvgPath& SvgPath::move(double x, double y) {
  point('M', x, y);
  return *this;
}

SvgPath& SvgPath::line(double x, double y) {
  point('L', x, y);
  return *this;
}

SvgPath& SvgPath::close() {
  d_ += 'Z';
  return *this;
}

SvgWriter::SvgWriter(double width, double height) {
  out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string w = svg_number(width);
  const std::string h = svg_number(height);
  out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + w +
          "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\">\n";
  open_.emplace_back("svg");
}

void SvgWriter::start_tag(std::string_view tag, SvgAttributes attributes) {
  out_ += std::string(open_.size() - 1, ' ');
  out_ += '<';
  out_ += tag;
  for (const SvgAttribute& a : attributes) {
    out_ += ' ';
    out_ += a.name;
    out_ += "=\"";
    out_ += a.value;
    out_ += '"';
  }
}

void SvgWriter::element(std::string_view tag, SvgAttributes attributes) {
  start_tag(tag, attributes);
  out_ += "/>\n";
}

void SvgWriter::text_element(std::string_view tag, SvgAttributes attributes,
                             std::string_view text) {
  start_tag(tag, attributes);
  out_ += '>';
  out_ += xml_escape(text);
  out_ += "</";
  out_ += tag;
  out_ += ">\n";
}

void SvgWriter::open(std::string_view tag, SvgAttributes attributes) {
  start_tag(tag, attributes);
  out_ += ">\n";
  open_.emplace_back(tag);
}

void SvgWriter::close() {
  if (open_.size() <= 1) return;  // the document element closes in finish()
  out_ += std::string(open_.size() - 2, ' ');
  out_ += "</" + open_.back() + ">\n";
  open_.pop_back();
}

std::string SvgWriter::finish() {
  while (open_.size() > 1) close();
  if (!open_.empty()) {
    out_ += "</svg>\n";
    open_.clear();
  }
  return std::move(out_);
}
