// SPDX-License-Identifier: MIT
#include "reading/reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "failures/failure.h"
#include "support/reader_general.h"
#include "support/run_binary.h"

namespace {

struct ReadFailure {
  int diagnostic;
  int os_error;
};

[[noreturn]] void throw_failure(int diagnostic, const InputSource&, int os_error) {
  throw ReadFailure{diagnostic, os_error};
}

// Runs a read that must fail and returns how it failed; a read that returns
// is a test failure, and gives diagnostic 0.
template <typename Read>
ReadFailure failure_of(Read&& read) {
  try {
    read();
  } catch (const ReadFailure& failure) {
    return failure;
  }
  ADD_FAILURE() << "the read did not fail";
  return ReadFailure{0, 0};
}

InputSource source_of(std::string_view bytes) {
  InputSource source = InputSource::from_bytes(bytes, kSeriesUnit, "serie.txt");
  source.set_failure_handler(throw_failure);
  return source;
}

constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
const float kDenormMin = std::numeric_limits<float>::denorm_min();
const float kFloatMax = std::numeric_limits<float>::max();
const float kOneUp1 = std::bit_cast<float>(0x3f800001u);  // 1 + 2^-23
const float kOneUp2 = std::bit_cast<float>(0x3f800002u);  // 1 + 2^-22

// One read_free call: the text read, the kinds of the items ('r' real, 'i'
// integer), their contents before the read, and either the diagnostic
// expected or the status and the contents after it.
struct FreeCase {
  std::string input;
  std::string kinds = "r";
  std::vector<double> preset = {};
  int diagnostic = 0;
  ReadStatus status = ReadStatus::complete;
  std::vector<double> values = {};
};

std::string show(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else {
      shown += c;
    }
  }
  return "<" + shown + ">";
}

void check_case(const FreeCase& c) {
  SCOPED_TRACE(show(c.input) + " into " + c.kinds);
  InputSource source = source_of(c.input);
  const std::size_t n = c.kinds.size();
  std::vector<float> reals(n, 0.0f);
  std::vector<std::int32_t> integers(n, 0);
  std::vector<FreeItem> items;
  for (std::size_t i = 0; i < n; ++i) {
    const double preset = i < c.preset.size() ? c.preset[i] : 0.0;
    if (c.kinds[i] == 'r') {
      reals[i] = static_cast<float>(preset);
      items.emplace_back(&reals[i]);
    } else {
      integers[i] = static_cast<std::int32_t>(preset);
      items.emplace_back(&integers[i]);
    }
  }
  if (c.diagnostic != 0) {
    const ReadFailure failure = failure_of([&] { read_free(source, items); });
    EXPECT_EQ(failure.diagnostic, c.diagnostic);
    EXPECT_EQ(failure.os_error, 0);
    return;
  }
  ReadStatus status{};
  try {
    status = read_free(source, items);
  } catch (const ReadFailure& failure) {
    ADD_FAILURE() << "unexpected failure " << failure.diagnostic;
    return;
  }
  EXPECT_EQ(status, c.status);
  ASSERT_EQ(c.values.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    if (c.kinds[i] == 'r') {
      EXPECT_EQ(reals[i], static_cast<float>(c.values[i])) << "item " << i << " is " << reals[i];
    } else {
      EXPECT_EQ(integers[i], static_cast<std::int32_t>(c.values[i])) << "item " << i;
    }
  }
}

