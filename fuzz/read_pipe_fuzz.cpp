// SPDX-License-Identifier: MIT
// Fuzz target for the reader behind a real descriptor: the bytes go through a
// pipe in pieces of random sizes, so that lines, tokens and line ends are cut
// across reads, and the buffer compacts and (for whole lines) grows. What is
// read must be exactly what the same bytes give when read from memory: the
// series file's values, the typed lines, the whole lines and the
// diagnostics; and a series of reals read by the quick paths from the pipe
// must be what the general scanner reads from memory. Any difference, crash, leak or undefined
// behaviour is a finding.
#include <signal.h>
#include <unistd.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "reader_harness.h"

namespace {

// Writes the bytes into a pipe from a thread of its own, in pieces whose
// sizes come from `seed`: a few bytes, a page or so, or a whole buffer's worth.
class PipeFeed {
 public:
  PipeFeed(std::string_view bytes, std::uint32_t seed) {
    if (pipe(ends_) != 0) __builtin_trap();
    writer_ = std::thread([this, bytes, seed] {
      std::minstd_rand random(seed);
      std::size_t at = 0;
      while (at < bytes.size()) {
        const std::uint32_t pick = random() % 16;
        const std::size_t piece = 1 + random() % (pick < 6 ? 7 : pick < 14 ? 4096 : 70000);
        const std::size_t size = std::min(piece, bytes.size() - at);
        const ssize_t n = write(ends_[1], bytes.data() + at, size);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      close(ends_[1]);
    });
  }
  ~PipeFeed() {
    // A read that stopped early leaves the writer blocked: closing the read
    // end releases it.
    close(ends_[0]);
    writer_.join();
  }
  int fd() const { return ends_[0]; }

 private:
  int ends_[2] = {-1, -1};
  std::thread writer_;
};

void put(std::vector<std::uint32_t>& trace, float value) {
  trace.push_back(std::bit_cast<std::uint32_t>(value));
}

// The title line, then records of a year, an integer and a value to the end,
// each with the line its first item stood on.
std::vector<std::uint32_t> read_series(InputSource& source) {
  std::vector<std::uint32_t> trace;
  try {
    if (read_free(source, {}) == ReadStatus::end_of_input) return trace;
    for (;;) {
      float year = 0.0f;
      std::int32_t count = 0;
      float value = 0.0f;
      const FreeItem items[] = {&year, &count, &value};
      const ReadStatus status = read_free(source, items);
      put(trace, year);
      trace.push_back(static_cast<std::uint32_t>(count));
      put(trace, value);
      trace.push_back(static_cast<std::uint32_t>(source.record_line()));
      if (status == ReadStatus::end_of_input) break;
    }
    trace.push_back(0);
  } catch (const ReadFailure& failure) {
    trace.push_back(static_cast<std::uint32_t>(failure.diagnostic));
  }
  return trace;
}

// The title line, then records of a year and a value, both reals, as the run
// reads them: the shape the quick path for whole lines takes, here with lines
// cut across reads. Each record's line goes with it.
template <ReadStatus (*read)(InputSource&, std::span<const FreeItem>)>
std::vector<std::uint32_t> read_real_series(InputSource& source) {
  std::vector<std::uint32_t> trace;
  try {
    if (read(source, {}) == ReadStatus::end_of_input) return trace;
    float year = 0.0f;
    for (;;) {
      float value = 0.0f;
      const FreeItem items[] = {&year, &value};
      const ReadStatus status = read(source, items);
      put(trace, year);
      put(trace, value);
      trace.push_back(static_cast<std::uint32_t>(source.record_line()));
      if (status == ReadStatus::end_of_input) break;
    }
    trace.push_back(0);
  } catch (const ReadFailure& failure) {
    trace.push_back(static_cast<std::uint32_t>(failure.diagnostic));
    trace.push_back(static_cast<std::uint32_t>(source.record_line()));
  }
  return trace;
}

std::string read_typed_lines(InputSource& source) {
  std::string trace;
  try {
    for (std::size_t reads = 0;; ++reads) {
      trace += read_text_line(source, reads % 2 == 0 ? 20 : 1);
      trace += '|';
    }
  } catch (const ReadFailure& failure) {
    trace += std::to_string(failure.diagnostic);
  }
  return trace;
}

std::string read_whole_lines(InputSource& source) {
  std::string trace;
  std::string_view line;
  while (source.next_line(line)) {
    trace += line;
    trace += '\n';
  }
  return trace;
}

// What `read` gives from the pipe must be what `reference` (by default
// `read` itself) gives from memory.
template <typename Trace, typename Read, typename Reference = Read>
void compare(std::string_view bytes, std::uint32_t seed, int unit, Read read,
             Reference reference = nullptr) {
  InputSource memory = InputSource::from_bytes(bytes, unit, "fuzz");
  memory.set_failure_handler(throw_failure);
  const Trace expected = reference != nullptr ? reference(memory) : read(memory);
  PipeFeed feed(bytes, seed);
  InputSource piped(feed.fd(), unit, "fuzz");
  piped.set_failure_handler(throw_failure);
  if (read(piped) != expected) __builtin_trap();
}

}  // namespace

// A read that stops early closes the pipe on the writer: that is no finding.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  signal(SIGPIPE, SIG_IGN);
  return 0;
}

// The first four bytes choose the pieces; the rest is the input. Inputs are
// copied out of libFuzzer's buffer as they are repeated: the thread reads it
// while this call runs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t seed = 0;
  std::memcpy(&seed, data, sizeof seed);
  const std::string bytes(reinterpret_cast<const char*>(data) + 4, size - 4);
  compare<std::vector<std::uint32_t>>(bytes, seed, kSeriesUnit, read_series);
  // The quick paths behind the pipe against the general scanner in memory.
  compare<std::vector<std::uint32_t>>(bytes, seed + 3, kSeriesUnit, read_real_series<read_free>,
                                      read_real_series<read_free_general>);
  compare<std::string>(bytes, seed + 1, kKeyboardUnit, read_typed_lines);
  compare<std::string>(bytes, seed + 2, kSeriesUnit, read_whole_lines);
  return 0;
}
