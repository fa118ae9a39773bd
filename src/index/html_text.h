// SPDX-License-Identifier: MIT
// Text from series files made safe to place in an HTML page: as character
// data or attribute values, and as the path part of a relative link.
#pragma once

#include <string>
#include <string_view>

// Appends `text` as HTML text, valid inside elements and quoted attribute
// values: & < > " ' become character references; a byte that does not start
// a well-formed UTF-8 sequence is taken as Latin-1 (files written by older
// editors); control characters other than tab, line feed and carriage
// return become U+FFFD.
void append_html_text(std::string& out, std::string_view text);
std::string html_text(std::string_view text);

// The relative link to a file named `path` (segments separated by '/'):
// every byte but the unreserved ones and '/' percent-encoded, so that no
// name can become a scheme, a query or a fragment; a path that starts with
// '/' is prefixed by "./" so that it stays relative.
std::string relative_link(std::string_view path);
