// SPDX-License-Identifier: MIT
// The readers of the keyboard and the series file: lines, typed fields and
// free-form values, taken from the input as it arrives.
#include "reading/reader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <variant>

#include "failures/failure.h"
#include "parallel/stop_point.h"
#include "platform/platform.h"

// ---------------------------------------------------------------------------
// Lines
//
// The buffer holds a window of the input: the readers take values and
// lines' first characters from it as the bytes arrive and pass over the
// rest, so a line of any length is read in the same memory. Only next_line,
// which hands out a whole line, makes the buffer grow.

namespace {

constexpr std::size_t kChunk = std::size_t{64} * 1024;
constexpr char kEndOfFileCharacter = '\x1a';

}  // namespace

InputSource::InputSource(int fd, int unit, std::string file)
    : fd_(fd), unit_(unit), file_(std::move(file)) {}

InputSource InputSource::from_bytes(std::string_view bytes, int unit, std::string file) {
  InputSource source(-1, unit, std::move(file));
  source.buffer_ = std::make_unique_for_overwrite<char[]>(bytes.size());
  if (!bytes.empty()) std::memcpy(source.buffer_.get(), bytes.data(), bytes.size());
  source.capacity_ = bytes.size();
  source.end_ = bytes.size();
  source.at_end_ = true;
  return source;
}

void InputSource::fail(int diagnostic, int os_error) const {
  if (failure_ != nullptr) failure_(diagnostic, *this, os_error);
  if (os_error != 0) report_severe_after_os_error(diagnostic, unit_, file_, os_error);
  report_severe(diagnostic, unit_, file_);
}

std::int64_t InputSource::record_line() const {
  return record_line_;
}

void InputSource::fill(bool grow) {
  if (start_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  // The new buffer is written over before it is read: it is not cleared.
  if (capacity_ == 0 || (grow && capacity_ - end_ < kChunk / 4)) {
    const std::size_t capacity = std::max(kChunk, capacity_ * 2);
    auto larger = std::make_unique_for_overwrite<char[]>(capacity);
    if (end_ > 0) std::memcpy(larger.get(), buffer_.get(), end_);
    buffer_ = std::move(larger);
    capacity_ = capacity;
  }
  // A long file gives a stop a chance at each chunk.
  stop_point();
  platform::ReadOutcome read;
  do {
    read = platform::read_some(fd_, buffer_.get() + end_, capacity_ - end_);
  } while (read.os_error == EINTR);
  if (read.os_error != 0) {
    at_end_ = true;
    fail(24, read.os_error);
  }
  if (read.count == 0) {
    at_end_ = true;
  } else {
    end_ += read.count;
  }
}

bool InputSource::more() {
  while (start_ == end_ && !at_end_) fill(false);
  return start_ < end_;
}

void InputSource::skip_line() {
  line_open_ = false;
  for (;;) {
    if (start_ < end_) {
      const char* const base = buffer_.get();
      const void* feed = std::memchr(base + start_, '\n', end_ - start_);
      if (feed != nullptr) {
        start_ = static_cast<std::size_t>(static_cast<const char*>(feed) - base) + 1;
        return;
      }
      start_ = end_;
    }
    if (!more()) return;
  }
}

// The end-of-file line is the character alone, before a line feed (with or
// without a carriage return) or the end of the input; no byte beyond the
// line is waited for to tell it.
bool InputSource::begin_line() {
  if (line_open_) skip_line();
  if (ended_ || !more()) return false;
  if (buffer_[start_] == kEndOfFileCharacter) {
    const auto unread_at_least = [this](std::size_t count) {
      while (end_ - start_ < count && !at_end_) fill(false);
      return end_ - start_ >= count;
    };
    bool alone = true;  // the input ends after it
    if (unread_at_least(2)) {
      const char next = buffer_[start_ + 1];
      alone = next == '\n' || (next == '\r' && unread_at_least(3) && buffer_[start_ + 2] == '\n');
    }
    if (alone) {
      ended_ = true;
      return false;
    }
  }
  line_open_ = true;
  ++lines_;
  return true;
}

bool InputSource::next_line(std::string_view& line) {
  if (!begin_line()) return false;
  std::size_t scanned = start_;
  for (;;) {
    const char* base = buffer_.get();
    if (scanned < end_) {
      const void* feed = std::memchr(base + scanned, '\n', end_ - scanned);
      if (feed != nullptr) {
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(feed) - base);
        std::size_t length = at - start_;
        if (length > 0 && base[at - 1] == '\r') --length;
        line = std::string_view(base + start_, length);
        start_ = at + 1;
        line_open_ = false;
        return true;
      }
      scanned = end_;
    }
    if (at_end_) {
      line = std::string_view(base + start_, end_ - start_);
      start_ = end_;
      line_open_ = false;
      return true;
    }
    const std::size_t offset = scanned - start_;
    fill(true);
    scanned = start_ + offset;
  }
}

