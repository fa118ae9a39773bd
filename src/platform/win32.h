// SPDX-License-Identifier: MIT
// What the Windows layer shares between its files and with its own tests:
// the conversions between UTF-8 and the system's UTF-16, the mapping of the
// system's error codes onto errno values, and the routine the system calls
// for a console event.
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

// Calls the routine registered by start_console_event_thread as the system
// does for `control_type` (CTRL_C_EVENT 0, CTRL_BREAK_EVENT 1,
// CTRL_CLOSE_EVENT 2, others), on the calling thread: for the tests of the
// events the system cannot raise under test. Gives what the routine gives
// (true when it took the event).
bool dispatch_console_event(unsigned long control_type);

}  // namespace platform
