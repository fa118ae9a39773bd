// SPDX-License-Identifier: MIT
// The room a text takes in the pictures, estimated from the advance widths
// of a common sans-serif face (DejaVu Sans, a little wider than most), so
// that labels can be placed apart and a long title wrapped or shortened.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Width in pixels of UTF-8 text at the font size; a little more than the
// usual sans-serif faces draw it.
double text_width(std::string_view text, double font_size, bool bold = false);

// The text cut at a character boundary so that, with "..." after it, it
// takes at most `width`; the whole text when it fits.
std::string shortened(std::string_view text, double width, double font_size, bool bold = false);

// The text broken at blanks into at most `max_lines` lines of at most
// `width`; the last line shortened when the text does not fit.
std::vector<std::string> wrapped(std::string_view text, double width, double font_size, bool bold,
                                 std::size_t max_lines);
