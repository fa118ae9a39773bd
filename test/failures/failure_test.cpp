// SPDX-License-Identifier: MIT
// Failure reporting piece by piece: the texts of the reports, the
// classification of refused opens, full paths, the traceback layout, and how
// each report ends a process (in a child, so that its end can be watched).

#include "failures/failure.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "failures/files.h"
#include "platform/platform.h"
#include "stats/checked_math.h"
#include "support/child.h"
#include "support/report_lines.h"
#include "support/run_binary.h"

namespace {

// The directory as the system names it (the temporary directory may be
// reached through a symbolic link).
std::string real_path(const TempDir& dir) {
  return std::filesystem::canonical(dir.path());
}

// Runs the body with the current directory set to `dir`, in the child only.
ChildResult run_in(const std::string& dir, const std::function<void()>& body) {
  return run_in_child([&] {
    if (chdir(dir.c_str()) != 0) _exit(125);
    body();
  });
}

void expect_traceback(const std::vector<std::string>& lines, std::size_t header_at) {
  ASSERT_GT(lines.size(), header_at + 1);
  EXPECT_EQ(lines[header_at], kTracebackHeader);
  for (std::size_t i = header_at + 1; i < lines.size(); ++i) {
    EXPECT_TRUE(is_traceback_line(lines[i])) << "line " << i << ": " << lines[i];
  }
}

// ---- Texts -------------------------------------------------------------------

struct CatalogCase {
  int number;
  int unit;
  std::string file;
  std::string line;
};

TEST(DiagnosticLine, EveryCatalogRowInTheLineForm) {
  const CatalogCase cases[] = {
      {9, 9, "/d/r.txt",
       "hydrorand: severe (9): permission to access file denied, unit 9, file /d/r.txt"},
      {10, 9, "/home/user/res.txt",
       "hydrorand: severe (10): cannot overwrite existing file, unit 9, file /home/user/res.txt"},
      {24, -4, "CONIN$", "hydrorand: severe (24): end-of-file during read, unit -4, file CONIN$"},
      {24, 1, "/s/e.txt", "hydrorand: severe (24): end-of-file during read, unit 1, file /s/e.txt"},
      {29, 1, "/home/user/series/serie.txt",
       "hydrorand: severe (29): file not found, unit 1, file /home/user/series/serie.txt"},
      {29, 1, "", "hydrorand: severe (29): file not found, unit 1, file "},
      {30, 1, "/tmp", "hydrorand: severe (30): open failure, unit 1, file /tmp"},
      {38, 9, "/r", "hydrorand: severe (38): error during write, unit 9, file /r"},
      {38, -1, "CONOUT$", "hydrorand: severe (38): error during write, unit -1, file CONOUT$"},
      {42, 1, "/dev/x", "hydrorand: severe (42): no such device, unit 1, file /dev/x"},
      {43, 9, "/a/b", "hydrorand: severe (43): file name specification error, unit 9, file /a/b"},
      {59, 1, "/s", "hydrorand: severe (59): list-directed I/O syntax error, unit 1, file /s"},
      {59, -4, "CONIN$",
       "hydrorand: severe (59): list-directed I/O syntax error, unit -4, file CONIN$"},
      {64, 1, "/s", "hydrorand: severe (64): input conversion error, unit 1, file /s"},
  };
  for (const CatalogCase& c : cases) {
    EXPECT_EQ(diagnostic_line(c.number, c.unit, c.file), c.line);
  }
}

TEST(DiagnosticLine, InterruptLines) {
  EXPECT_EQ(interrupt_line(kControlC),
            "hydrorand: error (200): program aborting due to control-C event");
  EXPECT_EQ(interrupt_line(kControlBreak),
            "hydrorand: error (200): program aborting due to control-BREAK event");
  EXPECT_EQ(interrupt_line(kWindowClose),
            "hydrorand: error (200): program aborting due to window-CLOSE event");
  EXPECT_EQ(interrupt_line(3), "");
  EXPECT_EQ(interrupt_line(-1), "");
}

TEST(DiagnosticLine, OsErrorLineIsTheSystemsText) {
  EXPECT_EQ(os_error_line(EFBIG), "hydrorand: File too large");
  EXPECT_EQ(os_error_line(EISDIR), "hydrorand: Is a directory");
  EXPECT_EQ(os_error_line(EPIPE), "hydrorand: Broken pipe");
  EXPECT_EQ(os_error_line(EBADF), "hydrorand: Bad file descriptor");
}

TEST(MathErrorText, KindNumbersAndLines) {
  const std::pair<const char*, int> kinds[] = {{"DOMAIN", 6201},   {"SING", 6202},
                                               {"OVERFLOW", 6203}, {"UNDERFLOW", 6204},
                                               {"TLOSS", 6205},    {"PLOSS", 6206}};
  for (const auto& [word, number] : kinds) EXPECT_EQ(math_error_number(word), number) << word;
  EXPECT_EQ(math_error_number("domain"), 0);
  EXPECT_EQ(math_error_line("DOMAIN"), "run-time error M6201: MATH");
  EXPECT_EQ(math_error_line("TLOSS"), "run-time error M6205: MATH");
  EXPECT_EQ(math_function_line("sqrt", "DOMAIN"), "- sqrt: DOMAIN error");
  EXPECT_EQ(math_function_line("exp", "OVERFLOW"), "- exp: OVERFLOW error");
}

TEST(Traceback, HeaderKeepsTheFullFieldWidths) {
  const std::string header = traceback_header();
  EXPECT_EQ(header, kTracebackHeader);
  EXPECT_EQ(header.size(), 79u);
  EXPECT_EQ(header.find("PC"), 19u);
  EXPECT_EQ(header.find("Routine"), 29u);
  EXPECT_EQ(header.find("Line"), 48u);
  EXPECT_EQ(header.find("Source"), 60u);
}

TEST(Traceback, LineFieldsStandUnderTheirTitles) {
  const std::string line = traceback_line("hydrorand", 0x1234ABCDu, "run_program", "", "");
  EXPECT_EQ(line, "hydrorand          1234ABCD  run_program           Unknown  Unknown");
  EXPECT_EQ(line.find("1234ABCD"), kTracebackHeader.find("PC"));
  EXPECT_EQ(line.find("run_program"), kTracebackHeader.find("Routine"));
  EXPECT_EQ(line.find("Unknown") + 7,
            kTracebackHeader.find("Source") - 2);  // line number ends there
  EXPECT_EQ(line.rfind("Unknown"), kTracebackHeader.find("Source"));
}

TEST(Traceback, LongNamesAreCutAndMissingOnesUnknown) {
  EXPECT_EQ(traceback_line("libvery-long-image-name.so.6", 0xAu, "", "", ""),
            "libvery-long-imag  0000000A  Unknown               Unknown  Unknown");
  EXPECT_EQ(traceback_line("", 0xFFFFFFFFu, "a_routine_with_a_long_name", "1234", "serie.cpp"),
            "Unknown            FFFFFFFF  a_routine_with_a_        1234  serie.cpp");
}

TEST(Traceback, TheLayoutCheckOfTheTestsRefusesOtherLines) {
  EXPECT_TRUE(is_traceback_line(traceback_line("hydrorand", 0x401000u, "", "", "")));
  EXPECT_TRUE(is_traceback_line(traceback_line("x", 0u, "KendallTau", "12", "KendallTau.cpp")));
  std::string shifted = traceback_line("hydrorand", 0x401000u, "", "", "");
  shifted.insert(17, " ");
  EXPECT_FALSE(is_traceback_line(shifted));
  std::string lowercase = traceback_line("hydrorand", 0xABCDEF12u, "", "", "");
  lowercase[20] = 'b';
  EXPECT_FALSE(is_traceback_line(lowercase));
  EXPECT_FALSE(is_traceback_line(kTracebackHeader));
  EXPECT_FALSE(
      is_traceback_line("hydrorand: severe (29): file not found, unit 1, file /a/b/c/d/e"));
}

// ---- Routine names from the program's own symbol table -------------------------

// Out of line, so that each has code of its own to be found by its address.
__attribute__((noinline)) int probe_routine(int x) {
  return x * 3 + 1;
}

volatile int probe_calls = 0;
int probe_data = 7;

__attribute__((noinline)) std::vector<platform::Frame> probe_inner() {
  std::vector<platform::Frame> frames = platform::active_frames(nullptr);
  probe_calls = probe_calls + 1;  // keeps the call a call, not a jump
  return frames;
}

__attribute__((noinline)) std::vector<platform::Frame> probe_outer() {
  std::vector<platform::Frame> frames = probe_inner();
  probe_calls = probe_calls + 1;
  return frames;
}

std::uintptr_t address_of(auto* function) {
  return reinterpret_cast<std::uintptr_t>(function);
}

TEST(RoutineInProgram, NamesFunctionsOfTheTestBinaryWithoutParameters) {
  const std::pair<std::uintptr_t, std::string> cases[] = {
      {address_of(&probe_routine), "probe_routine"},
      {address_of(&probe_routine) + 1, "probe_routine"},
      {address_of(&probe_outer), "probe_outer"},
      {address_of(&platform::routine_in_program), "routine_in_program"},
      {address_of(&platform::current_directory), "current_directory"},
      {address_of(&traceback_line), "traceback_line"},
  };
  for (const auto& [address, name] : cases) {
    EXPECT_EQ(platform::routine_in_program(address), name);
  }
  EXPECT_EQ(probe_routine(2), 7);
}

TEST(RoutineInProgram, AnAddressOutsideEveryFunctionIsUnknown) {
  int on_stack = 0;
  const std::vector<int> on_heap(4);
  const std::uintptr_t cases[] = {
      0,
      reinterpret_cast<std::uintptr_t>(&probe_data),
      reinterpret_cast<std::uintptr_t>(&on_stack),
      reinterpret_cast<std::uintptr_t>(on_heap.data()),
      ~std::uintptr_t{0},
  };
  for (const std::uintptr_t address : cases) {
    const std::string routine = platform::routine_in_program(address);
    EXPECT_EQ(routine, "") << std::hex << address;
    EXPECT_EQ(traceback_line("x", 0, routine, "", "").substr(29, 17), "Unknown          ");
  }
}

TEST(RoutineInProgram, ActiveFramesNameTheCallersInnermostFirst) {
  const std::vector<platform::Frame> frames = probe_outer();
  std::vector<std::string> routines;
  for (const platform::Frame& frame : frames) routines.push_back(frame.routine);
  const auto inner = std::find(routines.begin(), routines.end(), "probe_inner");
  ASSERT_NE(inner, routines.end());
  EXPECT_EQ(std::next(inner) < routines.end() ? *std::next(inner) : "", "probe_outer");
  EXPECT_NE(std::find(routines.begin(), routines.end(), "active_frames"), routines.end());
}

TEST(RoutineInProgram, TheProgramsTracebackNamesItsRoutines) {
  TempDir dir;
  RunOptions options;
  options.directory = dir.path();
  options.input = "nope\nr\n";
  const RunResult result = run_hydrorand(options);
  EXPECT_EQ(result.exit_status, 29);
  const std::vector<std::string> lines = complete_lines(result.err);
  ASSERT_GE(lines.size(), 2u);
  expect_traceback(lines, 1);
  std::vector<std::string> routines;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    std::string routine = lines[i].substr(29, 17);
    routine.erase(routine.find_last_not_of(' ') + 1);
    routines.push_back(routine);
  }
  // The routine that reported, then its callers, in this order.
  auto at = routines.begin();
  for (const std::string name : {"open_series_file", "run_program", "main"}) {
    at = std::find(at, routines.end(), name);
    EXPECT_NE(at, routines.end()) << name << " in " << result.err;
  }
}

