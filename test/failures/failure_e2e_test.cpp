// SPDX-License-Identifier: MIT
// Failures of whole runs of the real binary: every row of the failure table,
// its lines on standard error, its exit status, and what the results file
// holds afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/dialogue.h"
#include "support/program.h"
#include "support/report_lines.h"
#include "support/run_binary.h"
#include "support/waiting.h"

namespace {

const std::string kSeries =
    "Precipitacao anual\n"
    "1971 612\n1972 845\n1973 530\n1974 702\n1975 918\n1976 655\n"
    "1977 580\n1978 770\n1979 845\n1980 690\n1981 1020\n1982 735\n";

// The directory as the system names it (the temporary directory may be
// reached through a symbolic link).
std::string real_path(const TempDir& dir) {
  return std::filesystem::canonical(dir.path());
}

// A diagnostic whose file, at its end, is "{dir}/name": the name's full path
// as the program shows it (a NUL byte and what follows it stay as typed).
std::string expected_diagnostic(const std::string& text, const std::string& dir) {
  const std::size_t at = text.find("{dir}");
  if (at == std::string::npos) return text;
  const std::string path = dir + text.substr(at + 5);
  const std::size_t nul = path.find('\0');
  return text.substr(0, at) + shown_path(path.substr(0, nul)) +
         (nul == std::string::npos ? "" : path.substr(nul));
}

// The first 23 lines of a results file (banner, results header, column
// titles), as a complete run with the same series name writes them.
std::string first_lines_of_a_complete_run(const std::string& typed_series_name) {
  TempDir dir;
  dir.write("serie.txt", kSeries);
  RunOptions options;
  options.directory = dir.path();
  options.input = typed_series_name + "\nres.txt\nN\n";
  const RunResult result = run_hydrorand(options);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  const std::string file = dir.read("res.txt");
  std::size_t end = 0;
  for (int i = 0; i < 23; ++i) end = file.find("\r\n", end) + 2;
  return file.substr(0, end);
}

// Banner (12 lines and 3 empty), results header, 2 empty, title A, empty,
// title B, 2 empty: each line complete with its terminator, nothing after.
void expect_first_23_lines(const std::string& file) {
  ASSERT_GE(file.size(), 2u);
  EXPECT_EQ(file.substr(file.size() - 2), "\r\n");
  const std::vector<std::string> lines = complete_lines(file, "\r\n");
  ASSERT_EQ(lines.size(), 23u);
  std::size_t bytes = 0;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    bytes += line.size() + 2;
  }
  EXPECT_EQ(bytes, file.size());
  for (const int i : {0, 11}) EXPECT_EQ(lines[i].substr(11), std::string(46, '*'));
  for (const int i : {12, 13, 14, 16, 17, 19, 21, 22}) EXPECT_EQ(lines[i], "") << "line " << i + 1;
  EXPECT_EQ(lines[15].substr(0, 38), " Resultados para a serie do ficheiro: ");
  EXPECT_NE(lines[18].find("T. Autocorrel."), std::string::npos);
  EXPECT_NE(lines[20].find("Estat."), std::string::npos);
  EXPECT_EQ(file, first_lines_of_a_complete_run("serie.txt"));
}

void expect_traceback(const std::vector<std::string>& lines, std::size_t header_at) {
  ASSERT_GT(lines.size(), header_at + 1) << "no traceback";
  EXPECT_EQ(lines[header_at], kTracebackHeader);
  for (std::size_t i = header_at + 1; i < lines.size(); ++i) {
    EXPECT_TRUE(is_traceback_line(lines[i])) << "line " << i << ": " << lines[i];
  }
}

enum class Results { absent, unchanged, first_23 };

struct FailureCase {
  std::string label;
  std::string series;  // the content of serie.txt
  std::string input;   // standard input
  int status;
  std::string os_line;     // the line before the diagnostic, or empty
  std::string diagnostic;  // "{dir}" stands for the directory of the run
  Results results;
  bool close_stdout = false;
  std::optional<long> file_size_limit = std::nullopt;
  bool one_descriptor_left = false;  // RLIMIT_NOFILE leaves room for one more open
  bool socket = false;               // the series is a socket file
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.label;
}

const std::string kOldResults = "an older results file\r\nkept as it is\r\n";

// A socket file: the system refuses to open it as a device that is not there.
void make_socket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

