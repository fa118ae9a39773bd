// SPDX-License-Identifier: MIT
// The command line's lines on standard error and its progress line.
#include "outputs/standard_error.h"

#include <cstdio>

#include "markup/markup_text.h"
#include "platform/platform.h"

void write_error(std::string_view text) {
  (void)platform::write_until_stop(platform::kStandardError, text);
}

std::string failure_line(const SeriesResult& r) {
  return "hydrorand: " + shown_text(series_name(r) + ": " + r.message.en) + " (" +
         std::to_string(r.status) + ")\n";
}

std::string warning_line(const SeriesResult& r, const Phrase& warning) {
  return "hydrorand: " + shown_text(series_name(r)) + ": warning: " + shown_text(warning.en) + "\n";
}

Progress::Progress(std::size_t total)
    : total_(total),
      enabled_(platform::is_terminal(platform::kStandardError)),
      start_(Clock::now()) {}

void Progress::update(std::size_t done) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(200)) {
    return;
  }
  last_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double rate = static_cast<double>(done) / seconds;
  const double left = rate > 0.0 ? static_cast<double>(total_ - done) / rate : 0.0;
  char text[160];
  std::snprintf(text, sizeof text, "\r%zu/%zu series, %.0f/s, %.0f s left ", done, total_, rate,
                left);
  write_error(text);
  shown_ = true;
}

void Progress::clear() {
  if (!shown_) return;
  write_error("\r\033[K");
  shown_ = false;
}