// Expected reals are written as float literals (or exact float values), so
// that the table itself never rounds twice.
const FreeCase kFreeCases[] = {
    // Separators.
    {.input = "1990 12.5", .kinds = "rr", .values = {1990, 12.5}},
    {.input = "1990,12.5", .kinds = "rr", .values = {1990, 12.5}},
    {.input = "1990 , 12.5", .kinds = "rr", .values = {1990, 12.5}},
    {.input = "1990\t12.5", .kinds = "rr", .values = {1990, 12.5}},
    {.input = "  \t1990\t ,\t12.5  ", .kinds = "rr", .values = {1990, 12.5}},
    {.input = "1990\r12.5", .kinds = "rr", .values = {1990, 12.5}},
    {.input = "1990\n12.5", .kinds = "rr", .values = {1990, 12.5}},
    {.input = "1990\n\n   \n12.5", .kinds = "rr", .values = {1990, 12.5}},
    {.input = "\n\n1990 12.5", .kinds = "rr", .values = {1990, 12.5}},
    {.input = "1990\n,12.5", .kinds = "rr", .values = {1990, 12.5}},
    {.input = "1990 12.5 13.7", .kinds = "rr", .values = {1990, 12.5}},
    {.input = "1990 12,5", .kinds = "rr", .values = {1990, 12}},
    {.input = "1990 12.5xyz", .kinds = "r", .values = {1990}},
    // Repeat counts.
    {.input = "2*7.5", .kinds = "rr", .values = {7.5, 7.5}},
    {.input = "2*7.5", .kinds = "ri", .values = {7.5, 7}},
    {.input = "1 2*5", .kinds = "rrr", .values = {1, 5, 5}},
    {.input = "2*5 9", .kinds = "rrr", .values = {5, 5, 9}},
    {.input = "3*5", .kinds = "rr", .values = {5, 5}},
    {.input = "02*T", .kinds = "ri", .values = {-1, -1}},
    {.input = "2* 9", .kinds = "rrr", .preset = {3, 4, 0}, .values = {3, 4, 9}},
    {.input = "2*,9", .kinds = "rrr", .preset = {3, 4, 0}, .values = {3, 4, 9}},
    {.input = "2*", .kinds = "rr", .preset = {3, 4}, .values = {3, 4}},
    {.input = "1 2*/ 9", .kinds = "rrrr", .preset = {0, 3, 4, 5}, .values = {1, 3, 4, 5}},
    {.input = "99999999999999999999*1", .kinds = "rr", .values = {1, 1}},
    // Null values and the slash keep what the item held.
    {.input = "1990,,", .kinds = "rr", .values = {1990, 0}},
    {.input = "1990 /", .kinds = "rr", .values = {1990, 0}},
    {.input = "1990,,", .kinds = "rr", .preset = {7, 8.5}, .values = {1990, 8.5}},
    {.input = "1990 /", .kinds = "rr", .preset = {7, 8.5}, .values = {1990, 8.5}},
    {.input = "1990 , , 5", .kinds = "rr", .preset = {7, 8.5}, .values = {1990, 8.5}},
    {.input = ",5", .kinds = "rr", .preset = {7, 8.5}, .values = {7, 5}},
    {.input = ", ,5", .kinds = "rr", .preset = {7, 8.5}, .values = {7, 8.5}},
    {.input = "1990,\n,5", .kinds = "rr", .preset = {7, 8.5}, .values = {1990, 8.5}},
    {.input = "/ 1990 5", .kinds = "rr", .preset = {7, 8.5}, .values = {7, 8.5}},
    {.input = "01/10/1990 12.5", .kinds = "rr", .values = {1, 0}},
    {.input = "12)", .kinds = "r", .values = {12}},
    // Number syntax.
    {.input = "1990-91 5", .kinds = "rr", .values = {0, 5}},
    {.input = "1.5E", .values = {1.5}},
    {.input = "1.5e+2", .values = {150}},
    {.input = "1.5D2", .values = {150}},
    {.input = "1.5d-3", .values = {0.0015f}},
    {.input = "1.5-3", .values = {0.0015f}},
    {.input = "1.5+3", .values = {1500}},
    {.input = "1.5q1", .values = {15}},
    {.input = "1.5Q", .values = {1.5}},
    {.input = "-1.5E-0003", .values = {-0.0015f}},
    {.input = ".5", .values = {0.5}},
    {.input = "7.", .values = {7}},
    {.input = "-.5", .values = {-0.5}},
    {.input = "+7", .values = {7}},
    {.input = "0005.500", .values = {5.5}},
    {.input = "12", .values = {12}},
    {.input = "0.1", .values = {0.1f}},
    {.input = "16777217", .values = {16777216}},
    {.input = "3.4028235E38", .values = {kFloatMax}},
    {.input = "-3.4028235E38", .values = {-kFloatMax}},
    {.input = "1E-46", .values = {0}},
    {.input = "1E-99999999999999999999999", .values = {0}},
    {.input = "0E99999999999999999999999", .values = {0}},
    {.input = "0.000000000000000000000000000000000000000000000000001E51", .values = {1}},
    // Truth words.
    {.input = "Total", .preset = {5}, .values = {-1}},
    {.input = "TRUE", .preset = {5}, .values = {-1}},
    {.input = "t", .preset = {5}, .values = {-1}},
    {.input = ".TRUE.", .preset = {5}, .values = {-1}},
    {.input = ".t", .preset = {5}, .values = {-1}},
    {.input = "false", .preset = {5}, .values = {0}},
    {.input = "F", .preset = {5}, .values = {0}},
    {.input = ".FALSE. 3", .kinds = "rr", .preset = {5, 5}, .values = {0, 3}},
    {.input = "T*3/ 4", .kinds = "rr", .values = {-1, 0}},
    {.input = "T) 4", .kinds = "r", .values = {-1}},
    // Syntax failures.
    {.input = "abc", .diagnostic = 59},
    {.input = "1990a 12.5", .kinds = "rr", .diagnostic = 59},
    {.input = "1990 1990a", .kinds = "rr", .diagnostic = 59},
    {.input = "1.5x", .diagnostic = 59},
    {.input = "NaN", .diagnostic = 59},
    {.input = "inf", .diagnostic = 59},
    {.input = "0x10", .diagnostic = 59},
    {.input = "1.5.3", .diagnostic = 59},
    {.input = "1..5", .diagnostic = 59},
    {.input = "1E5E2", .diagnostic = 59},
    {.input = "1EE5", .diagnostic = 59},
    {.input = "1.5E2.5", .diagnostic = 59},
    {.input = "+-5", .diagnostic = 59},
    {.input = "1E+-5", .diagnostic = 59},
    {.input = "1--5", .diagnostic = 59},
    {.input = "+", .diagnostic = 59},
    {.input = "-", .diagnostic = 59},
    {.input = ".", .diagnostic = 59},
    {.input = "E5", .diagnostic = 59},
    {.input = "-E5", .diagnostic = 59},
    {.input = ".E5", .diagnostic = 59},
    {.input = "12-", .diagnostic = 59},
    {.input = "1.5E+", .diagnostic = 59},
    {.input = "1-2-", .diagnostic = 59},
    {.input = "1-2-3x", .diagnostic = 59},
    {.input = "*5", .diagnostic = 59},
    {.input = ")", .diagnostic = 59},
    {.input = "1990 )", .kinds = "rr", .diagnostic = 59},
    {.input = "(1.5)", .diagnostic = 59},
    {.input = "2.5*3", .diagnostic = 59},
    {.input = "0*1", .diagnostic = 59},
    {.input = "-2*1", .diagnostic = 59},
    {.input = "2**1", .diagnostic = 59},
    {.input = "2*3*1", .diagnostic = 59},
    {.input = "2*abc", .diagnostic = 59},
    {.input = "12#", .diagnostic = 59},
    {.input = "12'", .diagnostic = 59},
    {.input = "\x1a"
              "5",
     .diagnostic = 59},
    {.input = "\x1a\x1a", .diagnostic = 59},
    // Conversion failures.
    {.input = "3.5E38", .diagnostic = 64},
    {.input = "-3.5E38", .diagnostic = 64},
    {.input = "1E39", .diagnostic = 64},
    {.input = "1E99999999999999999999999", .diagnostic = 64},
    {.input = "1-2-3", .diagnostic = 64},
    {.input = "1E2-3", .diagnostic = 64},
    {.input = "'x'", .diagnostic = 64},
    {.input = "\"x\"", .diagnostic = 64},
    {.input = "2*'x'", .diagnostic = 64},
    {.input = "1990 'x'", .kinds = "rr", .diagnostic = 64},
    // The reply to the end-position prompt.
    {.input = "12", .kinds = "i", .values = {12}},
    {.input = "  12  ", .kinds = "i", .values = {12}},
    {.input = "12 abc", .kinds = "i", .values = {12}},
    {.input = "12.9", .kinds = "i", .values = {12}},
    {.input = "10.0", .kinds = "i", .values = {10}},
    {.input = "-2.5", .kinds = "i", .values = {-2}},
    {.input = "-0.5", .kinds = "i", .values = {0}},
    {.input = "1.5E1", .kinds = "i", .values = {15}},
    {.input = "15-1", .kinds = "i", .values = {1}},
    {.input = ",", .kinds = "i", .values = {0}},
    {.input = "/", .kinds = "i", .values = {0}},
    {.input = ",", .kinds = "i", .preset = {5}, .values = {5}},
    {.input = "/", .kinds = "i", .preset = {5}, .values = {5}},
    {.input = "\n7", .kinds = "i", .values = {7}},
    {.input = "T", .kinds = "i", .values = {-1}},
    {.input = "false", .kinds = "i", .preset = {5}, .values = {0}},
    {.input = "2147483647", .kinds = "i", .values = {2147483647}},
    {.input = "-2147483648", .kinds = "i", .values = {kIntMin}},
    {.input = "-0000000000002147483648", .kinds = "i", .values = {kIntMin}},
    {.input = "2147483647.5", .kinds = "i", .values = {2147483647}},
    // Formed in double precision first, then truncated.
    {.input = "0.99999999999999999999", .kinds = "i", .values = {1}},
    {.input = "2147483647.9999999999", .kinds = "i", .values = {kIntMin}},
    {.input = "3E9", .kinds = "i", .values = {kIntMin}},
    {.input = "-3E9", .kinds = "i", .values = {kIntMin}},
    {.input = "1E400", .kinds = "i", .values = {kIntMin}},
    {.input = "1E-400", .kinds = "i", .preset = {5}, .values = {0}},
    {.input = "x", .kinds = "i", .diagnostic = 59},
    {.input = "3000000000", .kinds = "i", .diagnostic = 64},
    {.input = "2147483648", .kinds = "i", .diagnostic = 64},
    {.input = "-2147483649", .kinds = "i", .diagnostic = 64},
    {.input = "99999999999999999999999", .kinds = "i", .diagnostic = 64},
    // The end of the input while a value is looked for.
    {.input = "", .kinds = "rr", .status = ReadStatus::end_of_input, .values = {0, 0}},
    {.input = "\n\n", .kinds = "i", .status = ReadStatus::end_of_input, .values = {0}},
    {.input = "1990", .kinds = "rr", .status = ReadStatus::end_of_input, .values = {1990, 0}},
    {.input = "1990\n\n", .kinds = "rr", .status = ReadStatus::end_of_input, .values = {1990, 0}},
    {.input = "1990\n\x1a\n12.5",
     .kinds = "rr",
     .status = ReadStatus::end_of_input,
     .values = {1990, 0}},
    {.input = "1990\n\x1a\r\n12.5",
     .kinds = "rr",
     .status = ReadStatus::end_of_input,
     .values = {1990, 0}},
    {.input = "1990,", .kinds = "rr", .status = ReadStatus::end_of_input, .values = {1990, 0}},
    // No items: one line passed over.
    {.input = "anything 'at' all ) (", .kinds = "", .values = {}},
    {.input = "\n", .kinds = "", .values = {}},
    {.input = "", .kinds = "", .status = ReadStatus::end_of_input, .values = {}},
};