// ---- Classification of refused opens -------------------------------------------

TEST(OpenFailure, ErrnoToDiagnostic) {
  struct Case {
    int os_error;
    int number;
    bool with_os_line;
  };
  const Case cases[] = {
      {ENOENT, 29, false}, {ENOTDIR, 29, false}, {EEXIST, 10, false},       {EACCES, 9, false},
      {EPERM, 9, false},   {EROFS, 9, false},    {ENAMETOOLONG, 43, false}, {EINVAL, 43, false},
      {EILSEQ, 43, false}, {ENXIO, 42, false},   {ENODEV, 42, false},       {EMFILE, 30, false},
      {ENFILE, 30, false}, {EISDIR, 30, true},   {EIO, 30, true},           {ENOSPC, 30, true},
      {ETXTBSY, 30, true}, {ELOOP, 30, true},
  };
  for (const Case& c : cases) {
    const platform::OpenFailure failure = platform::classify_open_failure(c.os_error);
    EXPECT_EQ(failure.number, c.number) << std::strerror(c.os_error);
    EXPECT_EQ(failure.with_os_line, c.with_os_line) << std::strerror(c.os_error);
  }
}

TEST(OpenFailure, PlatformAnswers) {
  TempDir dir;
  dir.write("plain", "x\n");
  EXPECT_EQ(platform::open_for_reading(dir.file("missing")).os_error, ENOENT);
  EXPECT_EQ(platform::open_for_reading(dir.file("plain/x")).os_error, ENOTDIR);
  EXPECT_EQ(platform::open_for_reading(dir.path()).os_error, EISDIR);
  EXPECT_EQ(platform::open_for_reading(std::string("pl\0ain", 6)).os_error, EINVAL);
  EXPECT_EQ(platform::open_for_reading(dir.file(std::string(300, 'a'))).os_error, ENAMETOOLONG);
  EXPECT_EQ(platform::create_exclusively(dir.file("plain")).os_error, EEXIST);
  EXPECT_EQ(platform::create_exclusively(dir.path()).os_error, EEXIST);
  const platform::Opened opened = platform::open_for_reading(dir.file("plain"));
  ASSERT_GE(opened.fd, 0);
  platform::close_file(opened.fd);
}

