// SPDX-License-Identifier: MIT
// Reading lines, typed fields and free-form numbers from the keyboard and
// the series file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class InputSource;

// Called with diagnostic 24, 59 or 64 (and an errno value, or 0); it must
// not return. The run's handler reports the failure and ends the process.
using ReadFailureHandler = void (*)(int diagnostic, const InputSource& source, int os_error);

class InputSource {
 public:
  // Reads from the descriptor, which stays owned by the caller.
  InputSource(int fd, int unit, std::string file);
  // Reads from bytes held in memory.
  static InputSource from_bytes(std::string_view bytes, int unit, std::string file);

  // The next line, without its line feed (and a carriage return just before
  // it). False at the end of the input or at an end-of-file line. The whole
  // line is held in the buffer, which grows for it; the readers below never
  // need that and read any line in bounded memory.
  bool next_line(std::string_view& line);

  // 1-based number of the line on which the first item of the last read_free call stood;
  // 0 before any item has been read.
  std::int64_t record_line() const;

  int unit() const { return unit_; }
  const std::string& file() const { return file_; }
  void set_failure_handler(ReadFailureHandler handler) { failure_ = handler; }
  [[noreturn]] void fail(int diagnostic, int os_error = 0) const;

  // Bytes of room in the buffer: it compacts as it is read and grows only
  // for a line that next_line hands out whole.
  std::size_t buffer_capacity() const { return capacity_; }

 private:
  friend class LineScanner;

  // Moves the unread bytes to the front and reads the next chunk of the
  // descriptor behind them, growing the buffer only when `grow` and little
  // room is left; at the end of the descriptor (or after a read error,
  // reported as failure 24) no more bytes come.
  void fill(bool grow);
  // Reads until a byte is unread; false at the end of the input.
  bool more();
  // Passes over what is left of the line being read, if any, and starts the
  // next one; false at the end of the input or at an end-of-file line.
  bool begin_line();
  // Passes over the rest of the line being read, its line feed included.
  void skip_line();

  int fd_ = -1;
  int unit_ = 0;
  std::string file_;
  ReadFailureHandler failure_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t start_ = 0;   // first unread byte of buffer_
  std::size_t end_ = 0;     // one past the last valid byte of buffer_
  bool at_end_ = false;     // nothing more to read from the descriptor
  bool ended_ = false;      // the end-of-file line has been met
  bool line_open_ = false;  // a line has been started and its end not read
  std::int64_t lines_ = 0;  // lines started so far
  std::int64_t record_line_ = 0;
};

using FreeItem = std::variant<float*, std::int32_t*>;
enum class ReadStatus { complete, end_of_input };

// The next line as a text of exactly n characters: cut, or padded with
// blanks. The end of the input is failure 24.
std::string read_text_line(InputSource& source, int n);

// Reads the next free-form values into the items, starting on a new line.
ReadStatus read_free(InputSource& source, std::span<const FreeItem> items);
