// SPDX-License-Identifier: MIT
// The process's end as the program installs it, and its absence where the
// library runs inside another process: there a failure that reaches the end
// of the run throws, writes nothing and leaves the process running.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>

#include "failures/failure.h"
#include "platform/platform.h"
#include "stats/checked_math.h"
#include "support/child.h"

namespace {

// Runs `fail` in a child without the program's ending: the child exits with
// the low byte of the refused ending's status, plus 100 to set it apart from
// an ending that happened after all, or 99 should `fail` return.
template <typename Fail>
ChildResult refused_in_child(Fail fail) {
  return run_in_child([fail] {
    platform::set_program_ending(nullptr, nullptr);
    try {
      fail();
    } catch (const platform::EndingRefused& refused) {
      _exit(100 + static_cast<int>(refused.status() & 0x7Fu));
    }
  });
}

TEST(ProgramEnding, WithoutItAReportThrowsItsStatusAndWritesNothing) {
  struct Case {
    const char* name;
    void (*fail)();
    int exit_status;
  };
  const Case cases[] = {
      {"severe 29", [] { report_severe(29, kSeriesUnit, "serie.txt"); }, 100 + 29},
      {"out of memory", [] { report_out_of_memory(); }, 100 + 41},
      {"math error, default handler", [] { (void)checked_sqrt(-1.0); }, 100 + 3},
      {"close and exit", [] { close_all_and_exit(7); }, 100 + 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildResult child = refused_in_child(c.fail);
    EXPECT_EQ(child.exit_status, c.exit_status);
    EXPECT_EQ(child.err, "");
  }
}

TEST(ProgramEnding, InstalledItEndsTheProcessWithTheReport) {
  const ChildResult child = run_in_child([] { (void)checked_sqrt(std::nan("")); });
  EXPECT_EQ(child.exit_status, 3);
  EXPECT_EQ(child.err, "\r\nrun-time error M6201: MATH\r\n- sqrt: DOMAIN error\r\n");
}

}  // namespace
