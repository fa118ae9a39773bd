// SPDX-License-Identifier: MIT
// SVG writer: every byte of the document goes out through here.
#include "plot/svg.h"

#include <cmath>

#include "markup/markup_text.h"
#include "wording/numbers.h"

std::string svg_number(double value) {
  std::string s;
  append_svg_number(s, value);
  return s;
}

void append_svg_number(std::string& out, double value) {
  if (!std::isfinite(value)) value = 0.0;
  const std::size_t start = out.size();
  append_fixed(out, value, 2);
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  if (out.size() - start == 2 && out[start] == '-' && out[start + 1] == '0') {
    out.erase(start, 1);  // "-0"
  }
}

namespace {

// U+FFFE and U+FFFF are not XML characters; tab and line ends become blanks.
constexpr MarkupTextRules kXmlRules{"&apos;", true, 0xFFFE, 0xFFFF};

}  // namespace

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_markup_text(out, text, kXmlRules);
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
  append_svg_number(d_, x);
  d_ += ' ';
  append_svg_number(d_, y);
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
  out_.reserve(std::size_t{32} << 10);  // a picture of a short series, written without regrowing
  out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string w = svg_number(width);
  const std::string h = svg_number(height);
  out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + w +
          "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\">\n";
  open_.emplace_back("svg");
}

void SvgWriter::start_tag(std::string_view tag, SvgAttributes attributes) {
  out_.append(open_.size() - 1, ' ');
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
  append_markup_text(out_, text, kXmlRules);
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
  out_.append(open_.size() - 2, ' ');
  out_ += "</";
  out_ += open_.back();
  out_ += ">\n";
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