TEST(ReadFree, FollowsTheFreeFormRules) {
  for (const FreeCase& c : kFreeCases) check_case(c);
}

// Decimal texts near rounding boundaries of single precision, where going
// through double precision first would round twice and land on the other
// neighbour.
TEST(ReadFree, RoundsDirectlyToSinglePrecision) {
  const std::string long_zeros(300, '0');
  const struct {
    std::string input;
    float expected;
  } cases[] = {
      // Midpoint of 1 (even) and 1 + 2^-23 (odd).
      {"1.000000059604644775390625", 1.0f},
      {"1.000000059604644775390625000000001", kOneUp1},
      {"1.000000059604644775390624999999999", 1.0f},
      {"1.000000059604644775390625" + long_zeros, 1.0f},
      {"1.000000059604644775390625" + long_zeros + "1", kOneUp1},
      {"0.0000000001000000059604644775390625" + long_zeros + "1E10", kOneUp1},
      // Midpoint of 1 + 2^-23 (odd) and 1 + 2^-22 (even).
      {"1.000000178813934326171875", kOneUp2},
      {"1.000000178813934326171874999999999", kOneUp1},
      {"1.000000178813934326171875000000001", kOneUp2},
      // Midpoint of the largest float and the next power of two.
      {"340282356779733661637539395458142568447.9999999", kFloatMax},
      {"3.40282356779733661637539395458142568447E38", kFloatMax},
      // Denormals: nearest denormal, ties to even, zero below half the least.
      {"1.4E-45", kDenormMin},
      {"1E-45", kDenormMin},
      {"-1.4E-45", -kDenormMin},
      {"7.1E-46", kDenormMin},
      {"7E-46", 0.0f},
      {"7."
       "0064923216240853546186479164495806564013097093825788587853414194489554134293030074331909418"
       "1060791015625E-46",
       0.0f},
      {"7."
       "0064923216240853546186479164495806564013097093825788587853414194489554134293030074331909418"
       "1060791015626E-46",
       kDenormMin},
      {"2."
       "1019476964872256063855943749348741969203929128147736576356024258346866240287909022299572825"
       "43182373046875E-45",
       2 * kDenormMin},
      {"2."
       "1019476964872256063855943749348741969203929128147736576356024258346866240287909022299572825"
       "43182373046874E-45",
       kDenormMin},
      {"1.1754942E-38", std::bit_cast<float>(0x007fffffu)},
      {"1.17549435E-38", std::numeric_limits<float>::min()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    InputSource source = source_of(c.input);
    float value = -99.0f;
    const FreeItem items[] = {&value};
    ASSERT_EQ(read_free(source, items), ReadStatus::complete);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(c.expected))
        << value << " instead of " << c.expected;
  }
  for (const char* beyond : {"340282356779733661637539395458142568448", "3.40282357E38"}) {
    SCOPED_TRACE(beyond);
    InputSource source = source_of(beyond);
    float value = 0.0f;
    const FreeItem items[] = {&value};
    EXPECT_EQ(failure_of([&] { read_free(source, items); }).diagnostic, 64);
  }
}