// ---------------------------------------------------------------------------
// Free-form values

namespace {

constexpr int kSyntaxError = 59;
constexpr int kConversionError = 64;
constexpr std::int32_t kInvalidInteger = std::numeric_limits<std::int32_t>::min();

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_sign(char c) {
  return c == '+' || c == '-';
}
// A carriage return left inside a line counts as a blank.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}
bool is_exponent_letter(char c) {
  return c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q';
}
bool is_truth_letter(char c) {
  return c == 'T' || c == 't' || c == 'F' || c == 'f';
}
bool is_number_character(char c) {
  return is_digit(c) || c == '.' || is_sign(c) || is_exponent_letter(c);
}
// What ends a number; a "*" after it makes it a repeat count.
bool ends_number(char c) {
  return is_blank(c) || c == ',' || c == '/' || c == ')' || c == '*';
}
bool ends_truth_word(char c) {
  return is_blank(c) || c == ',' || c == '/' || c == ')';
}

// ---- Numbers, taken apart as their characters arrive ----------------------------
//
// A number token may be of any length; what decides its value and its
// diagnostic is kept in a bounded form: the sign, the position of the first
// nonzero digit against the decimal point, the first kMaxDigits significant
// digits and whether any nonzero digit follows them, the exponent (held at a
// ceiling far beyond any useful range), and for a token that is not a number
// the few facts that tell a syntax error from a conversion error.

// Beyond this many significant digits the rest is stood for by one nonzero
// digit: no single or double rounding boundary in the ranges converted here
// needs that many digits, so the rounding is unchanged.
constexpr std::size_t kMaxDigits = 200;

struct Decimal {
  int diagnostic = 0;  // 0 when the token is one number, else 59 or 64
  bool negative = false;
  bool plain = true;       // neither a decimal point nor an exponent
  bool zero = true;        // no nonzero digit
  std::int64_t scale = 0;  // value = 0.D x 10^scale, D the digits below
  std::size_t count = 0;   // significant digits kept, trailing zeros dropped
  char digits[kMaxDigits + 1];
};

class NumberScan {
 public:
  void add(char c) {
    if (!is_digit(c)) {
      all_digits_ = false;
    } else if (all_digits_) {
      repeat_ = std::min<std::uint64_t>(repeat_ * 10 + static_cast<std::uint64_t>(c - '0'),
                                        std::uint64_t{1} << 40);
    }
    if (c == '.' && points_ < 2) ++points_;
    if (is_exponent_letter(c) && letters_ < 2) ++letters_;
    if (syntax_) return;
    switch (phase_) {
      case Phase::sign:
        phase_ = Phase::mantissa;
        if (is_sign(c)) {
          negative_ = c == '-';
          return;
        }
        [[fallthrough]];
      case Phase::mantissa:
        add_mantissa(c);
        return;
      case Phase::exponent_letter:
        if (is_sign(c)) {
          negative_exponent_ = c == '-';
          phase_ = Phase::exponent_sign;
        } else if (is_digit(c)) {
          add_exponent_digit(c);
          phase_ = Phase::exponent_digits;
        } else {
          phase_ = Phase::leftover;
          add_leftover(c);
        }
        return;
      case Phase::exponent_sign:
        if (!is_digit(c)) {
          syntax_ = true;
          return;
        }
        add_exponent_digit(c);
        phase_ = Phase::exponent_digits;
        return;
      case Phase::exponent_digits:
        if (is_digit(c)) {
          add_exponent_digit(c);
        } else {
          phase_ = Phase::leftover;
          add_leftover(c);
        }
        return;
      case Phase::leftover:
        add_leftover(c);
        return;
    }
  }

