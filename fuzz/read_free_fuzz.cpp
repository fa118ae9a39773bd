// SPDX-License-Identifier: MIT
// Fuzz target for the free-form reader: arbitrary bytes read as a series
// file (title line, then year and value records to the end, by the quick
// paths and by the general scanner, which must agree on every value, record
// line and diagnostic), as the reply to
// the end-position prompt, and as typed lines. Every read must complete, end
// the input, or fail with one of the reader's diagnostics; anything else,
// and every crash, leak or undefined behaviour, is a finding.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "reader_harness.h"

namespace {

void check_diagnostic(int diagnostic) {
  if (diagnostic != 24 && diagnostic != 59 && diagnostic != 64) __builtin_trap();
}

void check_status(ReadStatus status) {
  if (status != ReadStatus::complete && status != ReadStatus::end_of_input) __builtin_trap();
}

InputSource source_of(std::string_view bytes, int unit) {
  InputSource source = InputSource::from_bytes(bytes, unit, "fuzz");
  source.set_failure_handler(throw_failure);
  return source;
}

using ReadFree = ReadStatus (*)(InputSource&, std::span<const FreeItem>);

// Reads the bytes as a series file and returns what was read: the bits of
// every real and the line of each record, then the diagnostic that stopped
// it (or 0).
std::vector<std::uint32_t> read_series(std::string_view bytes, ReadFree read) {
  std::vector<std::uint32_t> trace;
  InputSource source = source_of(bytes, kSeriesUnit);
  try {
    const ReadStatus title = read(source, {});
    check_status(title);
    if (title == ReadStatus::end_of_input) return trace;
    // Each read begins on a new line, so there are never more reads than
    // lines.
    for (std::size_t reads = 0;; ++reads) {
      if (reads > bytes.size() + 1) __builtin_trap();
      float year = 0.0f;
      float value = 0.0f;
      const FreeItem items[] = {&year, &value};
      const ReadStatus status = read(source, items);
      check_status(status);
      trace.push_back(std::bit_cast<std::uint32_t>(year));
      trace.push_back(std::bit_cast<std::uint32_t>(value));
      trace.push_back(static_cast<std::uint32_t>(source.record_line()));
      if (status == ReadStatus::end_of_input) break;
      // Every real delivered is finite: overflow is a failure, not infinity.
      if (!std::isfinite(year) || !std::isfinite(value)) __builtin_trap();
    }
    trace.push_back(0);
  } catch (const ReadFailure& failure) {
    check_diagnostic(failure.diagnostic);
    trace.push_back(static_cast<std::uint32_t>(failure.diagnostic));
    trace.push_back(static_cast<std::uint32_t>(source.record_line()));
  }
  return trace;
}

// The quick paths for whole lines and for plain reals must read exactly as
// the general scanner.
void read_series_both_ways(std::string_view bytes) {
  if (read_series(bytes, read_free) != read_series(bytes, read_free_general)) __builtin_trap();
}

void read_mixed(std::string_view bytes) {
  InputSource source = source_of(bytes, kSeriesUnit);
  try {
    for (std::size_t reads = 0;; ++reads) {
      if (reads > bytes.size() + 1) __builtin_trap();
      float a = 1.0f;
      std::int32_t b = 2;
      float c = 3.0f;
      const FreeItem items[] = {&a, &b, &c};
      const ReadStatus status = read_free(source, items);
      check_status(status);
      if (status == ReadStatus::end_of_input) return;
      if (!std::isfinite(a) || !std::isfinite(c)) __builtin_trap();
    }
  } catch (const ReadFailure& failure) {
    check_diagnostic(failure.diagnostic);
  }
}

void read_end_position(std::string_view bytes) {
  InputSource source = source_of(bytes, kKeyboardUnit);
  try {
    std::int32_t n1 = 0;
    const FreeItem items[] = {&n1};
    check_status(read_free(source, items));
  } catch (const ReadFailure& failure) {
    check_diagnostic(failure.diagnostic);
  }
}

void read_typed_lines(std::string_view bytes) {
  InputSource source = source_of(bytes, kKeyboardUnit);
  try {
    for (std::size_t reads = 0;; ++reads) {
      if (reads > bytes.size() + 1) __builtin_trap();
      if (read_text_line(source, reads % 2 == 0 ? 20 : 1).size() != (reads % 2 == 0 ? 20u : 1u)) {
        __builtin_trap();
      }
    }
  } catch (const ReadFailure& failure) {
    // Typed lines never hold numbers: only the end of the input stops them.
    if (failure.diagnostic != 24) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  read_series_both_ways(bytes);
  read_mixed(bytes);
  read_end_position(bytes);
  read_typed_lines(bytes);
  return 0;
}