// Reads the text into as many reals as it holds values, by both scanners;
// the bit patterns must agree, and so must a failure.
void check_scanners_agree(const std::string& text, std::size_t count) {
  SCOPED_TRACE(show(text));
  std::vector<float> quick(count, -7.0f);
  std::vector<float> general(count, -7.0f);
  std::vector<FreeItem> quick_items;
  std::vector<FreeItem> general_items;
  for (std::size_t i = 0; i < count; ++i) {
    quick_items.emplace_back(&quick[i]);
    general_items.emplace_back(&general[i]);
  }
  int quick_failure = 0;
  int general_failure = 0;
  ReadStatus quick_status{};
  ReadStatus general_status{};
  InputSource quick_source = source_of(text);
  InputSource general_source = source_of(text);
  try {
    quick_status = read_free(quick_source, quick_items);
  } catch (const ReadFailure& failure) {
    quick_failure = failure.diagnostic;
  }
  try {
    general_status = read_free_general(general_source, general_items);
  } catch (const ReadFailure& failure) {
    general_failure = failure.diagnostic;
  }
  ASSERT_EQ(quick_failure, general_failure);
  if (quick_failure != 0) return;
  EXPECT_EQ(quick_status, general_status);
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(quick[i]), std::bit_cast<std::uint32_t>(general[i]))
        << "item " << i << ": " << quick[i] << " against " << general[i];
  }
}

// Plain decimal reals go by a quicker path than the general scanner; on the
// shapes at its edges and on many random ones they must read alike.
TEST(ReadFree, QuickPathReadsPlainRealsAsTheGeneralScannerDoes) {
  const char* const edges[] = {
      "0", "-0", "+0.0", "-.0", "5.", ".5", "-.5", "+7", "16777216", "16777217", "-16777217.",
      "0.0000000001", "0.00000000001", "1.00000000001", "1234567890123456789",
      "12345678901234567890", "9999999999999999999", "0.9999999999999999999",
      "1.000000059604644775390625", "1.5/", "2.5)", "3.5*", "4*2.5", "1.5E2", "1.5.2", "-", ".",
      "+.", "1,,2", "1 , 2", "1\t2", "0.1\r", "33554433", "33554435.0", "5.23911414", "142.595298",
      "-0.000123456789", "9007199254740991", "9007199254740993", "0.0000000000000000000001",
      "1.677721700000001", "16777217.00000001", "0.1000000014901161193847656", "8388608.5",
      "8388609.5", "-4194304.25", "4194304.75", "1048576.0625",
      // Beside a halfway point, to which their double rounds:
      "25.65809917449951", "1.21651953458786", "-8.858710765838623"};
  for (const char* edge : edges) check_scanners_agree(edge, 3);
  std::mt19937_64 random(20261222);
  const char ends[] = {' ', ',', '\t', '/', ')', 'E', '.'};
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int values = 1 + static_cast<int>(random() % 4);
    for (int v = 0; v < values; ++v) {
      const int sign = static_cast<int>(random() % 4);
      if (sign == 1) text += '-';
      if (sign == 2) text += '+';
      const int digits = static_cast<int>(random() % 22);
      const int point = static_cast<int>(random() % (digits + 2)) - 1;
      for (int d = 0; d < digits; ++d) {
        if (d == point) text += '.';
        text += static_cast<char>('0' + random() % 10);
      }
      if (point == digits) text += '.';
      text += random() % 8 == 0 ? ends[random() % std::size(ends)] : ' ';
    }
    check_scanners_agree(text, static_cast<std::size_t>(values));
  }
}