  // The number the characters added make up, or the diagnostic.
  void finish(Decimal& number) const {
    number.diagnostic = diagnostic();
    if (number.diagnostic != 0) return;
    number.negative = negative_;
    number.plain = phase_ == Phase::mantissa && !point_;
    number.zero = first_ == 0;
    if (number.zero) return;
    const std::int64_t before_point = point_ ? point_at_ : digits_;
    const std::int64_t exponent = negative_exponent_ ? -exponent_ : exponent_;
    number.scale = before_point - first_ + 1 + exponent;
    std::size_t count = kept_;
    if (sticky_) {
      std::memcpy(number.digits, kept_digits_, count);
      number.digits[count++] = '1';
    } else {
      while (count > 0 && kept_digits_[count - 1] == '0') --count;
      std::memcpy(number.digits, kept_digits_, count);
    }
    number.count = count;
  }

  // A repeat count is a plain unsigned integer of at least 1; counts beyond
  // any list are all alike, so a huge one is held at a ceiling. 0 when the
  // token is none.
  std::uint64_t repeat_count() const { return all_digits_ ? repeat_ : 0; }

 private:
  enum class Phase { sign, mantissa, exponent_letter, exponent_sign, exponent_digits, leftover };

  void add_mantissa(char c) {
    if (is_digit(c)) {
      ++digits_;
      if (first_ == 0 && c != '0') first_ = digits_;
      if (first_ != 0) {
        if (kept_ < kMaxDigits) {
          kept_digits_[kept_++] = c;
        } else if (c != '0') {
          sticky_ = true;
        }
      }
      return;
    }
    if (c == '.') {
      // A second decimal point breaks the syntax.
      if (point_) syntax_ = true;
      point_ = true;
      point_at_ = digits_;
      return;
    }
    // Without a digit before it (a lone sign or point, two signs, E5) no
    // exponent begins; nor does one at a letter or another character
    // attached to the number.
    if (digits_ == 0 || !(is_exponent_letter(c) || is_sign(c))) {
      syntax_ = true;
      return;
    }
    if (is_sign(c)) {
      negative_exponent_ = c == '-';
      phase_ = Phase::exponent_sign;
    } else {
      phase_ = Phase::exponent_letter;
    }
  }

  void add_exponent_digit(char digit) {
    if (exponent_ < 1'000'000'000'000) exponent_ = exponent_ * 10 + (digit - '0');
  }

  // What follows a whole number: a character outside the number's alphabet,
  // or a sign without a digit after it, breaks the syntax.
  void add_leftover(char c) {
    if (after_sign_ && !is_digit(c)) leftover_syntax_ = true;
    if (!is_number_character(c)) leftover_syntax_ = true;
    after_sign_ = is_sign(c);
  }

  int diagnostic() const {
    if (syntax_ || digits_ == 0 || phase_ == Phase::exponent_sign) return kSyntaxError;
    if (phase_ != Phase::leftover) return 0;
    // A second decimal point or exponent letter anywhere breaks the syntax;
    // otherwise the token is well formed but not one number.
    if (leftover_syntax_ || after_sign_ || points_ > 1 || letters_ > 1) return kSyntaxError;
    return kConversionError;
  }

  Phase phase_ = Phase::sign;
  bool syntax_ = false;
  bool negative_ = false;
  bool point_ = false;
  std::int64_t digits_ = 0;    // mantissa digits so far
  std::int64_t point_at_ = 0;  // mantissa digits before the point
  std::int64_t first_ = 0;     // 1-based place of the first nonzero digit; 0 for none
  std::size_t kept_ = 0;
  bool sticky_ = false;  // a nonzero digit beyond the kept ones
  bool negative_exponent_ = false;
  std::int64_t exponent_ = 0;
  bool leftover_syntax_ = false;
  bool after_sign_ = false;
  int points_ = 0;   // decimal points in the token, up to 2
  int letters_ = 0;  // exponent letters in the token, up to 2
  bool all_digits_ = true;
  std::uint64_t repeat_ = 0;
  char kept_digits_[kMaxDigits];
};

// The number rewritten as [-]0.DDDe<scale>, for the standard conversions.
class Normalised {
 public:
  explicit Normalised(const Decimal& number) : number_(number) {
    std::size_t n = 0;
    if (number.negative) text_[n++] = '-';
    text_[n++] = '0';
    text_[n++] = '.';
    std::memcpy(text_ + n, number.digits, number.count);
    n += number.count;
    text_[n++] = 'e';
    // The scale is written only once it is known to be small.
    size_ = n;
  }

