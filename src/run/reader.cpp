#include "run/reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <system_error>

#include "run/failure.h"

// ---------------------------------------------------------------------------
// Lines

namespace {

constexpr std::size_t kChunk = std::size_t{64} * 1024;
constexpr char kEndOfFileCharacter = '\x1a';

}  // namespace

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

void InputSource::fill() {
  // Keep only the unread part of the buffer, at its front: short lines never
  // make it grow. It grows only when a line does not fit in what is left.
  if (start_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    scanned_ -= start_;
    start_ = 0;
  }
  if (buffer_.size() - end_ < kChunk / 4) buffer_.resize(std::max(kChunk, buffer_.size() * 2));
  ssize_t count;
  do {
    count = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
  } while (count < 0 && errno == EINTR);
  if (count < 0) {
    const int error = errno;
    at_end_ = true;
    fail(24, error);
  }
  if (count == 0) {
    at_end_ = true;
  } else {
    end_ += static_cast<std::size_t>(count);
  }
}

std::int64_t InputSource::record_line() const {
  return record_line_;
}

bool InputSource::deliver(std::string_view text, std::string_view& line) {
  ++lines_;
  if (text.size() == 1 && text[0] == kEndOfFileCharacter) {
    ended_ = true;
    return false;
  }
  line = text;
  return true;
}

bool InputSource::next_line(std::string_view& line) {
  if (ended_) return false;
  for (;;) {
    const char* base = buffer_.data();
    if (scanned_ < end_) {
      const void* feed = std::memchr(base + scanned_, '\n', end_ - scanned_);
      if (feed != nullptr) {
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(feed) - base);
        std::size_t length = at - start_;
        if (length > 0 && base[at - 1] == '\r') --length;
        const std::string_view text(base + start_, length);
        start_ = scanned_ = at + 1;
        return deliver(text, line);
      }
      scanned_ = end_;
    }
    if (at_end_) {
      if (start_ == end_) return false;
      const std::string_view text(base + start_, end_ - start_);
      start_ = scanned_ = end_;
      return deliver(text, line);
    }
    fill();
  }
}