using ReadFreeFunction = ReadStatus (*)(InputSource&, std::span<const FreeItem>);

// Reads a series file as the run does (the title line, then records of a
// year and a value, the year kept from one record to the next) and gives
// each record's bits and line, then how the reading ended: -1, or -2, the
// diagnostic and the line of the record that failed.
std::vector<std::int64_t> series_trace(InputSource& source, ReadFreeFunction read) {
  std::vector<std::int64_t> trace;
  const auto bits = [](float value) { return std::int64_t{std::bit_cast<std::uint32_t>(value)}; };
  try {
    if (read(source, {}) == ReadStatus::complete) {
      float year = -3.0f;
      for (;;) {
        float value = -7.0f;
        const FreeItem items[] = {&year, &value};
        const ReadStatus status = read(source, std::span<const FreeItem>(items));
        trace.insert(trace.end(), {bits(year), bits(value), source.record_line()});
        if (status == ReadStatus::end_of_input) break;
      }
    }
    trace.push_back(-1);
  } catch (const ReadFailure& failure) {
    trace.insert(trace.end(), {-2, failure.diagnostic, source.record_line()});
  }
  return trace;
}

template <typename T>
const T& pick(std::mt19937_64& random, std::span<const T> choices) {
  return choices[random() % choices.size()];
}

std::string random_digits(std::mt19937_64& random, int count) {
  std::string digits;
  for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + random() % 10);
  return digits;
}

// A value token as series files hold them, most often in the quick path's
// shape, near its edges, or just beyond them; with `well_formed` every token
// reads as a number, else some are repeat counts, slashes and bad tokens.
std::string random_value(std::mt19937_64& random, bool well_formed) {
  char text[128];
  const char* const signs[] = {"", "", "-", "+"};
  std::string sign = pick<const char*>(random, signs);
  switch (random() % (well_formed ? 7 : 9)) {
    case 0: {  // up to 25 digits, a point anywhere or none
      const int digits = 1 + static_cast<int>(random() % 25);
      std::string number = random_digits(random, digits);
      const auto point = random() % (number.size() + 2);
      if (point <= number.size()) number.insert(point, ".");
      return sign + number;
    }
    case 1: {  // a decimal next to a rounding boundary of single precision
      const float low = std::ldexp(1.0f + static_cast<float>(random() % (1 << 23)) / (1 << 23),
                                   static_cast<int>(random() % 72) - 36);
      const double middle =
          (static_cast<double>(low) + std::nextafter(low, std::numeric_limits<float>::infinity())) /
          2;
      std::snprintf(text, sizeof text, "%.*f", static_cast<int>(random() % 14), middle);
      return sign + text;
    }
    case 2: {  // an exact halfway case: an odd multiple of half a step
      const std::uint64_t odd = (std::uint64_t{1} << 24) + 2 * (random() % (1 << 23)) + 1;
      const int shift = static_cast<int>(random() % 52) - 13;
      if (shift >= 0) {
        const std::uint64_t whole = odd << std::min(shift, 38);
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(whole));
      } else {
        std::snprintf(text, sizeof text, "%.*f", -shift,
                      std::ldexp(static_cast<double>(odd), shift));
      }
      return sign + text;
    }
    case 3:  // below the least denormal or near it, without an exponent
      return sign + "0." + std::string(36 + random() % 12, '0') +
             random_digits(random, 1 + static_cast<int>(random() % 9));
    case 4: {  // the usual values of a series
      std::snprintf(text, sizeof text, "%.*f", static_cast<int>(random() % 4),
                    static_cast<double>(random() % 100000) / 10.0);
      return sign + text;
    }
    case 5: {  // with an exponent, into the denormals or to the largest float
      // The last two overflow for most digits.
      const char* const exponents[] = {"E-45", "e-40", "q-39", "e0", "D38", "E38"};
      const std::span<const char* const> some(exponents, well_formed ? 4 : 6);
      return sign + random_digits(random, 1 + static_cast<int>(random() % 9)) + pick(random, some);
    }
    case 6: {
      const char* const zeros[] = {"0", "0.", ".0", "000.000", "0.0000000000000000000000000"};
      return sign + pick<const char*>(random, zeros);
    }
    case 7:  // beyond the largest float
      return sign + random_digits(random, 39 + static_cast<int>(random() % 3));
    default: {
      const char* const odd_ones[] = {"3*4.5", "2*", "1.5/", "/",   "1.2.3", "abc",
                                      "-",     ".",  "T",    ".F.", "2*,",   "7)"};
      return pick<const char*>(random, odd_ones);
    }
  }
}