class FailureTable : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureTable, ReportStatusAndFiles) {
  const FailureCase& c = GetParam();
  if (c.file_size_limit || c.one_descriptor_left) {
    SKIP_FOR_WINDOWS_PROGRAM("a process has no resource limits");
  }
  if (c.socket) SKIP_FOR_WINDOWS_PROGRAM("there are no socket files");
  TempDir dir;
  dir.write("serie.txt", c.series);
  std::filesystem::create_directory(dir.file("adir"));
  make_socket(dir.file("asock"));
  if (c.results == Results::unchanged) dir.write("res.txt", kOldResults);

  RunOptions options;
  options.directory = dir.path();
  options.input = c.input;
  options.close_stdout = c.close_stdout;
  options.file_size_limit = c.file_size_limit;
  if (c.one_descriptor_left) {
    // Whatever descriptors the run inherits stay open; the limit is just
    // above the lowest free one, which the first open takes.
    options.in_child = [] {
      const int lowest = dup(0);
      close(lowest);
      const rlim_t limit = static_cast<rlim_t>(lowest) + 1;
      const rlimit open_files{limit, limit};
      setrlimit(RLIMIT_NOFILE, &open_files);
    };
  }
  const RunResult result = run_hydrorand(options);

  EXPECT_EQ(result.term_signal, 0);
  EXPECT_EQ(result.exit_status, c.status);
  const std::vector<std::string> lines = complete_lines(result.err);
  std::size_t at = 0;
  if (!c.os_line.empty()) {
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[at++], c.os_line);
  }
  ASSERT_GT(lines.size(), at) << result.err;
  EXPECT_EQ(lines[at], expected_diagnostic(c.diagnostic, real_path(dir)));
  expect_traceback(lines, at + 1);

  switch (c.results) {
    case Results::absent:
      EXPECT_FALSE(dir.exists("res.txt"));
      break;
    case Results::unchanged:
      EXPECT_EQ(dir.read("res.txt"), kOldResults);
      break;
    case Results::first_23:
      expect_first_23_lines(dir.read("res.txt"));
      break;
  }
  EXPECT_EQ(dir.read("serie.txt"), c.series);  // the series file is never changed
}

const std::string kNames = "serie.txt\nres.txt\n";

// A typed name may hold a NUL byte, which no file name can.
std::string nul_between(const std::string& before, const std::string& after) {
  return before + '\0' + after;
}

FailureCase with_limit(FailureCase c, long limit) {
  c.file_size_limit = limit;
  return c;
}

FailureCase with_one_descriptor_left(FailureCase c) {
  c.one_descriptor_left = true;
  return c;
}