std::string read_text_line(InputSource& source, int n) {
  std::string_view line;
  if (!source.next_line(line)) source.fail(24);
  const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
  std::string text(line.substr(0, size));
  text.resize(size, ' ');
  return text;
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

bool starts_truth_word(std::string_view text) {
  if (text.empty()) return false;
  if (is_truth_letter(text[0])) return true;
  return text.size() > 1 && text[0] == '.' && is_truth_letter(text[1]);
}

// A number taken apart: sign, mantissa and exponent.
struct Decimal {
  bool negative = false;
  bool plain = true;          // neither a decimal point nor an exponent
  std::string_view mantissa;  // digits with at most one decimal point
  std::int64_t exponent = 0;  // saturated far beyond any useful range
};

void add_exponent_digit(std::int64_t& exponent, char digit) {
  if (exponent < 1'000'000'000'000) exponent = exponent * 10 + (digit - '0');
}

// Once a whole number has been taken from the front of a token, what is left
// over: a character outside the number's alphabet, a second decimal point or
// exponent letter, two signs in a row or a sign without a digit after it
// break the syntax; otherwise the token is well formed but not one number.
int classify_leftover(std::string_view token, std::string_view leftover) {
  for (std::size_t i = 0; i < leftover.size(); ++i) {
    const char c = leftover[i];
    if (!is_number_character(c)) return kSyntaxError;
    if (is_sign(c) && (i + 1 == leftover.size() || !is_digit(leftover[i + 1]))) {
      return kSyntaxError;
    }
  }
  if (std::count(token.begin(), token.end(), '.') > 1) return kSyntaxError;
  if (std::count_if(token.begin(), token.end(), is_exponent_letter) > 1) return kSyntaxError;
  return kConversionError;
}

// Parses a number token; 0 when it is one number, else the diagnostic.
int parse_number(std::string_view token, Decimal& number) {
  std::size_t i = 0;
  const std::size_t size = token.size();
  if (i < size && is_sign(token[i])) {
    number.negative = token[i] == '-';
    ++i;
  }
  const std::size_t mantissa_start = i;
  bool point = false;
  bool digit = false;
  for (; i < size; ++i) {
    if (is_digit(token[i])) {
      digit = true;
    } else if (token[i] == '.') {
      if (point) return kSyntaxError;
      point = true;
    } else {
      break;
    }
  }
  // No digit: a lone sign or point, two signs, a letter first, E5.
  if (!digit) return kSyntaxError;
  number.mantissa = token.substr(mantissa_start, i - mantissa_start);
  number.plain = !point;
  if (i == size) return 0;

  number.plain = false;
  const char c = token[i];
  bool negative_exponent = false;
  if (is_exponent_letter(c)) {
    ++i;
    if (i < size && is_sign(token[i])) {
      negative_exponent = token[i] == '-';
      ++i;
      if (i == size || !is_digit(token[i])) return kSyntaxError;
    }
  } else if (is_sign(c)) {
    negative_exponent = c == '-';
    ++i;
    if (i == size || !is_digit(token[i])) return kSyntaxError;
  } else {
    return kSyntaxError;  // a letter or another character attached to the number
  }
  std::int64_t exponent = 0;
  for (; i < size && is_digit(token[i]); ++i) add_exponent_digit(exponent, token[i]);
  number.exponent = negative_exponent ? -exponent : exponent;
  if (i < size) return classify_leftover(token, token.substr(i));
  return 0;
}

// The number rewritten as [-]0.DDDe<scale>, D its significant digits, for
// the standard conversions. Beyond kMaxDigits digits the rest is stood for by
// one nonzero digit: no single or double rounding boundary in the ranges
// converted here needs that many digits, so the rounding is unchanged.
class Normalised {
 public:
  explicit Normalised(const Decimal& number) {
    const std::string_view m = number.mantissa;
    const std::size_t point = std::min(m.find('.'), m.size());
    const auto nonzero = [](char c) { return c != '0' && c != '.'; };
    const auto first_it = std::find_if(m.begin(), m.end(), nonzero);
    if (first_it == m.end()) return;  // zero
    zero_ = false;
    const std::size_t first = static_cast<std::size_t>(first_it - m.begin());
    const std::size_t last = static_cast<std::size_t>(
        m.size() - 1 -
        static_cast<std::size_t>(std::find_if(m.rbegin(), m.rend(), nonzero) - m.rbegin()));
    const std::int64_t lead = first < point ? static_cast<std::int64_t>(point - first)
                                            : -static_cast<std::int64_t>(first - point - 1);
    scale_ = lead + number.exponent;

    std::size_t n = 0;
    if (number.negative) text_[n++] = '-';
    text_[n++] = '0';
    text_[n++] = '.';
    std::size_t digits = 0;
    for (std::size_t i = first; i <= last; ++i) {
      if (m[i] == '.') continue;
      if (digits == kMaxDigits) {
        text_[n++] = '1';
        break;
      }
      text_[n++] = m[i];
      ++digits;
    }
    text_[n++] = 'e';
    // The scale is written only once it is known to be small.
    size_ = n;
  }

  bool zero() const { return zero_; }
  std::int64_t scale() const { return scale_; }  // value = 0.D x 10^scale

  template <typename T>
  std::from_chars_result convert(T& value) {
    const auto written = std::to_chars(text_ + size_, text_ + sizeof text_, scale_);
    return std::from_chars(text_, written.ptr, value);
  }

 private:
  static constexpr std::size_t kMaxDigits = 200;
  char text_[kMaxDigits + 32];
  std::size_t size_ = 0;
  std::int64_t scale_ = 0;
  bool zero_ = true;
};

[[noreturn]] void internal_error() {
  std::abort();
}

float to_real(InputSource& source, const Decimal& number) {
  const float signed_zero = number.negative ? -0.0f : 0.0f;
  Normalised text(number);
  if (text.zero()) return signed_zero;
  // 0.D x 10^40 is at least 1E39; 0.D x 10^-46 is below half the smallest
  // denormal.
  if (text.scale() >= 40) source.fail(kConversionError);
  if (text.scale() <= -46) return signed_zero;
  float value = 0.0f;
  const auto result = text.convert(value);
  // A result that rounds to zero or to infinity is reported out of range and
  // leaves the value alone; denormal results come back as they are.
  if (result.ec == std::errc::result_out_of_range) {
    if (text.scale() > 0) source.fail(kConversionError);
    return signed_zero;
  }
  if (result.ec != std::errc{}) internal_error();
  return value;
}

std::int32_t to_integer(InputSource& source, const Decimal& number) {
  if (number.plain) {
    std::int64_t magnitude = 0;
    for (const char c : number.mantissa) {
      magnitude = magnitude * 10 + (c - '0');
      if (magnitude > std::int64_t{1} << 31) source.fail(kConversionError);
    }
    const std::int64_t value = number.negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max()) source.fail(kConversionError);
    return static_cast<std::int32_t>(value);
  }
  // Formed in double precision and truncated toward zero; what does not fit
  // (or is not a number) is the invalid integer, without a report.
  Normalised text(number);
  if (text.zero() || text.scale() < 0) return 0;   // below 0.1 in magnitude
  if (text.scale() >= 11) return kInvalidInteger;  // at least 1E10
  double value = 0.0;
  if (text.convert(value).ec != std::errc{}) internal_error();
  if (value > -2147483649.0 && value < 2147483648.0) return static_cast<std::int32_t>(value);
  return kInvalidInteger;
}