  template <typename T>
  std::from_chars_result convert(T& value) {
    const auto written = std::to_chars(text_ + size_, text_ + sizeof text_, number_.scale);
    return std::from_chars(text_, written.ptr, value);
  }

 private:
  const Decimal& number_;
  char text_[kMaxDigits + 32];
  std::size_t size_ = 0;
};

// The digits converted here were checked as they were read: a conversion
// that fails is a fault of this reader, thrown rather than ending a host
// process that embeds it (uncaught in the program, it ends the run).
[[noreturn]] void internal_error() {
  throw std::logic_error("hydrorand: a checked number could not be converted");
}

float to_real(InputSource& source, const Decimal& number) {
  const float signed_zero = number.negative ? -0.0f : 0.0f;
  if (number.zero) return signed_zero;
  // 0.D x 10^40 is at least 1E39; 0.D x 10^-46 is below half the smallest
  // denormal.
  if (number.scale >= 40) source.fail(kConversionError);
  if (number.scale <= -46) return signed_zero;
  Normalised text(number);
  float value = 0.0f;
  const auto result = text.convert(value);
  // A result that rounds to zero or to infinity is reported out of range and
  // leaves the value alone; denormal results come back as they are.
  if (result.ec == std::errc::result_out_of_range) {
    if (number.scale > 0) source.fail(kConversionError);
    return signed_zero;
  }
  if (result.ec != std::errc{}) internal_error();
  return value;
}

std::int32_t to_integer(InputSource& source, const Decimal& number) {
  if (number.plain) {
    if (number.zero) return 0;
    // The digits stand for a whole number of `scale` digits; more than ten
    // are beyond any 32-bit integer.
    if (number.scale > 10) source.fail(kConversionError);
    std::int64_t magnitude = 0;
    for (std::int64_t i = 0; i < number.scale; ++i) {
      const auto at = static_cast<std::size_t>(i);
      magnitude = magnitude * 10 + (at < number.count ? number.digits[at] - '0' : 0);
    }
    if (magnitude > std::int64_t{1} << 31) source.fail(kConversionError);
    const std::int64_t value = number.negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max()) source.fail(kConversionError);
    return static_cast<std::int32_t>(value);
  }
  // Formed in double precision and truncated toward zero; what does not fit
  // (or is not a number) is the invalid integer, without a report.
  if (number.zero || number.scale < 0) return 0;   // below 0.1 in magnitude
  if (number.scale >= 11) return kInvalidInteger;  // at least 1E10
  Normalised text(number);
  double value = 0.0;
  if (text.convert(value).ec != std::errc{}) internal_error();
  if (value > -2147483649.0 && value < 2147483648.0) return static_cast<std::int32_t>(value);
  return kInvalidInteger;
}

// A value as written: a truth word (its letter kept) or a number token (kept
// as a Decimal); or nothing, for the null copies of a repeat count.
struct Value {
  bool null = true;
  bool truth = false;
  char letter = 0;
  Decimal number;
};

void store(InputSource& source, const Value& value, const FreeItem& item) {
  if (value.truth) {
    const bool truth = value.letter == 'T' || value.letter == 't';
    if (float* const* real = std::get_if<float*>(&item)) {
      **real = truth ? -1.0f : 0.0f;
    } else {
      *std::get<std::int32_t*>(item) = truth ? -1 : 0;
    }
    return;
  }
  if (value.number.diagnostic != 0) source.fail(value.number.diagnostic);
  if (float* const* real = std::get_if<float*>(&item)) {
    **real = to_real(source, value.number);
  } else {
    *std::get<std::int32_t*>(item) = to_integer(source, value.number);
  }
}

}  // namespace