FailureCase with_stdout_closed(FailureCase c) {
  c.close_stdout = true;
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Run, FailureTable,
    ::testing::Values(
        FailureCase{"MissingSeriesFile", kSeries, "falta.txt\nres.txt\n", 29, "",
                    "hydrorand: severe (29): file not found, unit 1, file {dir}/falta.txt",
                    Results::absent},
        FailureCase{"MissingDirectoryOnThePath", kSeries, "nada/serie.txt\nres.txt\n", 29, "",
                    "hydrorand: severe (29): file not found, unit 1, file {dir}/nada/serie.txt",
                    Results::absent},
        FailureCase{"SeriesNameAllBlanks", kSeries, "      \nres.txt\n", 29, "",
                    "hydrorand: severe (29): file not found, unit 1, file ", Results::absent},
        FailureCase{"ResultsFileExists", kSeries, kNames, 10, "",
                    "hydrorand: severe (10): cannot overwrite existing file, unit 9, file "
                    "{dir}/res.txt",
                    Results::unchanged},
        FailureCase{"ResultsNameInMissingDirectory", kSeries, "serie.txt\nnada/res.txt\n", 29, "",
                    "hydrorand: severe (29): file not found, unit 9, file {dir}/nada/res.txt",
                    Results::absent},
        FailureCase{
            "DirectoryAsSeriesFile", kSeries, "adir\nres.txt\n", 30, "hydrorand: Is a directory",
            "hydrorand: severe (30): open failure, unit 1, file {dir}/adir", Results::absent},
        FailureCase{"SocketAsSeriesFile", kSeries, "asock\nres.txt\n", 42, "",
                    "hydrorand: severe (42): no such device, unit 1, file {dir}/asock",
                    Results::absent, false, std::nullopt, false, true},
        // The series file takes the last descriptor: the results file is one
        // too many.
        with_one_descriptor_left(FailureCase{
            "TooManyFilesOpen", kSeries, kNames, 30, "",
            "hydrorand: severe (30): open failure, unit 9, file {dir}/res.txt", Results::absent}),
        FailureCase{"NulByteInSeriesName", kSeries, nul_between("se", "rie.txt\nres.txt\n"), 43, "",
                    nul_between("hydrorand: severe (43): file name specification error, unit 1, "
                                "file {dir}/se",
                                "rie.txt"),
                    Results::absent},
        FailureCase{"NulByteInResultsName", kSeries, nul_between("serie.txt\nr", "s.txt\n"), 43, "",
                    nul_between("hydrorand: severe (43): file name specification error, unit 9, "
                                "file {dir}/r",
                                "s.txt"),
                    Results::absent},
        FailureCase{"EmptySeriesFile", "", kNames, 24, "",
                    "hydrorand: severe (24): end-of-file during read, unit 1, file {dir}/serie.txt",
                    Results::first_23},
        FailureCase{"WordAsValue", "T\n1971 612\n1972 abc\n", kNames + "N\n", 59, "",
                    "hydrorand: severe (59): list-directed I/O syntax error, unit 1, file "
                    "{dir}/serie.txt",
                    Results::first_23},
        FailureCase{"ValueBeyondSinglePrecision", "T\n1971 612\n1972 3.5E38\n", kNames + "N\n", 64,
                    "",
                    "hydrorand: severe (64): input conversion error, unit 1, file {dir}/serie.txt",
                    Results::first_23},
        FailureCase{"EndOfInputAtSeriesPrompt", kSeries, "", 24, "",
                    "hydrorand: severe (24): end-of-file during read, unit -4, file CONIN$",
                    Results::absent},
        FailureCase{"EndOfInputAtResultsPrompt", kSeries, "serie.txt\n", 24, "",
                    "hydrorand: severe (24): end-of-file during read, unit -4, file CONIN$",
                    Results::absent},
        FailureCase{"EndOfInputAtSubSeriesQuestion", kSeries, kNames, 24, "",
                    "hydrorand: severe (24): end-of-file during read, unit -4, file CONIN$",
                    Results::first_23},
        FailureCase{"EndOfInputAfterARepeatedQuestion", kSeries, kNames + "x\n\n", 24, "",
                    "hydrorand: severe (24): end-of-file during read, unit -4, file CONIN$",
                    Results::first_23},
        FailureCase{"EndOfInputAtEndPositionPrompt", kSeries, kNames + "S\n", 24, "",
                    "hydrorand: severe (24): end-of-file during read, unit -4, file CONIN$",
                    Results::first_23},
        FailureCase{"LetterAtEndPositionPrompt", kSeries, kNames + "S\nx\n", 59, "",
                    "hydrorand: severe (59): list-directed I/O syntax error, unit -4, file "
                    "CONIN$",
                    Results::first_23},
        FailureCase{"EndPositionBeyond32Bits", kSeries, kNames + "S\n3000000000\n", 64, "",
                    "hydrorand: severe (64): input conversion error, unit -4, file CONIN$",
                    Results::first_23},
        // 1000 bytes fall inside the result row (the file holds 954 bytes
        // before it); standard output stays below the limit.
        with_limit(FailureCase{"ResultsFileTooLarge", kSeries, kNames + "N\n", 38,
                               "hydrorand: File too large",
                               "hydrorand: severe (38): error during write, unit 9, file "
                               "{dir}/res.txt",
                               Results::first_23},
                   1000),
        with_stdout_closed(FailureCase{
            "StandardOutputClosed", kSeries, kNames + "N\n", 38, "hydrorand: Bad file descriptor",
            "hydrorand: severe (38): error during write, unit -1, file CONOUT$", Results::absent})),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.label; });