// ---- Full paths ----------------------------------------------------------------

class FullPath : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::filesystem::create_directories(dir_.file("sub/deeper"));
    std::filesystem::current_path(dir_.file("sub"));
  }
  void TearDown() override { std::filesystem::current_path(saved_); }
  TempDir dir_;
  std::filesystem::path saved_;
};

TEST_F(FullPath, JoinedWithTheCurrentDirectoryAndNormalised) {
  const std::string above = real_path(dir_);
  const std::string here = above + "/sub";
  const std::pair<std::string, std::string> cases[] = {
      {"serie.txt", here + "/serie.txt"},
      {"  serie.txt   ", here + "/serie.txt"},
      {"./serie.txt", here + "/serie.txt"},
      {"deeper/./x.txt", here + "/deeper/x.txt"},
      {"deeper//x.txt", here + "/deeper/x.txt"},
      {"deeper/../x.txt", here + "/x.txt"},
      {"../x.txt", above + "/x.txt"},
      {"deeper/", here + "/deeper"},
      {".", here},
      {"/abs/x.txt", "/abs/x.txt"},
      {"//abs///y/./z.txt", "/abs/y/z.txt"},
      {"/a/b/../../c", "/c"},
      {"/../../x", "/x"},
      {"/", "/"},
      {"a b.txt", here + "/a b.txt"},
      {"    ", ""},
      {"", ""},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(full_path(name), path) << '"' << name << '"';
}

TEST_F(FullPath, SymbolicLinksAreNotResolved) {
  std::filesystem::create_directory_symlink(dir_.file("sub/deeper"), dir_.file("sub/link"));
  EXPECT_EQ(full_path("link/../f.txt"), real_path(dir_) + "/sub/f.txt");
  EXPECT_EQ(full_path("link/f.txt"), real_path(dir_) + "/sub/link/f.txt");
}

// ---- Opening the two files ---------------------------------------------------------

struct OpenCase {
  std::string label;
  std::string typed;    // the name as typed
  bool results;         // create the results file instead of opening the series
  int status;           // exit status (the diagnostic number)
  std::string os_line;  // expected first line, or empty
  std::string shown;    // the file part of the diagnostic, relative to the directory
};

TEST(OpenFiles, RefusalsAreReportedAndEndTheProcess) {
  TempDir dir;
  dir.write("serie.txt", "title\n");
  dir.write("res.txt", "kept\r\n");
  std::filesystem::create_directory(dir.file("adir"));
  std::filesystem::create_symlink("nowhere.txt", dir.file("dangling"));
  std::filesystem::create_symlink("res.txt", dir.file("linked"));
  const std::string d = real_path(dir) + "/";
  const OpenCase cases[] = {
      {"missing series", "falta.txt", false, 29, "", d + "falta.txt"},
      {"missing directory", "nodir/serie.txt", false, 29, "", d + "nodir/serie.txt"},
      {"file as directory", "serie.txt/x", false, 29, "", d + "serie.txt/x"},
      {"blank name", "      ", false, 29, "", ""},
      {"directory as series", "adir", false, 30, "hydrorand: Is a directory", d + "adir"},
      {"name with NUL", std::string("se\0rie", 6), false, 43, "", d + std::string("se\0rie", 6)},
      {"component too long", std::string(300, 'n'), false, 43, "", d + std::string(300, 'n')},
      {"existing results", "res.txt", true, 10, "", d + "res.txt"},
      {"existing directory", " adir ", true, 10, "", d + "adir"},
      {"dangling link", "dangling", true, 10, "", d + "dangling"},
      {"link to a file", "linked", true, 10, "", d + "linked"},
      {"results in missing dir", "nodir/r.txt", true, 29, "", d + "nodir/r.txt"},
      {"blank results name", "", true, 29, "", ""},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.label);
    const ChildResult child = run_in(dir.path(), [&] {
      if (c.results) {
        create_results_file(c.typed);
      } else {
        open_series_file(c.typed);
      }
    });
    EXPECT_EQ(child.exit_status, c.status);
    const std::vector<std::string> lines = complete_lines(child.err);
    std::size_t at = 0;
    if (!c.os_line.empty()) {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines[at++], c.os_line);
    }
    ASSERT_GT(lines.size(), at);
    EXPECT_EQ(lines[at], diagnostic_line(c.status, c.results ? 9 : 1, c.shown));
    expect_traceback(lines, at + 1);
  }
  // Nothing was followed or changed.
  EXPECT_EQ(dir.read("res.txt"), "kept\r\n");
  EXPECT_FALSE(dir.exists("nowhere.txt"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("dangling")));
}