// Reads values and lines' first characters off the source's buffer as the
// bytes arrive: one line after another, never holding more than a chunk.
class LineScanner {
 public:
  // Up to this many digits the significand is exact in 64 bits and the
  // magnitude lies between 1E-19 and 1E19.
  static constexpr std::size_t kPlainDigits = 19;
  // Every integer up to 2^24, and every power of ten up to 10^10 (5^10 is
  // below 2^24), is exact in single precision.
  static constexpr std::uint64_t kExactSignificand = std::uint64_t{1} << 24;
  static constexpr float kExactPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                           1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  // The same in double precision: integers below 2^53, powers up to 10^22.
  static constexpr std::uint64_t kExactDoubleSignificand = std::uint64_t{1} << 53;
  static constexpr double kExactDoublePowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

  // Records of at most this many reals go by the quick path for lines.
  static constexpr std::size_t kPlainLineItems = 8;

  explicit LineScanner(InputSource& source) : source_(source) {}

  // Starts the next line (see InputSource::begin_line).
  bool begin_line() { return source_.begin_line(); }
  void mark_record_line() { source_.record_line_ = source_.lines_; }

  // The first n characters of the line, padded with blanks, and the rest of
  // it passed over.
  std::string take_line_start(std::size_t n) {
    std::string text(n, ' ');
    std::size_t length = 0;
    bool last_return = false;
    for (;;) {
      if (!source_.more()) break;
      const char* const base = source_.buffer_.get();
      std::size_t at = source_.start_;
      const std::size_t end = source_.end_;
      while (at < end && base[at] != '\n') {
        if (length < n) text[length] = base[at];
        last_return = base[at] == '\r';
        ++length;
        ++at;
      }
      source_.start_ = at;
      if (at < end) {
        ++source_.start_;
        // A carriage return before the line feed is not part of the line.
        if (last_return && length <= n) text[length - 1] = ' ';
        break;
      }
    }
    source_.line_open_ = false;
    return text;
  }

  // Moves to the next character that can begin a value, a null value or a
  // slash, taking a separator's comma on the way; false at the end of input.
  bool find_value() {
    for (;;) {
      while (source_.more()) {
        const char* const base = source_.buffer_.get();
        std::size_t at = source_.start_;
        while (at < source_.end_ && is_blank(base[at])) ++at;
        source_.start_ = at;
        if (at < source_.end_) break;
      }
      if (at_line_end()) {
        if (source_.start_ < source_.end_) ++source_.start_;
        source_.line_open_ = false;
        if (!source_.begin_line()) return false;
        continue;
      }
      if (peek() == ',' && comma_allowed_) {
        comma_allowed_ = false;
        ++source_.start_;
        continue;
      }
      return true;
    }
  }

  char peek() const { return source_.buffer_[source_.start_]; }

  // The quick path for the usual shape of a real value: an optional sign,
  // at most kPlainDigits digits with at most one decimal point among them,
  // ended by a blank, a comma or the line end, all in the bytes at hand.
  // Such a number is never a repeat count, never out of range and never
  // rounds to zero unless it is zero, so it gives exactly what the general
  // path gives. False, with nothing taken, for any other shape.
  bool take_plain_real(float& value) {
    const char* const begin = source_.buffer_.get() + source_.start_;
    const char* const end = source_.buffer_.get() + source_.end_;
    float read = 0.0f;
    const char* const p = scan_plain_real(begin, end, read);
    if (p == nullptr || !ends_plain_real(p, end)) return false;
    value = read;
    source_.start_ += static_cast<std::size_t>(p - begin);
    comma_allowed_ = true;
    return true;
  }

