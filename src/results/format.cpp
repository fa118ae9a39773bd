// SPDX-License-Identifier: MIT
// The layout elements and the fixed-field renderers (integer, fixed-point and
// text fields, asterisks where a value does not fit) that every text is
// written through.
#include "results/format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "failures/files.h"

namespace lay {
LayoutElement skip(int n) {
  return {LayoutElement::Kind::skip, n, 0, {}, {}};
}
LayoutElement literal(std::string_view text) {
  return {LayoutElement::Kind::literal, 0, 0, text, {}};
}
LayoutElement repeat_group(int n, std::initializer_list<LayoutElement> group) {
  return {LayoutElement::Kind::repeat_group, n, 0, {}, group};
}
LayoutElement integer_field(int w) {
  return {LayoutElement::Kind::integer_field, w, 0, {}, {}};
}
LayoutElement fixed_field(int w, int d) {
  return {LayoutElement::Kind::fixed_field, w, d, {}, {}};
}
LayoutElement text_field(int w) {
  return {LayoutElement::Kind::text_field, w, 0, {}, {}};
}
LayoutElement line_break() {
  return {LayoutElement::Kind::line_break, 0, 0, {}, {}};
}
LayoutElement hold_line() {
  return {LayoutElement::Kind::hold_line, 0, 0, {}, {}};
}
}  // namespace lay

namespace {

std::string right_aligned(std::string_view text, int w) {
  const auto width = static_cast<std::size_t>(w);
  std::string field(width - text.size(), ' ');
  field += text;
  return field;
}

std::string asterisks(int w) {
  return std::string(static_cast<std::size_t>(w), '*');
}

// One blank, the word, then blanks up to w; asterisks when it does not fit.
std::string word_field(std::string_view word, int w) {
  if (static_cast<std::size_t>(w) < word.size() + 1) return asterisks(w);
  std::string field = " ";
  field += word;
  field.resize(static_cast<std::size_t>(w), ' ');
  return field;
}

}  // namespace

std::string format_integer(std::int32_t value, int w) {
  std::array<char, 16> digits{};
  auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  const std::string_view text(digits.data(), static_cast<std::size_t>(end - digits.data()));
  if (ec != std::errc{} || text.size() > static_cast<std::size_t>(w)) return asterisks(w);
  return right_aligned(text, w);
}

std::string format_fixed(float value, int w, int d) {
  if (std::isnan(value)) return w >= 4 ? word_field("NaN", w) : asterisks(w);
  if (std::isinf(value)) return word_field(value < 0 ? "-Infinity" : "Infinity", w);

  // The exact value the float holds, rounded once to d decimals, ties to
  // even: fixed-precision conversion of the (exactly widened) double does
  // precisely that. A float's magnitude is below 2^128, so 39 integer
  // digits, the point and the decimals always fit.
  std::array<char, 64> buffer{};
  const double magnitude = std::fabs(static_cast<double>(value));
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                 std::chars_format::fixed, d);
  if (ec != std::errc{}) return asterisks(w);
  std::string_view digits(buffer.data(), static_cast<std::size_t>(end - buffer.data()));

  // A negative value shows its sign only when the rounded value is not zero.
  const bool rounded_to_zero =
      std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0' || c == '.'; });
  std::string text = (std::signbit(value) && !rounded_to_zero) ? "-" : "";
  text += digits;
  if (text.size() <= static_cast<std::size_t>(w)) return right_aligned(text, w);

  // Too wide: an integer part of "0" may be dropped (-0.5 in 5 columns is -.500).
  const std::size_t zero = text.front() == '-' ? 1 : 0;
  if (text.compare(zero, 2, "0.") == 0) {
    text.erase(zero, 1);
    if (text.size() <= static_cast<std::size_t>(w)) return right_aligned(text, w);
  }
  return asterisks(w);
}

std::string format_text(std::string_view value, int w) {
  const auto width = static_cast<std::size_t>(w);
  if (width >= value.size()) return right_aligned(value, w);
  return std::string(value.substr(0, width));
}

namespace {

// The line under construction and the write's progress through its values.
class LineBuilder {
 public:
  LineBuilder(std::span<const LayoutValue> values,
              const std::function<void(std::string_view)>& send)
      : values_(values), send_(send) {}

  void apply(const Layout& layout) {
    for (const LayoutElement& element : layout) apply(element);
  }

  void finish(bool held) {
    line_.resize(length_);
    if (!held) line_ += kLineTerminator;
    send_(line_);
  }

 private:
  void apply(const LayoutElement& element) {
    using Kind = LayoutElement::Kind;
    switch (element.kind) {
      case Kind::skip:
        column_ += static_cast<std::size_t>(element.n);
        break;
      case Kind::literal:
        put(element.text);
        break;
      case Kind::repeat_group:
        for (int i = 0; i < element.n; ++i) apply(element.group);
        break;
      case Kind::integer_field:
        put(format_integer(next<std::int32_t>(), element.n));
        break;
      case Kind::fixed_field:
        put(format_fixed(next<float>(), element.n, element.d));
        break;
      case Kind::text_field:
        put(format_text(next<std::string_view>(), element.n));
        break;
      case Kind::line_break:
        finish(false);
        line_.clear();
        column_ = 1;
        length_ = 0;
        break;
      case Kind::hold_line:
        break;
    }
  }

  void put(std::string_view text) {
    const std::size_t first = column_ - 1;
    const std::size_t last = first + text.size();
    if (line_.size() < last) line_.resize(last, ' ');
    line_.replace(first, text.size(), text);
    length_ = std::max(length_, last);
    column_ += text.size();
  }

  template <typename T>
  T next() {
    if (next_value_ >= values_.size()) throw std::logic_error("layout has more fields than values");
    return std::get<T>(values_[next_value_++]);
  }

  std::span<const LayoutValue> values_;
  const std::function<void(std::string_view)>& send_;
  std::size_t next_value_ = 0;
  std::string line_;
  std::size_t column_ = 1;
  std::size_t length_ = 0;
};

bool holds_line(const Layout& layout) {
  return std::any_of(layout.begin(), layout.end(), [](const LayoutElement& e) {
    return e.kind == LayoutElement::Kind::hold_line ||
           (e.kind == LayoutElement::Kind::repeat_group && holds_line(e.group));
  });
}

}  // namespace

void write_layout(const Layout& layout, std::span<const LayoutValue> values,
                  const std::function<void(std::string_view)>& send) {
  LineBuilder builder(values, send);
  builder.apply(layout);
  builder.finish(holds_line(layout));
}

void write_layout(Connection& destination, const Layout& layout,
                  std::span<const LayoutValue> values) {
  // The layout's lines in one write: none waits on anything but the next.
  std::string lines;
  std::vector<std::size_t> ends;
  write_layout(layout, values, [&](std::string_view line) {
    lines += line;
    ends.push_back(lines.size());
  });
  if (!lines.empty()) write_lines(destination, lines, ends);
}