// A value as written: a truth word or a number token.
struct Value {
  std::string_view text;
  bool truth = false;
};

void store(InputSource& source, const Value& value, const FreeItem& item) {
  if (value.truth) {
    const char letter = value.text[0] == '.' ? value.text[1] : value.text[0];
    const bool truth = letter == 'T' || letter == 't';
    if (float* const* real = std::get_if<float*>(&item)) {
      **real = truth ? -1.0f : 0.0f;
    } else {
      *std::get<std::int32_t*>(item) = truth ? -1 : 0;
    }
    return;
  }
  Decimal number;
  if (const int diagnostic = parse_number(value.text, number); diagnostic != 0) {
    source.fail(diagnostic);
  }
  if (float* const* real = std::get_if<float*>(&item)) {
    **real = to_real(source, number);
  } else {
    *std::get<std::int32_t*>(item) = to_integer(source, number);
  }
}

// Reads values off one line after another.
class FreeScanner {
 public:
  // Up to this many digits the significand is exact in 64 bits and the
  // magnitude lies between 1E-19 and 1E19.
  static constexpr std::size_t kPlainDigits = 19;
  // Every integer up to 2^24, and every power of ten up to 10^10 (5^10 is
  // below 2^24), is exact in single precision.
  static constexpr std::uint64_t kExactSignificand = std::uint64_t{1} << 24;
  static constexpr float kExactPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                           1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

  FreeScanner(InputSource& source, std::string_view line) : source_(source), line_(line) {}

  // Moves to the next character that can begin a value, a null value or a
  // slash, taking a separator's comma on the way; false at the end of input.
  bool find_value() {
    for (;;) {
      while (pos_ < line_.size() && is_blank(line_[pos_])) ++pos_;
      if (pos_ == line_.size()) {
        if (!source_.next_line(line_)) return false;
        pos_ = 0;
        continue;
      }
      if (line_[pos_] == ',' && comma_allowed_) {
        comma_allowed_ = false;
        ++pos_;
        continue;
      }
      return true;
    }
  }

  char peek() const { return line_[pos_]; }

  // The quick path for the usual shape of a real value: an optional sign,
  // at most kPlainDigits digits with at most one decimal point among them,
  // ended by a blank, a comma or the line end. Such a number is never a
  // repeat count, never out of range and never rounds to zero unless it is
  // zero, so it gives exactly what the general path gives. False, with
  // nothing taken, for any other shape.
  bool take_plain_real(float& value) {
    const char* const begin = line_.data() + pos_;
    const char* const end = line_.data() + line_.size();
    const char* p = begin;
    bool negative = false;
    if (is_sign(*p)) {
      negative = *p == '-';
      ++p;
    }
    const char* const digits_begin = p;
    const char* point = nullptr;
    std::uint64_t significand = 0;
    for (; p < end; ++p) {
      const char c = *p;
      if (is_digit(c)) {
        significand = significand * 10 + static_cast<std::uint64_t>(c - '0');
      } else if (c == '.' && point == nullptr) {
        point = p;
      } else {
        break;
      }
    }
    const std::size_t digits = static_cast<std::size_t>(p - digits_begin) - (point ? 1 : 0);
    if (digits == 0 || digits > kPlainDigits) return false;
    if (p < end && !is_blank(*p) && *p != ',') return false;
    const std::size_t fraction = point ? static_cast<std::size_t>(p - point) - 1 : 0;
    if (significand == 0) {
      value = negative ? -0.0f : 0.0f;
    } else if (significand <= kExactSignificand && fraction < std::size(kExactPowers)) {
      // Both operands are exact in single precision, so the one rounding of
      // the quotient is the rounding of the decimal value itself; a negative
      // value rounds as its magnitude does.
      const float magnitude = static_cast<float>(significand) / kExactPowers[fraction];
      value = negative ? -magnitude : magnitude;
    } else {
      // from_chars takes a minus but no plus; it rounds the decimal text
      // directly to single precision.
      const char* const text = negative ? begin : digits_begin;
      const auto result = std::from_chars(text, p, value);
      if (result.ec != std::errc{} || result.ptr != p) internal_error();
    }
    pos_ = static_cast<std::size_t>(p - line_.data());
    comma_allowed_ = true;
    return true;
  }