  // The quick path for a whole record of reals on one line, the usual line
  // of a series file: blanks, then the values as take_plain_real takes them,
  // each pair apart by blanks or by one comma with blanks around it, all in
  // the bytes at hand; what follows the last value is left for the next
  // line's start to pass over, as the general path leaves it. The items are
  // set only when the whole record has that shape, so a false return (for
  // an integer item, a null value, a record over more lines, a repeat count,
  // a slash or any other shape) leaves everything as it was.
  bool take_plain_line(std::span<const FreeItem> items) {
    if (items.empty() || items.size() > kPlainLineItems) return false;
    const char* const begin = source_.buffer_.get() + source_.start_;
    const char* const end = source_.buffer_.get() + source_.end_;
    float values[kPlainLineItems];
    const char* p = begin;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!std::holds_alternative<float*>(items[i])) return false;
      while (p < end && is_blank(*p)) ++p;
      if (i > 0 && p < end && *p == ',') {
        ++p;
        while (p < end && is_blank(*p)) ++p;
      }
      p = scan_plain_real(p, end, values[i]);
      if (p == nullptr || !ends_plain_real(p, end)) return false;
    }
    for (std::size_t i = 0; i < items.size(); ++i) *std::get<float*>(items[i]) = values[i];
    // The line feed just after the record is taken here rather than sought
    // by the next line's start.
    if (p < end && *p == '\r' && end - p > 1 && p[1] == '\n') ++p;
    if (p < end && *p == '\n') {
      ++p;
      source_.line_open_ = false;
    }
    source_.start_ += static_cast<std::size_t>(p - begin);
    return true;
  }

  void take_null_comma() { ++source_.start_; }

  // Takes a value with an optional repeat count in front of it. A repeat
  // count followed by a separator (or the slash) gives null copies.
  void take_value(Value& value, std::uint64_t& copies) {
    copies = 1;
    comma_allowed_ = true;
    const std::uint64_t count = take_single(value);
    if (value.truth || at_line_end() || peek() != '*') return;
    if (count == 0) source_.fail(kSyntaxError);
    copies = count;
    ++source_.start_;
    if (at_line_end() || is_blank(peek()) || peek() == ',' || peek() == '/') {
      value.null = true;
      return;
    }
    take_single(value);
    if (!value.truth && !at_line_end() && peek() == '*') source_.fail(kSyntaxError);
  }

 private:
  // At a line feed or the end of the input.
  bool at_line_end() { return !source_.more() || peek() == '\n'; }

  // Reads a plain real (see take_plain_real) from [p, end) into `value`:
  // one past its last character, or null for any other shape. The value is
  // the decimal one rounded once to single precision.
  static const char* scan_plain_real(const char* p, const char* end, float& value) {
    const char* const begin = p;
    bool negative = false;
    if (p < end && is_sign(*p)) {
      negative = *p == '-';
      ++p;
    }
    const char* const digits_begin = p;
    std::uint64_t significand = 0;
    while (p < end && is_digit(*p))
      significand = significand * 10 + static_cast<unsigned>(*p++ - '0');
    const char* point = nullptr;
    if (p < end && *p == '.') {
      point = p++;
      while (p < end && is_digit(*p)) {
        significand = significand * 10 + static_cast<unsigned>(*p++ - '0');
      }
    }
    const std::size_t digits = static_cast<std::size_t>(p - digits_begin) - (point ? 1 : 0);
    if (digits == 0 || digits > kPlainDigits) return nullptr;
    const std::size_t fraction = point ? static_cast<std::size_t>(p - point) - 1 : 0;
    if (significand == 0) {
      value = negative ? -0.0f : 0.0f;
    } else if (significand <= kExactSignificand && fraction < std::size(kExactPowers)) {
      // Both operands are exact in single precision, so the one rounding of
      // the quotient is the rounding of the decimal value itself; a negative
      // value rounds as its magnitude does.
      const float magnitude = static_cast<float>(significand) / kExactPowers[fraction];
      value = negative ? -magnitude : magnitude;
    } else if (const std::optional<float> magnitude =
                   rounded_through_double(significand, fraction)) {
      value = negative ? -*magnitude : *magnitude;
    } else {
      // from_chars takes a minus but no plus; it rounds the decimal text
      // directly to single precision.
      const char* const text = negative ? begin : digits_begin;
      const auto result = std::from_chars(text, p, value);
      if (result.ec != std::errc{} || result.ptr != p) internal_error();
    }
    return p;
  }

  // significand / 10^fraction rounded once to single precision, through the
  // double quotient of its exact operands (itself rounded once): the points
  // halfway between two neighbouring singles (all normal here, between 1E-22
  // and 2^53) are doubles, so the quotient stands on the same side of each
  // as the decimal value does unless it is one of them; then none is given.
  static std::optional<float> rounded_through_double(std::uint64_t significand,
                                                     std::size_t fraction) {
    if (significand >= kExactDoubleSignificand || fraction >= std::size(kExactDoublePowers)) {
      return std::nullopt;
    }
    const double quotient = static_cast<double>(significand) / kExactDoublePowers[fraction];
    // The 29 bits of a double's significand below a single's: halfway is 1 and 28 zeros.
    constexpr std::uint64_t kBelowSingle = (std::uint64_t{1} << 29) - 1;
    if ((std::bit_cast<std::uint64_t>(quotient) & kBelowSingle) == std::uint64_t{1} << 28) {
      return std::nullopt;
    }
    return static_cast<float>(quotient);
  }

  // A plain real ends at a blank, a comma, a line feed, or the end of the
  // input; bytes not yet read could still continue it.
  bool ends_plain_real(const char* p, const char* end) const {
    if (p == end) return source_.at_end_;
    return is_blank(*p) || *p == ',' || *p == '\n';
  }

  // Takes a truth word or a number token; gives the token's value as a
  // repeat count (0 when it is none).
  std::uint64_t take_single(Value& value) {
    const char c = peek();
    if (c == '\'' || c == '"') source_.fail(kConversionError);
    if (c == '(' || c == ')' || c == '*') source_.fail(kSyntaxError);
    value.null = false;
    value.truth = is_truth_letter(c);
    value.letter = c;
    ++source_.start_;
    if (c == '.' && !at_line_end() && is_truth_letter(peek())) {
      value.truth = true;
      value.letter = peek();
    }
    if (value.truth) {
      while (!at_line_end() && !ends_truth_word(peek())) ++source_.start_;
      return 0;
    }
    NumberScan scan;
    scan.add(c);
    while (source_.more()) {
      const char* const base = source_.buffer_.get();
      std::size_t at = source_.start_;
      const std::size_t end = source_.end_;
      while (at < end && base[at] != '\n' && !ends_number(base[at])) {
        scan.add(base[at]);
        ++at;
      }
      source_.start_ = at;
      if (at < end) break;
    }
    scan.finish(value.number);
    return scan.repeat_count();
  }

  InputSource& source_;
  bool comma_allowed_ = false;  // a comma here still belongs to the separator
};

