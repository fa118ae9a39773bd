// SPDX-License-Identifier: MIT
// The traceback's routines, lines and sources: own names from symbols, the
// program's debug information read for a running test, and the routine
// column of the real program's traceback.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "failures/failure.h"
#include "platform/platform.h"
#include "support/report_lines.h"
#include "support/run_binary.h"

namespace {

// ---- Own names from symbols ---------------------------------------------------

TEST(OwnRoutineName, DropsScopesParametersTemplateArgumentsAndTags) {
  struct Case {
    const char* symbol;
    std::string name;
  };
  const Case cases[] = {
      {"_ZN12_GLOBAL__N_19open_fileESt17basic_string_viewIcSt11char_traitsIcEEi", "open_file"},
      {"_ZN12_GLOBAL__N_15innerB5cxx11Ev", "inner"},  // "(anonymous namespace)::inner[abi:cxx11]()"
      {"_ZN8platform13active_framesEPKv", "active_frames"},
      {"_ZNK2ns1K1mEi", "m"},                               // a const member function
      {"_ZNSt6vectorIiSaIiEE9push_backERKi", "push_back"},  // a class template's member
      {"_ZN2ns2tfIiEET_S1_", "tf"},                         // "int ns::tf<int>(int)": return type
      {"_Z3fooIiEvT_.isra.0", "foo"},                       // a compiler's copy of a template
      {"_ZN2ns1KC2Ev", "K"},                                // constructor
      {"_ZN2ns1KD2Ev", "~K"},                               // destructor
      {"_ZN2nsltERKNS_1KES2_", "operator<"},
      {"_ZN2ns1KclEv", "operator()"},
      {"_ZN2ns1KcviEv", "operator int"},
      {"_ZNK2ns1KlsEi", "operator<<"},
      {"_ZN2ns1KnwEm", "operator new"},
      // "std::vector<std::string, ...> ns::g<std::string>(std::string)"
      {"_ZN2ns1gINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEEESt6vectorIT_SaIS8_EES8_",
       "g"},
      {"_ZZ4mainENKUliE_clEi", "main"},  // a lambda goes by its function's name
      {"_ZZN2ns1fEvENKUlvE_clEv", "f"},  // "ns::f()::{lambda()#1}::operator()() const"
      {"_Z11run_programv", "run_program"},
      {"main", "main"},
      {"__libc_start_call_main", "__libc_start_call_main"},
      {"read_line.part.0", "read_line"},  // a C routine's copy
      {"_Zbogus", ""},                    // mangled, but not demangled: no name rather than noise
      {"", ""},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::own_routine_name(c.symbol), c.name) << (c.symbol ? c.symbol : "null");
  }
}

// ---- The test's own routines, lines and sources --------------------------------

volatile int probe_calls = 0;
int probe_data = 7;

// The first and last lines of each probe, so that a line can be checked to
// stand inside its routine.
constexpr int kInnerFirst = __LINE__ + 1;
__attribute__((noinline)) std::vector<platform::Frame> probe_inner() {
  std::vector<platform::Frame> frames = platform::active_frames(nullptr);
  probe_calls = probe_calls + 1;  // keeps the call a call, not a jump
  return frames;
}
constexpr int kInnerLast = __LINE__ - 1;

constexpr int kOuterFirst = __LINE__ + 1;
__attribute__((noinline)) std::vector<platform::Frame> probe_outer() {
  std::vector<platform::Frame> frames = probe_inner();
  probe_calls = probe_calls + 1;
  return frames;
}
constexpr int kOuterLast = __LINE__ - 1;

std::uintptr_t address_of(auto* function) {
  return reinterpret_cast<std::uintptr_t>(function);
}

int line_of(const platform::Frame& frame) {
  return frame.line.empty() ? -1 : std::stoi(frame.line);
}

