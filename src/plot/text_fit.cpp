// SPDX-License-Identifier: MIT
// Text widths of the pictures, from the advance widths of DejaVu Sans in
// thousandths of an em, rounded up.
#include "plot/text_fit.h"

#include <array>
#include <cstdint>

#include "markup/markup_text.h"

namespace {

// ASCII 32..126.
constexpr std::array<std::uint16_t, 95> kAdvance = {
    318,  401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361, 318, 337,  // ' '../
    636,  636, 636, 636, 636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 531,  // 0..?
    1000, 684, 686, 698, 770, 632, 575, 775, 752, 295, 295, 656, 557, 863, 748, 787,  // @..O
    603,  787, 695, 635, 611, 732, 684, 989, 685, 611, 685, 390, 337, 390, 838, 500,  // P.._
    500,  613, 635, 550, 635, 615, 352, 635, 634, 278, 278, 579, 278, 974, 634, 612,  // `..o
    635,  635, 411, 521, 392, 634, 592, 818, 592, 592, 525, 636, 337, 636, 838};      // p..~

// Anything beyond ASCII (an accented letter, a symbol) counts as this.
constexpr std::uint16_t kOtherAdvance = 800;
// Bold and the slack for faces wider than the table's.
constexpr double kBoldFactor = 1.12;
constexpr double kSlack = 1.05;

}  // namespace

double text_width(std::string_view text, double font_size, bool bold) {
  double thousandths = 0.0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte < 127) {
      thousandths += kAdvance[byte - 32];
    } else if (!continues_utf8(c)) {
      thousandths += kOtherAdvance;
    }
  }
  return thousandths / 1000.0 * font_size * kSlack * (bold ? kBoldFactor : 1.0);
}

std::string shortened(std::string_view text, double width, double font_size, bool bold) {
  if (text_width(text, font_size, bold) <= width) return std::string(text);
  const double room = width - text_width("...", font_size, bold);
  std::size_t end = 0;
  double used = 0.0;
  while (end < text.size()) {
    std::size_t next = end + 1;
    while (next < text.size() && continues_utf8(text[next])) ++next;
    const double more = text_width(text.substr(end, next - end), font_size, bold);
    if (used + more > room) break;
    used += more;
    end = next;
  }
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end)) + "...";
}

std::vector<std::string> wrapped(std::string_view text, double width, double font_size, bool bold,
                                 std::size_t max_lines) {
  std::vector<std::string> lines;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && lines.size() + 1 < max_lines &&
         text_width(text, font_size, bold) > width) {
    // The longest run of whole words that fits; a word longer than the
    // line is cut.
    std::size_t cut = std::string_view::npos;
    for (std::size_t blank = text.find(' '); blank != std::string_view::npos;
         blank = text.find(' ', blank + 1)) {
      if (text_width(text.substr(0, blank), font_size, bold) > width) break;
      cut = blank;
    }
    if (cut == std::string_view::npos) break;
    lines.emplace_back(text.substr(0, cut));
    text.remove_prefix(cut);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  if (!text.empty() || lines.empty()) lines.push_back(shortened(text, width, font_size, bold));
  return lines;
}