TEST(FailureRun, ResultsFileInAProtectedDirectory) {
  TempDir dir;
  dir.write("serie.txt", kSeries);
  std::filesystem::create_directory(dir.file("fechado"));
  std::filesystem::permissions(
      dir.file("fechado"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  if (geteuid() == 0 || access(dir.file("fechado").c_str(), W_OK) == 0) {
    GTEST_SKIP() << "permission checks do not refuse a write for this user (running as root)";
  }
  RunOptions options;
  options.directory = dir.path();
  options.input = "serie.txt\nfechado/res.txt\n";
  const RunResult result = run_hydrorand(options);
  EXPECT_EQ(result.exit_status, 9);
  const std::vector<std::string> lines = complete_lines(result.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "hydrorand: severe (9): permission to access file denied, unit 9, file " +
                          shown_path(real_path(dir) + "/fechado/res.txt"));
  expect_traceback(lines, 1);
  EXPECT_FALSE(dir.exists("fechado/res.txt"));
}

TEST(FailureRun, AReadOnlySeriesFileIsNoFailure) {
  TempDir dir;
  dir.write("serie.txt", kSeries);
  std::filesystem::permissions(dir.file("serie.txt"), std::filesystem::perms::owner_read);
  RunOptions options;
  options.directory = dir.path();
  options.input = kNames + "N\n";
  const RunResult result = run_hydrorand(options);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(complete_lines(dir.read("res.txt"), "\r\n").size(), 30u);
}

// A series longer than the memory the process may have: the run reports
// diagnostic 41 instead of crashing, and keeps what it wrote.
TEST(FailureRun, ASeriesBeyondTheMemoryLimitIsReported) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#else
  SKIP_FOR_WINDOWS_PROGRAM("a process has no limit of its address space");
  TempDir dir;
  std::string series = "Serie longa\n";
  for (int i = 0; i < 10'000'000; ++i) series += "1 1\n";
  dir.write("serie.txt", series);
  RunOptions options;
  options.directory = dir.path();
  options.input = kNames + "N\n";
  options.in_child = [] {
    const rlimit limit{64L << 20, 64L << 20};
    setrlimit(RLIMIT_AS, &limit);
  };
  const RunResult result = run_hydrorand(options);
  EXPECT_EQ(result.exit_status, 41) << result.err;
  EXPECT_EQ(result.term_signal, 0);
  const std::vector<std::string> lines = complete_lines(result.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "hydrorand: severe (41): insufficient virtual memory");
  expect_traceback(lines, 1);
  expect_first_23_lines(dir.read("res.txt"));
#endif
}

// ---- Console events while a prompt waits ---------------------------------------------

struct InterruptCase {
  std::string label;
  std::string replies;   // what stands in the pipe before the signal
  std::string wait_for;  // the prompt that waits
  int signal;
  int status;
  std::string event;
  bool results_written;  // the results file holds its first 23 lines
};

void PrintTo(const InterruptCase& c, std::ostream* os) {
  *os << c.label;
}

class Interrupts : public ::testing::TestWithParam<InterruptCase> {};

// Wine raises the interrupt key for SIGINT; nothing raises the break key or
// the closing of the window there (the Windows layer's own tests call its
// handler with each event).
constexpr const char* kNoEventUnderWine =
    "the break key and the window's closing cannot be raised under Wine";

TEST_P(Interrupts, LineStatusAndNothingLost) {
  const InterruptCase& c = GetParam();
  if (c.signal != SIGINT) SKIP_FOR_WINDOWS_PROGRAM(kNoEventUnderWine);
  TempDir dir;
  dir.write("serie.txt", kSeries);
  const RunResult result = run_hydrorand_until(dir.path(), c.replies, c.wait_for, c.signal);
  ASSERT_NE(result.out.find(c.wait_for), std::string::npos) << "the prompt never appeared";
  // The prompt is the last thing written: the run was waiting there.
  EXPECT_EQ(result.out.substr(result.out.size() - c.wait_for.size()), c.wait_for);
  EXPECT_EQ(result.term_signal, 0);
  EXPECT_EQ(result.exit_status, c.status);
  EXPECT_EQ(result.err,
            "hydrorand: error (200): program aborting due to " + c.event + " event\r\n");
  if (c.results_written) {
    expect_first_23_lines(dir.read("res.txt"));
  } else {
    EXPECT_FALSE(dir.exists("res.txt"));
  }
  EXPECT_EQ(dir.read("serie.txt"), kSeries);
}

INSTANTIATE_TEST_SUITE_P(
    Run, Interrupts,
    ::testing::Values(InterruptCase{"ControlCAtSeriesPrompt", "", kSeriesPrompt, SIGINT, 0,
                                    "control-C", false},
                      InterruptCase{"ControlBreakAtResultsPrompt", "serie.txt\n", kResultsPrompt,
                                    SIGQUIT, 1, "control-BREAK", false},
                      InterruptCase{"WindowCloseAtResultsPrompt", "serie.txt\n", kResultsPrompt,
                                    SIGHUP, 2, "window-CLOSE", false},
                      InterruptCase{"ControlCAtSubSeriesQuestion", kNames, kQuestion, SIGINT, 0,
                                    "control-C", true},
                      InterruptCase{"ControlBreakAtSubSeriesQuestion", kNames, kQuestion, SIGQUIT,
                                    1, "control-BREAK", true},
                      InterruptCase{"WindowCloseAtSubSeriesQuestion", kNames, kQuestion, SIGHUP, 2,
                                    "window-CLOSE", true},
                      InterruptCase{"ControlCAtEndPositionPrompt", kNames + "S\n", kEndPrompt,
                                    SIGINT, 0, "control-C", true}),
    [](const ::testing::TestParamInfo<InterruptCase>& info) { return info.param.label; });

// A console event and the end of standard input at the same moment: the
// signal is sent, and the input closed at once behind it. The read that meets
// the end may come back before the event is handled; the event is still what
// is reported. The end of input alone stays failure 24 (the table above).
RunResult signal_then_end_of_input(const std::string& directory, int signal) {
  TempDir capture;
  const std::string err_path = capture.file("stderr");
  int in_pipe[2];
  int out_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0 || chdir(directory.c_str()) != 0) _exit(126);
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err, 2);
    for (const int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err}) close(fd);
    exec_program();
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  const std::string replies = "serie.txt\n";
  if (write(in_pipe[1], replies.data(), replies.size()) != static_cast<ssize_t>(replies.size())) {
    kill(pid, SIGKILL);
  }
  RunResult result;
  bool signalled = false;
  char buffer[4096];
  for (;;) {
    if (!signalled && result.out.find(kResultsPrompt) != std::string::npos) {
      kill(pid, signal);
      close(in_pipe[1]);
      signalled = true;
    }
    const ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  if (!signalled) close(in_pipe[1]);
  close(out_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  result.err = read_file(err_path);
  return result;
}

TEST(ConsoleEventAndEndOfInput, TheEventIsReportedEveryTime) {
  const std::pair<int, std::string> events[] = {
      {SIGHUP, "window-CLOSE"}, {SIGINT, "control-C"}, {SIGQUIT, "control-BREAK"}};
  for (const auto& [signal, event] : events) {
    SCOPED_TRACE(event);
    if (runs_windows_program() && signal != SIGINT) continue;  // kNoEventUnderWine
    TempDir dir;
    dir.write("serie.txt", kSeries);
    for (int round = 0; round < 30; ++round) {
      const RunResult result = signal_then_end_of_input(dir.path(), signal);
      EXPECT_EQ(result.err,
                "hydrorand: error (200): program aborting due to " + event + " event\r\n")
          << "round " << round;
      EXPECT_EQ(result.exit_status, signal == SIGHUP ? 2 : signal == SIGQUIT ? 1 : 0);
    }
  }
}

// The peak memory of a process, from the system's account of it; -1 when it
// cannot be read.
long peak_kilobytes(pid_t pid) {
  const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("VmHWM:");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// /dev/zero named as the series: one title line without end. It is passed
// over in the memory of one buffer, for as long as it goes on, and the
// interrupt key ends the run as it would at a prompt.
TEST(EndlessSeries, BoundedMemoryAndTheInterruptKeyEndsIt) {
  TempDir dir;
  TempDir capture;
  const std::string err_path = capture.file("stderr");
  capture.write("in", "/dev/zero\nres.txt\n");
  const std::string in_path = capture.file("in");
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(in_path.c_str(), O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(dir.path().c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    exec_program();
  }
  // The results file's first lines are written before the series is read;
  // then the reading goes on until the key. The peak is read after 64 MB of
  // zeros and again after 2 GB more.
  const bool early = wait_for([&] { return bytes_read(pid) > (64LL << 20); });
  const long early_peak = peak_kilobytes(pid);
  const bool late = wait_for([&] { return bytes_read(pid) > (64LL << 20) + (2LL << 30); });
  const long peak = peak_kilobytes(pid);
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(early && late) << "the reading stopped";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(err_path),
            "hydrorand: error (200): program aborting due to control-C event\r\n");
  const std::string results = dir.read("res.txt");
  EXPECT_EQ(complete_lines(results, "\r\n").size(), 23u);
  EXPECT_NE(results.find(" Resultados para a serie do ficheiro: /dev/zero "), std::string::npos);
  // 2 GB of zeros go through between the two readings of the peak: it must
  // not grow with them. The program's own size (larger
  // under the sanitizers and under a Windows emulation layer) is bounded
  // loosely.
  EXPECT_GT(early_peak, 0);
  EXPECT_LT(peak - early_peak, 4 * 1024) << "kilobytes";
  EXPECT_LT(peak, 128 * 1024) << "kilobytes";
}

}  // namespace
