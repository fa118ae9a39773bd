// SPDX-License-Identifier: MIT
// Text from series files made safe to place in a markup document (the SVG
// pictures, the HTML index page): the bytes decoded, the markup characters
// escaped. Each document type states its own rules. The same decoding gives
// valid UTF-8 for every other text the program writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The one UTF-8 decoder of the program. The length of the well-formed UTF-8
// sequence at text[i] (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF), 0 if none starts there; its code point in `code`.
std::size_t utf8_sequence(std::string_view text, std::size_t i, std::uint32_t& code);

// Whether the byte continues a UTF-8 sequence (10xxxxxx) rather than
// starting a character.
bool continues_utf8(char byte);

// What one markup language writes where the two differ.
struct MarkupTextRules {
  std::string_view apostrophe;   // the character reference written for '
  bool line_ends_as_blanks;      // tab, line feed and carriage return written as ' '
  std::uint32_t replaced_first;  // a further range of code points written as U+FFFD,
  std::uint32_t replaced_last;   // besides the C0 controls and DEL
};

// Appends `text` as character data valid inside elements and quoted attribute
// values: & < > " ' become character references; a byte that does not start
// a well-formed UTF-8 sequence (RFC 3629) is read as Latin-1 (files written
// by older editors); control characters other than tab and line ends, and
// the rules' range, become U+FFFD.
void append_markup_text(std::string& out, std::string_view text, const MarkupTextRules& rules);

// The text as valid UTF-8: a byte that does not start a well-formed UTF-8
// sequence is read as Latin-1 and converted; the rest is kept as it is.
std::string valid_utf8(std::string_view text);

// The text as a terminal or the report shows it: valid UTF-8 (as valid_utf8
// makes it), every control character but tab (C0, line ends included, DEL,
// and C1 from U+0080 to U+009F) written as \xHH, the bytes of its UTF-8 form
// in lower-case hexadecimal, so that no escape sequence from a file can move
// the cursor, clear the screen or retitle the window, and no line end from a
// name starts a false line. A backslash stays as it is.
std::string shown_text(std::string_view text);

// The text's first `bytes` bytes, or fewer so as not to end inside a UTF-8
// character.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes);

// The bytes of a text a message quotes: at most this many.
inline constexpr std::size_t kExcerptBytes = 80;

// The text as a message quotes it: in double quotes, shown as shown_text
// shows it, at most its first kExcerptBytes bytes (never half a UTF-8
// character); a longer text is followed by "..." inside the quotes and its
// length after them: "abc..." (10485760 bytes).
std::string quoted_excerpt(std::string_view text);