// One line of a series file: blanks, up to three values apart by blanks or
// commas, trailing text, a line feed with or without a carriage return; with
// `well_formed`, lines that read without a failure and do not end the file.
std::string random_series_line(std::mt19937_64& random, bool well_formed) {
  const char* const leads[] = {"", "", "", " ", "  ", "\t"};
  const char* const separators[] = {" ", " ", " ", "\t", ",", " , ", ", ", "   ", ",,", " ,\t"};
  const char* const tails[] = {"",       "",  "",     " ", ",", " resto da linha",
                               " 'x' (", "/", " 1 2", "\r"};
  const char* const ends[] = {"\n", "\n", "\r\n"};
  const char* const whole_lines[] = {"\n",  "  \n",   "\r\n",
                                     ",\n", "\x1a\n", "\0321\n"};  // the character, then a 1
  // The last two end the file, or not.
  if (random() % 16 == 0) {
    return pick(random, std::span<const char* const>(whole_lines, well_formed ? 4 : 6));
  }
  std::string line = pick<const char*>(random, leads);
  const auto values = random() % 8 == 0 ? random() % 4 : 2;
  for (std::uint64_t v = 0; v < values; ++v) {
    if (v > 0) line += pick<const char*>(random, separators);
    line += random_value(random, well_formed);
  }
  // Text after a record cut short would be read as its next value.
  if (!well_formed || values >= 2) line += pick<const char*>(random, tails);
  return line + pick<const char*>(random, ends);
}

// Series files of random lines in the shapes above: the quick path for whole
// lines must give what the general scanner gives, bit for bit, record by
// record, with the same lines and the same diagnostics.
TEST(ReadFree, QuickPathReadsSeriesLinesAsTheGeneralScannerDoes) {
  std::mt19937_64 random(20261223);
  for (int round = 0; round < 6000; ++round) {
    std::string text = random() % 4 == 0 ? "1990 5\n" : "Serie de ensaio\n";
    const auto lines = 1 + random() % 10;
    for (std::uint64_t i = 0; i < lines; ++i) text += random_series_line(random, round % 2 == 0);
    // The last line may end without a line feed.
    if (random() % 4 == 0) text.pop_back();
    SCOPED_TRACE(show(text));
    InputSource quick = source_of(text);
    InputSource general = source_of(text);
    ASSERT_EQ(series_trace(quick, read_free), series_trace(general, read_free_general));
  }
}

struct Record {
  float year;
  float value;
  bool operator==(const Record&) const = default;
};

// Reads a series file as the run does: title line, then records to the end.
std::vector<Record> read_series(std::string_view bytes) {
  InputSource source = source_of(bytes);
  if (read_free(source, {}) != ReadStatus::complete) throw ReadFailure{24, 0};
  std::vector<Record> records;
  for (;;) {
    Record record{0.0f, 0.0f};
    const FreeItem items[] = {&record.year, &record.value};
    if (read_free(source, items) == ReadStatus::end_of_input) break;
    records.push_back(record);
  }
  return records;
}

TEST(ReadFree, ReadsSeriesFilesRecordByRecord) {
  const std::vector<Record> four = {{1990, 12.5f}, {1991, 4}, {1992, 7}, {1993, 0}};
  EXPECT_EQ(read_series("1990 2 3 title 'x' (\n1990 12.5 13.7 abc\n1991,3*4\n\n  1992  7 /9\n"
                        "1993 /\n\n  \n"),
            four);
  // A last line without a line feed; a cut record is dropped.
  EXPECT_EQ(read_series("T\n1990 12.5\n1991 13"), (std::vector<Record>{{1990, 12.5f}, {1991, 13}}));
  EXPECT_EQ(read_series("T\n1990 12.5\n1991"), (std::vector<Record>{{1990, 12.5f}}));
  // Lines ended by carriage return and line feed read the same.
  EXPECT_EQ(read_series("T\r\n1990 12.5\r\n1991 13\r\n\r\n"),
            (std::vector<Record>{{1990, 12.5f}, {1991, 13}}));
  // The end-of-file line ends the file; what follows is never read.
  EXPECT_EQ(read_series("T\n1990 12.5\n\x1a\n1991 13\n"), (std::vector<Record>{{1990, 12.5f}}));
  EXPECT_EQ(read_series("T\n1990 12.5\n\x1a"), (std::vector<Record>{{1990, 12.5f}}));
  EXPECT_EQ(read_series("T\n"), std::vector<Record>{});
  EXPECT_EQ(read_series("\n"), std::vector<Record>{});
  // An empty file has no title.
  EXPECT_EQ(failure_of([] { read_series(""); }).diagnostic, 24);
  EXPECT_EQ(failure_of([] { read_series("T\n1990 12.5\n1991 1.5.5\n"); }).diagnostic, 59);
}

TEST(ReadFree, RepeatCopiesAndSeparatorsStayOnTheirRecord) {
  InputSource source = source_of("3*4 9\n,5\n2*\n");
  float a = 1.0f;
  float b = 2.0f;
  const FreeItem items[] = {&a, &b};
  ASSERT_EQ(read_free(source, items), ReadStatus::complete);
  EXPECT_EQ(a, 4.0f);
  EXPECT_EQ(b, 4.0f);
  // The third copy is gone with its line; the comma opening the next line is
  // a null value.
  ASSERT_EQ(read_free(source, items), ReadStatus::complete);
  EXPECT_EQ(a, 4.0f);
  EXPECT_EQ(b, 5.0f);
  ASSERT_EQ(read_free(source, items), ReadStatus::complete);
  EXPECT_EQ(a, 4.0f);
  EXPECT_EQ(b, 5.0f);
  EXPECT_EQ(read_free(source, items), ReadStatus::end_of_input);
  EXPECT_EQ(read_free(source, items), ReadStatus::end_of_input);
}