TEST(ActiveFrames, NameTheCallersWithTheirLinesInnermostFirst) {
  const std::vector<platform::Frame> frames = probe_outer();
  const auto inner = std::find_if(frames.begin(), frames.end(), [](const platform::Frame& f) {
    return f.routine == "probe_inner";
  });
  ASSERT_NE(inner, frames.end());
  ASSERT_NE(std::next(inner), frames.end());
  const platform::Frame& outer = *std::next(inner);
  EXPECT_EQ(outer.routine, "probe_outer");
  for (const platform::Frame* frame : {&*inner, &outer}) {
    EXPECT_EQ(frame->source, "traceback_test.cpp") << frame->routine;
  }
  // The line of each call, inside the routine that makes it.
  EXPECT_GT(line_of(*inner), kInnerFirst);
  EXPECT_LT(line_of(*inner), kInnerLast);
  EXPECT_GT(line_of(outer), kOuterFirst);
  EXPECT_LT(line_of(outer), kOuterLast);
  // The frames of the lookup itself come first, named from the program's
  // own sources too.
  const auto lookup = std::find_if(
      frames.begin(), inner, [](const platform::Frame& f) { return f.routine == "active_frames"; });
  ASSERT_NE(lookup, inner);
#ifdef _WIN32
  EXPECT_EQ(lookup->source, "win32_traceback.cpp");
#else
  EXPECT_EQ(lookup->source, "posix_traceback.cpp");
#endif
  EXPECT_GT(line_of(*lookup), 0);
}

TEST(DescribeCode, TheFirstByteOfARoutineIsInsideIt) {
  struct Case {
    std::uintptr_t address;
    std::string routine;
    int first, last;
  };
  const Case cases[] = {
      {address_of(&probe_inner), "probe_inner", kInnerFirst, kInnerLast},
      {address_of(&probe_outer) + 1, "probe_outer", kOuterFirst, kOuterLast},
  };
  for (const Case& c : cases) {
    platform::Frame frame;
    frame.image = "kept";
    platform::describe_code(c.address, frame);
    EXPECT_EQ(frame.routine, c.routine);
    EXPECT_EQ(frame.source, "traceback_test.cpp") << c.routine;
    EXPECT_GE(line_of(frame), c.first) << c.routine;
    EXPECT_LE(line_of(frame), c.last) << c.routine;
    EXPECT_EQ(frame.image, "kept");
  }
  EXPECT_EQ(platform::routine_in_program(address_of(&traceback_line)), "traceback_line");
}

TEST(DescribeCode, AnAddressOutsideAllCodeTellsNothing) {
  int on_stack = 0;
  const std::vector<int> on_heap(4);
  const std::uintptr_t cases[] = {
      0,
      reinterpret_cast<std::uintptr_t>(&probe_data),  // a variable, named in the symbol table
      reinterpret_cast<std::uintptr_t>(&on_stack),
      reinterpret_cast<std::uintptr_t>(on_heap.data()),
      ~std::uintptr_t{0},
  };
  for (const std::uintptr_t address : cases) {
    platform::Frame frame;
    frame.routine = frame.line = frame.source = "stale";
    platform::describe_code(address, frame);
    EXPECT_EQ(frame.routine, "") << std::hex << address;
    EXPECT_EQ(frame.line, "") << std::hex << address;
    EXPECT_EQ(frame.source, "") << std::hex << address;
    EXPECT_EQ(platform::routine_in_program(address), "") << std::hex << address;
  }
}

// ---- The program's traceback ---------------------------------------------------

// The routine column of each traceback line, blanks removed.
std::vector<std::string> routine_column(const std::vector<std::string>& lines, std::size_t from) {
  std::vector<std::string> routines;
  for (std::size_t i = from; i < lines.size(); ++i) {
    EXPECT_TRUE(is_traceback_line(lines[i])) << lines[i];
    std::string routine = lines[i].substr(29, 17);
    routine.erase(routine.find_last_not_of(' ') + 1);
    routines.push_back(routine);
  }
  return routines;
}

TEST(ProgramTraceback, NamesEachRoutineByItsOwnName) {
  TempDir dir;
  RunOptions options;
  options.directory = dir.path();
  options.input = "nope\nr\n";
  const RunResult result = run_hydrorand(options);
#ifdef _WIN32
  ASSERT_EQ(static_cast<unsigned>(result.exit_status), 0xC000001Du);  // the whole code
#else
  ASSERT_EQ(result.exit_status, 29);
#endif
  const std::vector<std::string> lines = complete_lines(result.err);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], kTracebackHeader);
  const std::vector<std::string> routines = routine_column(lines, 2);
  // The helper that opened the file (in an unnamed namespace), then its
  // callers, in this order; helpers inlined into them do not show.
  auto at = routines.begin();
  for (const char* name : {"open_file", "open_series_file", "run_program", "main"}) {
    at = std::find(at, routines.end(), name);
    ASSERT_NE(at, routines.end()) << name << " in " << result.err;
  }
  for (const std::string& routine : routines) {
    EXPECT_EQ(routine.find_first_of(":()<"), std::string::npos) << routine;
  }
}

}  // namespace
