// SPDX-License-Identifier: MIT
// A small writer of SVG 1.1 documents: elements with attributes, text
// escaped once here, numbers with at most two decimals.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// A number as SVG text: rounded to two decimals, trailing zeros dropped,
// never "-0" (1.5 -> "1.5", 2.004 -> "2", -0.001 -> "0").
std::string svg_number(double value);
// The same text appended to `out`.
void append_svg_number(std::string& out, double value);

// Text as XML character data or attribute value: & < > " ' escaped; bytes
// that are not UTF-8 read as Latin-1; control characters other than tab and
// line ends, which XML cannot hold, become U+FFFD; tab and line ends become
// blanks.
std::string xml_escape(std::string_view text);

// One attribute: a number (written by svg_number) or a text (escaped).
struct SvgAttribute {
  SvgAttribute(std::string_view name, double number);
  SvgAttribute(std::string_view name, int number);
  SvgAttribute(std::string_view name, std::string_view text);
  SvgAttribute(std::string_view name, const char* text);
  SvgAttribute(std::string_view name, const std::string& text);

  std::string_view name;
  std::string value;  // as written, escaped
};
using SvgAttributes = std::initializer_list<SvgAttribute>;

// Path data built from numbers: "M x y L x y ...".
class SvgPath {
 public:
  SvgPath& move(double x, double y);
  SvgPath& line(double x, double y);
  SvgPath& close();
  bool empty() const { return d_.empty(); }
  const std::string& data() const { return d_; }

 private:
  void point(char command, double x, double y);
  std::string d_;
};

class SvgWriter {
 public:
  // Starts the document: XML declaration, <svg> with its size and viewBox.
  SvgWriter(double width, double height);

  // <tag attributes/>
  void element(std::string_view tag, SvgAttributes attributes);
  // <tag attributes>text</tag>
  void text_element(std::string_view tag, SvgAttributes attributes, std::string_view text);
  // <tag attributes> ... until close()
  void open(std::string_view tag, SvgAttributes attributes = {});
  void close();

  // Closes whatever is open and returns the document.
  std::string finish();

 private:
  void start_tag(std::string_view tag, SvgAttributes attributes);
  std::string out_;
  std::vector<std::string> open_;
};