TEST(ReadTextLine, CutsPadsAndKeepsEveryCharacter) {
  InputSource source = source_of(
      "serie.txt\n"
      "a_name_of_25_characters_\n"
      "\n"
      "  serie.txt\n"
      "\tab 'x' /\r\n"
      "a\rb\n"
      "S\n"
      "\n"
      "last");
  EXPECT_EQ(read_text_line(source, 20), "serie.txt           ");
  EXPECT_EQ(read_text_line(source, 20), "a_name_of_25_charact");
  EXPECT_EQ(read_text_line(source, 20), std::string(20, ' '));
  EXPECT_EQ(read_text_line(source, 20), "  serie.txt         ");
  EXPECT_EQ(read_text_line(source, 12), "\tab 'x' /   ");
  EXPECT_EQ(read_text_line(source, 5), "a\rb  ");
  EXPECT_EQ(read_text_line(source, 1), "S");
  EXPECT_EQ(read_text_line(source, 1), " ");
  EXPECT_EQ(read_text_line(source, 4), "last");
  const ReadFailure failure = failure_of([&] { read_text_line(source, 1); });
  EXPECT_EQ(failure.diagnostic, 24);
  EXPECT_EQ(failure.os_error, 0);
}

TEST(ReadTextLine, EndOfFileLineIsTheEndOfInput) {
  for (const char* input : {"\x1a\n", "\x1a\r\n", "\x1a", ""}) {
    SCOPED_TRACE(show(input));
    InputSource source = source_of(input);
    EXPECT_EQ(failure_of([&] { read_text_line(source, 20); }).diagnostic, 24);
  }
  InputSource source = source_of("\x1a\x1a\n");
  EXPECT_EQ(read_text_line(source, 3), "\x1a\x1a ");
}

// Lines of many lengths, some far beyond one read of the descriptor.
std::vector<std::string> mixed_lines() {
  std::vector<std::string> lines;
  lines.reserve(2014);
  for (int i = 0; i < 2000; ++i)
    lines.push_back(std::to_string(1900 + i) + " " + std::to_string(i));
  lines.push_back(std::string(300000, 'x'));
  lines.push_back("");
  lines.push_back(std::string(65535, 'y') + "\r" + std::string(65537, 'z'));
  for (int i = 0; i < 10; ++i) lines.push_back(std::string(static_cast<std::size_t>(i), 'w'));
  lines.push_back(std::string(1000000, 'v'));
  return lines;
}

std::string join(const std::vector<std::string>& lines, const char* end) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + end;
  return bytes;
}