TEST(OpenFiles, BlanksAroundTheNameAreRemoved) {
  TempDir dir;
  dir.write("serie.txt", "title\n");
  const ChildResult child = run_in(dir.path(), [] {
    umask(022);
    Connection series = open_series_file("  serie.txt  ");
    Connection results = create_results_file(" r.txt ");
    if (series.file != full_path("serie.txt") || results.file != full_path("r.txt")) _exit(1);
    if (series.unit != kSeriesUnit || results.unit != kResultsUnit) _exit(2);
    close_connection(series);
    close_connection(results);
    _exit(0);
  });
  EXPECT_EQ(child.exit_status, 0) << child.err;
  EXPECT_TRUE(dir.exists("r.txt"));
  struct stat info {};
  ASSERT_EQ(stat(dir.file("r.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);  // 0666 under the umask
}

TEST(OpenFiles, AReadOnlySeriesFileOpens) {
  TempDir dir;
  dir.write("serie.txt", "title\n");
  std::filesystem::permissions(dir.file("serie.txt"), std::filesystem::perms::owner_read);
  const ChildResult child = run_in(dir.path(), [] {
    Connection series = open_series_file("serie.txt");
    close_connection(series);
    _exit(0);
  });
  EXPECT_EQ(child.exit_status, 0) << child.err;
}

TEST(OpenFiles, ResultsInAProtectedDirectoryIsPermissionDenied) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("locked"));
  std::filesystem::permissions(
      dir.file("locked"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const int probe = open(dir.file("locked/probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (geteuid() == 0 || probe >= 0) {
    if (probe >= 0) close(probe);
    GTEST_SKIP() << "running with privileges that ignore directory permissions";
  }
  const ChildResult child = run_in(dir.path(), [] { create_results_file("locked/r.txt"); });
  EXPECT_EQ(child.exit_status, 9);
  const std::vector<std::string> lines = complete_lines(child.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], diagnostic_line(9, 9, real_path(dir) + "/locked/r.txt"));
  expect_traceback(lines, 1);
}

// ---- Writing -----------------------------------------------------------------

std::string numbered_line(int i) {
  std::string line = " line " + std::to_string(i);
  line.resize(38, '.');
  return line + "\r\n";  // 40 bytes
}

TEST(WriteLine, AHalfWrittenLineIsCutOffAtTheFileSizeLimit) {
  // 100 bytes let two lines of 40 through and 20 bytes of the third; a limit
  // of 80 refuses the third line at once.
  for (const long limit : {100L, 80L}) {
    SCOPED_TRACE(limit);
    TempDir dir;
    const ChildResult child = run_in(dir.path(), [limit] {
      start_run_environment();
      rlimit fsize{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
      setrlimit(RLIMIT_FSIZE, &fsize);
      Connection results = create_results_file("r.txt");
      for (int i = 1; i <= 5; ++i) write_line(results, numbered_line(i));
    });
    EXPECT_EQ(child.exit_status, 38);
    const std::vector<std::string> lines = complete_lines(child.err);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "hydrorand: File too large");
    EXPECT_EQ(lines[1], diagnostic_line(38, 9, real_path(dir) + "/r.txt"));
    expect_traceback(lines, 2);
    EXPECT_EQ(dir.read("r.txt"), numbered_line(1) + numbered_line(2));
  }
}

TEST(WriteLine, LinesWrittenTogetherKeepTheWholeOnesAtTheFileSizeLimit) {
  // Five lines of 40 bytes in one write: the limit lets through whole lines,
  // or whole lines and part of the next, which is cut off.
  struct Case {
    long limit;
    int kept;
  };
  for (const Case c : {Case{100, 2}, Case{80, 2}, Case{120, 3}, Case{130, 3}, Case{30, 0}}) {
    SCOPED_TRACE(c.limit);
    TempDir dir;
    const ChildResult child = run_in(dir.path(), [limit = c.limit] {
      start_run_environment();
      rlimit fsize{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
      setrlimit(RLIMIT_FSIZE, &fsize);
      Connection results = create_results_file("r.txt");
      std::string bytes;
      std::vector<std::size_t> ends;
      for (int i = 1; i <= 5; ++i) {
        bytes += numbered_line(i);
        ends.push_back(bytes.size());
      }
      write_lines(results, bytes, ends);
    });
    EXPECT_EQ(child.exit_status, 38);
    const std::vector<std::string> lines = complete_lines(child.err);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "hydrorand: File too large");
    EXPECT_EQ(lines[1], diagnostic_line(38, 9, real_path(dir) + "/r.txt"));
    std::string expected;
    for (int i = 1; i <= c.kept; ++i) expected += numbered_line(i);
    EXPECT_EQ(dir.read("r.txt"), expected);
  }
}

TEST(WriteLine, ConsoleFailures) {
  struct Case {
    std::string label;
    bool broken_pipe;
    std::string os_line;
  };
  const Case cases[] = {{"closed", false, "hydrorand: Bad file descriptor"},
                        {"broken pipe", true, "hydrorand: Broken pipe"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ChildResult child = run_in_child([&] {
      start_run_environment();
      if (c.broken_pipe) {
        int ends[2];
        if (pipe(ends) != 0) _exit(125);
        dup2(ends[1], 1);
        close(ends[0]);
        close(ends[1]);
      } else {
        close(1);
      }
      Connection console = console_connection();
      write_line(console, " \a\r\n");
    });
    EXPECT_EQ(child.exit_status, 38);
    const std::vector<std::string> lines = complete_lines(child.err);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], c.os_line);
    EXPECT_EQ(lines[1], "hydrorand: severe (38): error during write, unit -1, file CONOUT$");
    expect_traceback(lines, 2);
  }
}

TEST(WriteLine, CompleteLinesGoStraightToTheFile) {
  TempDir dir;
  const ChildResult child = run_in(dir.path(), [&] {
    Connection results = create_results_file("r.txt");
    write_line(results, numbered_line(1));
    write_line(results, numbered_line(2));
    // Nothing buffered: the file already holds both lines.
    if (read_file(dir.file("r.txt")) != numbered_line(1) + numbered_line(2)) _exit(1);
    if (results.complete_end != 80) _exit(2);
    close_all_and_exit(0);
  });
  EXPECT_EQ(child.exit_status, 0);
  EXPECT_EQ(child.err, "");
}

// ---- Closing -----------------------------------------------------------------

bool is_open(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

TEST(CloseAll, ClosesTheRegisteredFilesAndNothingElse) {
  TempDir dir;
  dir.write("serie.txt", "title\n");
  const ChildResult child = run_in(dir.path(), [] {
    Connection series = open_series_file("serie.txt");
    Connection results = create_results_file("r.txt");
    const int series_fd = series.fd;
    close_connection(series);
    // The number is free again; whatever reuses it is not ours to close.
    const int other = open("serie.txt", O_RDONLY);
    if (other != series_fd) _exit(1);
    close_all_connections();
    if (is_open(results.fd)) _exit(2);
    if (!is_open(other) || !is_open(0) || !is_open(1) || !is_open(2)) _exit(3);
    close_all_connections();  // a second time closes nothing
    if (!is_open(other)) _exit(4);
    _exit(0);
  });
  EXPECT_EQ(child.exit_status, 0) << child.err;
}

TEST(CloseAll, StatusKeepsTheLowEightBitsOfTheCode) {
  for (const std::uint32_t code : {0xC000001Du, 0xC0000026u, 0u, 3u}) {
    const ChildResult child = run_in_child([code] { close_all_and_exit(code); });
    EXPECT_EQ(child.exit_status, static_cast<int>(code & 0xFF));
    EXPECT_EQ(child.err, "");
  }
}

TEST(ReportSevere, WritesTheOsLineOnlyWhenAsked) {
  const ChildResult plain = run_in_child([] { report_severe(24, kKeyboardUnit, kKeyboardName); });
  EXPECT_EQ(plain.exit_status, 24);
  std::vector<std::string> lines = complete_lines(plain.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "hydrorand: severe (24): end-of-file during read, unit -4, file CONIN$");
  expect_traceback(lines, 1);

  const ChildResult os = run_in_child([] { report_severe_after_os_error(24, 1, "/s", EIO); });
  EXPECT_EQ(os.exit_status, 24);
  lines = complete_lines(os.err);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "hydrorand: Input/output error");
  EXPECT_EQ(lines[1], "hydrorand: severe (24): end-of-file during read, unit 1, file /s");
  expect_traceback(lines, 2);
}

// The report is built in storage of a fixed size: a name longer than that
// is cut, and what is written is still whole lines, the traceback after it
// as far as it fits.
TEST(ReportSevere, ANameBeyondTheReportsStorageIsCutAndTheLinesStayWhole) {
  for (const std::size_t length : {std::size_t{65000}, std::size_t{70000}, std::size_t{1} << 20}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    const ChildResult child = run_in_child([&] { report_severe(29, kSeriesUnit, name); });
    EXPECT_EQ(child.exit_status, 29);
    ASSERT_FALSE(child.err.empty());
    EXPECT_EQ(child.err.back(), '\n');
    EXPECT_LE(child.err.size(), std::size_t{64} << 10);
    const std::vector<std::string> lines = complete_lines(child.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("hydrorand: severe (29): file not found, unit 1, file nnn", 0), 0u);
    if (lines.size() > 1) expect_traceback(lines, 1);
  }
}

// ---- Console events ---------------------------------------------------------------

TEST(ConsoleEvents, EachSignalReportsItsEventAndKeepsTheFile) {
  struct Case {
    int signal;
    int status;
    std::string name;
  };
  const Case cases[] = {
      {SIGINT, 0, "control-C"}, {SIGQUIT, 1, "control-BREAK"}, {SIGHUP, 2, "window-CLOSE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const ChildResult child = run_in(dir.path(), [&] {
      start_run_environment();
      Connection results = create_results_file("r.txt");
      write_line(results, numbered_line(1));
      // Sent to the process: the main thread keeps it blocked, the event
      // thread takes it.
      kill(getpid(), c.signal);
      for (;;) pause();
    });
    EXPECT_EQ(child.term_signal, 0);
    EXPECT_EQ(child.exit_status, c.status);
    EXPECT_EQ(child.err,
              "hydrorand: error (200): program aborting due to " + c.name + " event\r\n");
    EXPECT_EQ(dir.read("r.txt"), numbered_line(1));
  }
}

// The end of input on a pipe or a file is no closing of the console; a
// terminal whose other side has gone is.
TEST(ConsoleEvents, OnlyAHungUpTerminalIsTheClosingOfTheConsole) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[1]);
  EXPECT_FALSE(platform::terminal_hung_up(ends[0]));
  close(ends[0]);
  const int null = open("/dev/null", O_RDONLY);
  ASSERT_GE(null, 0);
  EXPECT_FALSE(platform::terminal_hung_up(null));
  close(null);
  EXPECT_FALSE(platform::terminal_hung_up(-1));

  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  EXPECT_FALSE(platform::terminal_hung_up(terminal));
  close(master);
  EXPECT_TRUE(platform::terminal_hung_up(terminal));
  close(terminal);
}

