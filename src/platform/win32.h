// SPDX-License-Identifier: MIT
// What the Windows layer shares between its files and with its own tests:
// the conversions between UTF-8 and the system's UTF-16 and the mapping of
// the system's error codes onto errno values.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The UTF-16 form of UTF-8 text; false (and `wide` empty) when the bytes are
// not UTF-8.
bool utf8_to_wide(std::string_view text, std::wstring& wide);

// The UTF-8 form of UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string wide_to_utf8(std::wstring_view wide);

// The errno value that stands for a GetLastError code (EIO for one that has
// no closer meaning).
int errno_of(unsigned long win32_error);

}  // namespace platform