TEST(InputSource, ReadsLinesLongerThanOneChunkFromAPipe) {
  const std::vector<std::string> lines = mixed_lines();
  const std::string bytes = join(lines, "\r\n") + "no line feed";
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // Written in odd pieces, so that lines and line ends are split across reads.
  std::thread writer([&] {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const std::size_t piece = std::min<std::size_t>(bytes.size() - at, 7919);
      const ssize_t n = write(ends[1], bytes.data() + at, piece);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    close(ends[1]);
  });
  InputSource source(ends[0], kSeriesUnit, "serie.txt");
  source.set_failure_handler(throw_failure);
  std::vector<std::string> read;
  std::string_view line;
  while (source.next_line(line)) read.emplace_back(line);
  const bool again = source.next_line(line);
  writer.join();
  close(ends[0]);
  std::vector<std::string> expected = lines;
  expected.push_back("no line feed");
  ASSERT_EQ(read.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(read[i], expected[i]) << "line " << i;
  EXPECT_FALSE(again);
}

TEST(InputSource, BufferCompactsForShortLinesAndGrowsForLongOnes) {
  TempDir dir;
  std::string bytes = "title\n";
  for (int i = 0; i < 200000; ++i) bytes += std::to_string(1000 + i % 9000) + " 12.5\n";
  const std::size_t long_line = 1 << 20;
  bytes += std::string(long_line, '7') + "\n";
  dir.write("serie.txt", bytes);
  const int fd = open(dir.file("serie.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  InputSource source(fd, kSeriesUnit, "serie.txt");
  source.set_failure_handler(throw_failure);
  ASSERT_EQ(read_free(source, {}), ReadStatus::complete);
  float year = 0.0f;
  float value = 0.0f;
  const FreeItem items[] = {&year, &value};
  for (int i = 0; i < 200000; ++i) {
    ASSERT_EQ(read_free(source, items), ReadStatus::complete);
    ASSERT_EQ(year, static_cast<float>(1000 + i % 9000));
    ASSERT_EQ(value, 12.5f);
  }
  EXPECT_EQ(source.buffer_capacity(), std::size_t{64} * 1024);
  std::string_view line;
  ASSERT_TRUE(source.next_line(line));
  EXPECT_EQ(line.size(), long_line);
  EXPECT_GE(source.buffer_capacity(), long_line);
  EXPECT_FALSE(source.next_line(line));
  close(fd);
}

TEST(InputSource, ReadErrorIsFailure24WithTheSystemError) {
  TempDir dir;
  const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  InputSource source(fd, kSeriesUnit, "serie.txt");
  source.set_failure_handler(throw_failure);
  float value = 0.0f;
  const FreeItem items[] = {&value};
  const ReadFailure failure = failure_of([&] { read_free(source, items); });
  EXPECT_EQ(failure.diagnostic, 24);
  EXPECT_EQ(failure.os_error, EISDIR);
  // The input ends there.
  std::string_view line;
  EXPECT_FALSE(source.next_line(line));
  close(fd);
}

TEST(InputSource, KeepsUnitAndFile) {
  InputSource source = InputSource::from_bytes("12\n", kKeyboardUnit, std::string(kKeyboardName));
  EXPECT_EQ(source.unit(), kKeyboardUnit);
  EXPECT_EQ(source.file(), kKeyboardName);
}

// The line a read's first item stood on: the title is line 1, blank lines
// and records spread over several lines count as they stand in the file.
TEST(InputSource, RecordLineIsWhereTheFirstItemStood) {
  struct Case {
    const char* input;
    std::vector<std::int64_t> lines;  // after the title, then after each record
  };
  const Case cases[] = {
      {"T\n1990 1\n1991 2\n", {1, 2, 3}},
      {"T\r\n1990 1\r\n\r\n1991\r\n  \r\n2\r\n1992 3\r\n", {1, 2, 4, 7}},
      {"T\n\n\n1990 5\n", {1, 4}},
      {"T\n,\n7 8\n1990 /\n", {1, 2, 4}},
      {"T\n2*5 9\n", {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.input));
    InputSource source = source_of(c.input);
    EXPECT_EQ(source.record_line(), 0);
    ASSERT_EQ(read_free(source, {}), ReadStatus::complete);
    std::vector<std::int64_t> lines = {source.record_line()};
    float year = 0.0f;
    float value = 0.0f;
    const FreeItem items[] = {&year, &value};
    while (read_free(source, items) == ReadStatus::complete) lines.push_back(source.record_line());
    EXPECT_EQ(lines, c.lines);
  }
}

// Feeds the bytes into a pipe from a thread, in pieces of a few kilobytes.
class PipeWriter {
 public:
  explicit PipeWriter(std::string bytes) : bytes_(std::move(bytes)) {
    if (pipe(ends_) != 0) throw std::runtime_error("pipe failed");
    writer_ = std::thread([this] {
      for (std::size_t at = 0; at < bytes_.size();) {
        const ssize_t n =
            write(ends_[1], bytes_.data() + at, std::min<std::size_t>(bytes_.size() - at, 4099));
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      close(ends_[1]);
    });
  }
  // What the reader left is drained, so that the writer ends.
  ~PipeWriter() {
    char rest[4096];
    while (read(ends_[0], rest, sizeof rest) > 0) {
    }
    close(ends_[0]);
    writer_.join();
  }
  int fd() const { return ends_[0]; }

 private:
  std::string bytes_;
  int ends_[2] = {-1, -1};
  std::thread writer_;
};

// A long series file through a pipe in pieces, so that lines are cut across
// reads: at each cut the quick path falls back, and the records, their lines
// and the end read as the general scanner reads the bytes from memory.
TEST(InputSource, QuickPathReadsPipedSeriesAsTheGeneralScannerDoes) {
  std::mt19937_64 random(20261224);
  std::string text = "Serie de ensaio\n";
  while (text.size() < 300'000) text += random_series_line(random, true);
  InputSource general = source_of(text);
  const std::vector<std::int64_t> expected = series_trace(general, read_free_general);
  // Read to the end: thousands of records, no failure.
  EXPECT_GT(expected.size(), 15'000u);
  EXPECT_EQ(expected.back(), -1);
  PipeWriter writer(text);
  InputSource piped(writer.fd(), kSeriesUnit, "serie.txt");
  piped.set_failure_handler(throw_failure);
  EXPECT_EQ(series_trace(piped, read_free), expected);
}

// A title line, a number token and a data line each far longer than the
// buffer are read in the buffer as it is: the title passed over, the token
// kept as the digits that decide it, the rest of the line passed over.
TEST(InputSource, LongLinesAndTokensAreReadInOneBuffer) {
  std::string bytes = std::string(3'000'000, 't') + "\n";
  bytes +=
      "1" + std::string(500'000, '0') + "E-500000 0." + std::string(200'000, '0') + "25E200001\n";
  bytes += "1990 7.5";
  for (int i = 0; i < 200'000; ++i) bytes += " 1991 8.5";
  bytes += "\n-" + std::string(300'000, '9') + " T" + std::string(100'000, 'x') + "\n";
  PipeWriter feed(bytes);
  InputSource source(feed.fd(), kSeriesUnit, "serie.txt");
  source.set_failure_handler(throw_failure);
  ASSERT_EQ(read_free(source, {}), ReadStatus::complete);
  float year = 0.0f;
  float value = 0.0f;
  const FreeItem items[] = {&year, &value};
  ASSERT_EQ(read_free(source, items), ReadStatus::complete);
  EXPECT_EQ(year, 1.0f);
  EXPECT_EQ(value, 2.5f);
  ASSERT_EQ(read_free(source, items), ReadStatus::complete);
  EXPECT_EQ(year, 1990.0f);
  EXPECT_EQ(value, 7.5f);
  EXPECT_EQ(failure_of([&] { read_free(source, items); }).diagnostic, 64);
  EXPECT_EQ(source.buffer_capacity(), std::size_t{64} * 1024);
}

}  // namespace