std::string read_text_line(InputSource& source, int n) {
  LineScanner scanner(source);
  if (!scanner.begin_line()) source.fail(24);
  return scanner.take_line_start(n > 0 ? static_cast<std::size_t>(n) : 0);
}

namespace {

template <bool quick>
ReadStatus read_free_with(InputSource& source, std::span<const FreeItem> items) {
  LineScanner scanner(source);
  if (!scanner.begin_line()) return ReadStatus::end_of_input;
  scanner.mark_record_line();
  if constexpr (quick) {
    if (scanner.take_plain_line(items)) return ReadStatus::complete;
  }
  // Copies of a repeat count still to hand out; they stand in the line
  // already read, so nothing is read while any is pending.
  std::uint64_t pending = 0;
  Value repeated;
  for (const FreeItem& item : items) {
    if (pending > 0) {
      --pending;
      if (!repeated.null) store(source, repeated, item);
      continue;
    }
    if (!scanner.find_value()) return ReadStatus::end_of_input;
    if (&item == items.data()) scanner.mark_record_line();
    const char c = scanner.peek();
    if (c == '/') return ReadStatus::complete;
    if (c == ',') {
      scanner.take_null_comma();
      continue;
    }
    if constexpr (quick) {
      if (float* const* real = std::get_if<float*>(&item)) {
        if (scanner.take_plain_real(**real)) continue;
      }
    }
    std::uint64_t copies = 0;
    scanner.take_value(repeated, copies);
    pending = copies - 1;
    if (!repeated.null) store(source, repeated, item);
  }
  return ReadStatus::complete;
}

}  // namespace

ReadStatus read_free(InputSource& source, std::span<const FreeItem> items) {
  return read_free_with<true>(source, items);
}

// read_free without its quick paths, every value by the general scanner: the
// reference the suite and the fuzzers hold the quick paths to (declared in
// test/support/reader_general.h, not in the reader's interface).
ReadStatus read_free_general(InputSource& source, std::span<const FreeItem> items) {
  return read_free_with<false>(source, items);
}
