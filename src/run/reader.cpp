#include "run/reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "run/failure.h"

// First body: blank-separated plain numbers only; the full free-form rules
// replace it.

InputSource::InputSource(int fd, int unit, std::string file)
    : fd_(fd), unit_(unit), file_(std::move(file)) {}

InputSource InputSource::from_bytes(std::string_view bytes, int unit, std::string file) {
  InputSource source(-1, unit, std::move(file));
  source.buffer_.assign(bytes.begin(), bytes.end());
  source.end_ = source.buffer_.size();
  source.at_end_ = true;
  return source;
}

void InputSource::fail(int diagnostic, int os_error) const {
  if (failure_ != nullptr) failure_(diagnostic, *this, os_error);
  if (os_error != 0) report_severe_after_os_error(diagnostic, unit_, file_, os_error);
  report_severe(diagnostic, unit_, file_);
}

bool InputSource::next_line(std::string_view& line) {
  for (;;) {
    for (std::size_t i = start_; i < end_; ++i) {
      if (buffer_[i] == '\n') {
        std::size_t len = i - start_;
        if (len > 0 && buffer_[i - 1] == '\r') --len;
        line = std::string_view(buffer_.data() + start_, len);
        start_ = i + 1;
        return !(line.size() == 1 && line[0] == '\x1a');
      }
    }
    if (at_end_) {
      if (start_ == end_) return false;
      line = std::string_view(buffer_.data() + start_, end_ - start_);
      start_ = end_;
      return !(line.size() == 1 && line[0] == '\x1a');
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    end_ -= start_;
    start_ = 0;
    buffer_.resize(end_ + 65536);
    ssize_t n = read(fd_, buffer_.data() + end_, 65536);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(24, errno);
    if (n == 0) at_end_ = true;
    end_ += static_cast<std::size_t>(n > 0 ? n : 0);
    buffer_.resize(end_);
  }
}

std::string read_text_line(InputSource& source, int n) {
  std::string_view line;
  if (!source.next_line(line)) source.fail(24);
  std::string text(line.substr(0, static_cast<std::size_t>(n)));
  text.resize(static_cast<std::size_t>(n), ' ');
  return text;
}

ReadStatus read_free(InputSource& source, std::span<const FreeItem> items) {
  std::string_view line;
  if (!source.next_line(line)) return ReadStatus::end_of_input;
  for (const FreeItem& item : items) {
    for (;;) {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      if (!line.empty()) break;
      if (!source.next_line(line)) return ReadStatus::end_of_input;
    }
    std::size_t len = 0;
    while (len < line.size() && line[len] != ' ' && line[len] != '\t') ++len;
    std::string token(line.substr(0, len));
    line.remove_prefix(len);
    char* end = nullptr;
    if (const auto* real = std::get_if<float*>(&item)) {
      **real = std::strtof(token.c_str(), &end);
    } else {
      *std::get<std::int32_t*>(item) = static_cast<std::int32_t>(std::strtol(token.c_str(), &end, 10));
    }
    if (end == token.c_str() || *end != '\0') source.fail(59);
  }
  return ReadStatus::complete;
}