  void take_null_comma() { ++pos_; }

  // Takes a value with an optional repeat count in front of it. A repeat
  // count followed by a separator (or the slash) gives null copies, and
  // value.text stays empty.
  Value take_value(std::uint64_t& copies) {
    copies = 1;
    comma_allowed_ = true;
    Value value = take_single();
    if (value.truth || pos_ == line_.size() || line_[pos_] != '*') return value;
    copies = repeat_count(value.text);
    ++pos_;
    if (pos_ == line_.size() || is_blank(line_[pos_]) || line_[pos_] == ',' || line_[pos_] == '/') {
      return Value{};
    }
    value = take_single();
    if (!value.truth && pos_ < line_.size() && line_[pos_] == '*') source_.fail(kSyntaxError);
    return value;
  }

 private:
  Value take_single() {
    const char c = line_[pos_];
    if (c == '\'' || c == '"') source_.fail(kConversionError);
    if (c == '(' || c == ')' || c == '*') source_.fail(kSyntaxError);
    const std::size_t begin = pos_;
    const bool truth = starts_truth_word(line_.substr(pos_));
    const auto ends = truth ? ends_truth_word : ends_number;
    while (pos_ < line_.size() && !ends(line_[pos_])) ++pos_;
    return Value{line_.substr(begin, pos_ - begin), truth};
  }

  // A repeat count is a plain unsigned integer of at least 1; counts beyond
  // any list are all alike, so a huge one is held at a ceiling.
  std::uint64_t repeat_count(std::string_view text) {
    std::uint64_t count = 0;
    for (const char c : text) {
      if (!is_digit(c)) source_.fail(kSyntaxError);
      count = std::min<std::uint64_t>(count * 10 + static_cast<std::uint64_t>(c - '0'),
                                      std::uint64_t{1} << 40);
    }
    if (count == 0) source_.fail(kSyntaxError);
    return count;
  }

  InputSource& source_;
  std::string_view line_;
  std::size_t pos_ = 0;
  bool comma_allowed_ = false;  // a comma here still belongs to the separator
};

template <bool quick>
ReadStatus read_free_with(InputSource& source, std::span<const FreeItem> items) {
  std::string_view line;
  if (!source.next_line(line)) return ReadStatus::end_of_input;
  source.mark_record_start();
  FreeScanner scanner(source, line);
  // Copies of a repeat count still to hand out; they stand in the line
  // already read, so nothing is read while any is pending.
  std::uint64_t pending = 0;
  Value repeated;
  for (const FreeItem& item : items) {
    if (pending > 0) {
      --pending;
      if (!repeated.text.empty()) store(source, repeated, item);
      continue;
    }
    if (!scanner.find_value()) return ReadStatus::end_of_input;
    if (&item == items.data()) source.mark_record_start();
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
    repeated = scanner.take_value(copies);
    pending = copies - 1;
    if (!repeated.text.empty()) store(source, repeated, item);
  }
  return ReadStatus::complete;
}

}  // namespace

ReadStatus read_free(InputSource& source, std::span<const FreeItem> items) {
  return read_free_with<true>(source, items);
}

ReadStatus read_free_general(InputSource& source, std::span<const FreeItem> items) {
  return read_free_with<false>(source, items);
}