TEST(ConsoleEvents, OtherSignalsKeepTheirDefault) {
  const ChildResult child = run_in_child([] {
    start_run_environment();
    kill(getpid(), SIGTERM);
    for (;;) pause();
  });
  EXPECT_EQ(child.term_signal, SIGTERM);
  EXPECT_EQ(child.err, "");
}

// ---- Math-library errors and the floating-point environment ------------------------

TEST(MathError, NegativeSquareRootEndsWithStatusThree) {
  const ChildResult child = run_in_child([] {
    start_run_environment();
    volatile double x = -1.0;
    (void)checked_sqrt(x);
  });
  EXPECT_EQ(child.exit_status, 3);
  const std::vector<std::string> lines = complete_lines(child.err);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "run-time error M6201: MATH");
  EXPECT_EQ(lines[2], "- sqrt: DOMAIN error");
  expect_traceback(lines, 3);
}

TEST(MathError, NaNExponentialEndsWithStatusThree) {
  const ChildResult child = run_in_child([] {
    start_run_environment();
    (void)checked_exp(std::numeric_limits<double>::quiet_NaN());
  });
  EXPECT_EQ(child.exit_status, 3);
  const std::vector<std::string> lines = complete_lines(child.err);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], "run-time error M6201: MATH");
  EXPECT_EQ(lines[2], "- exp: DOMAIN error");
  expect_traceback(lines, 3);
}

TEST(MathError, TheDeathTestForm) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        start_run_environment();
        (void)checked_sqrt(-1.0);
      },
      ::testing::ExitedWithCode(3),
      "^\r\nrun-time error M6201: MATH\r\n- sqrt: DOMAIN error\r\nImage +PC +Routine +Line +Source "
      "+\r\n");
}

TEST(FloatEnvironment, NearestRoundingAndNothingTraps) {
  const ChildResult child = run_in_child([] {
    std::fesetround(FE_TOWARDZERO);
    feenableexcept(FE_DIVBYZERO | FE_INVALID);
    start_run_environment();
    if (std::fegetround() != FE_TONEAREST) _exit(1);
    if (fegetexcept() != 0) _exit(2);
    volatile double zero = 0.0;
    volatile double one = 1.0;
    const double inf = one / zero;  // would be SIGFPE if trapped
    const double nan = zero / zero;
    if (!std::isinf(inf) || !std::isnan(nan)) _exit(3);
    (void)checked_exp(-1000.0);  // underflow passes silently
    _exit(0);
  });
  EXPECT_EQ(child.term_signal, 0);
  EXPECT_EQ(child.exit_status, 0);
  EXPECT_EQ(child.err, "");
}

}  // namespace
