// SPDX-License-Identifier: MIT
// Layouts and the fixed-field renderers: every line the program writes is
// made by applying a layout to a list of values.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct Connection;

struct LayoutElement {
  enum class Kind {
    skip,           // n: column += n
    literal,        // text
    repeat_group,   // n times the elements of group
    integer_field,  // width n
    fixed_field,    // width n, d decimals
    text_field,     // width n
    line_break,
    hold_line,
  };
  Kind kind = Kind::skip;
  int n = 0;
  int d = 0;
  std::string_view text;
  std::vector<LayoutElement> group;
};

using Layout = std::vector<LayoutElement>;
using LayoutValue = std::variant<std::int32_t, float, std::string_view>;

namespace lay {
LayoutElement skip(int n);
LayoutElement literal(std::string_view text);
LayoutElement repeat_group(int n, std::initializer_list<LayoutElement> group);
LayoutElement integer_field(int w);
LayoutElement fixed_field(int w, int d);
LayoutElement text_field(int w);
LayoutElement line_break();
LayoutElement hold_line();
}  // namespace lay

// Exactly w characters each.
std::string format_integer(std::int32_t value, int w);
std::string format_fixed(float value, int w, int d);
std::string format_text(std::string_view value, int w);

inline constexpr std::string_view kLineTerminator = "\r\n";

// Applies the layout to the values and hands each line, with its terminator
// (none for the last line of a layout holding `hold line`), to `send` the
// moment it is complete.
void write_layout(const Layout& layout, std::span<const LayoutValue> values,
                  const std::function<void(std::string_view)>& send);

// The same, sending the lines to the connection in one write.
void write_layout(Connection& destination, const Layout& layout,
                  std::span<const LayoutValue> values = {});
