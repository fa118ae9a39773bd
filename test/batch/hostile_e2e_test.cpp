// SPDX-License-Identifier: MIT
// The command line under hostile conditions, end to end: closed standard
// streams, named pipes without a writer, a standard output nobody reads,
// stop signals in the middle of a long series. Each run is watched: one
// that does not end long after it should is killed and reported as hung.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/csv_rows.h"
#include "support/program.h"
#include "support/run_binary.h"
#include "support/waiting.h"

namespace {

// Far beyond what any of these runs takes; only a hang reaches it.
constexpr int kHangSeconds = 30;

struct Ended {
  bool hung = false;
  int exit_status = -1;
  int term_signal = 0;
};

// Waits for `pid`, killing it once it has run for kHangSeconds.
Ended wait_watched(pid_t pid) {
  Ended ended;
  int status = 0;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec > kHangSeconds) {
      ended.hung = true;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return ended;
    }
    const timespec pause{0, 2'000'000};
    nanosleep(&pause, nullptr);
  }
  if (WIFEXITED(status)) ended.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ended.term_signal = WTERMSIG(status);
  return ended;
}

// The standard streams of a started run: a descriptor of the test's to
// put in place, or -1 to leave the stream closed.
struct Streams {
  int in = -1;
  int out = -1;
  int err = -1;
};

// Starts the program in `dir` with `arguments` and the given streams.
pid_t start(const TempDir& dir, const std::vector<std::string>& arguments, Streams streams) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Moved out of the way first, so that placing one cannot close another.
  const int moved[3] = {streams.in >= 0 ? fcntl(streams.in, F_DUPFD, 10) : -1,
                        streams.out >= 0 ? fcntl(streams.out, F_DUPFD, 10) : -1,
                        streams.err >= 0 ? fcntl(streams.err, F_DUPFD, 10) : -1};
  for (int fd = 0; fd < 3; ++fd) {
    if (moved[fd] >= 0) {
      dup2(moved[fd], fd);
    } else {
      close(fd);
    }
  }
  close_range(3, ~0u, 0);  // the test's other descriptors (a pipe's read end) stay out
  if (chdir(dir.path().c_str()) != 0) _exit(126);
  exec_program(arguments);
}

std::string series_of(int n, bool with_marker = false) {
  std::string text = "Serie hostil\n";
  for (int i = 0; i < n; ++i) {
    const bool marker = with_marker && i == n / 2;
    text += std::to_string(1900 + i) + " " +
            (marker ? std::string("-9999") : std::to_string((i * 37) % 101 + i) + ".5") + "\n";
  }
  return text;
}

std::map<std::string, std::string> files_in(const std::string& path) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(path)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    files[entry.path().filename().string()] = read_file(entry.path().string());
  }
  return files;
}

const std::pair<int, int> kStopSignals[] = {
    {SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}, {SIGQUIT, 131}};

// ---- Closed standard streams ----------------------------------------------------

// With any of the standard streams closed, no results file, picture or
// page ever receives rows or messages meant for it: each file that exists
// holds exactly the bytes of a run with every stream open.
TEST(ClosedStreams, NoOutputLandsInAnotherFile) {
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    names.push_back("s" + std::to_string(i) + ".txt");
    // A missing-data marker gives each series a warning on standard error.
    dir.write(names.back(), series_of(30 + i, true));
  }
  const auto arguments_for = [&](const std::string& out, int jobs) {
    std::vector<std::string> arguments = {
        "--csv", "-j", std::to_string(jobs), "--results-dir", out + "r", "--plot", out + "p"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    std::filesystem::create_directory(dir.file(out + "r"));
    return arguments;
  };
  const int null_in = open("/dev/null", O_RDONLY);
  const int out = open(dir.file("out.csv").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(dir.file("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_TRUE(null_in >= 0 && out >= 0 && err >= 0);
  const Ended clean = wait_watched(start(dir, arguments_for("clean", 4), {null_in, out, err}));
  ASSERT_EQ(clean.exit_status, 0);
  const auto reference_results = files_in(dir.file("cleanr"));
  const auto reference_pictures = files_in(dir.file("cleanp"));
  ASSERT_EQ(reference_results.size(), names.size());
  ASSERT_EQ(reference_pictures.size(), names.size() + 1);  // and the page

  struct Case {
    const char* name;
    Streams streams;
    int status;
  };
  const Case cases[] = {
      {"standard input closed", {-1, out, err}, 0},
      {"standard output closed", {null_in, -1, err}, 38},
      {"standard error closed", {null_in, out, -1}, 0},
  };
  int run = 0;
  for (const Case& c : cases) {
    for (const int jobs : {1, 8}) {
      SCOPED_TRACE(std::string(c.name) + ", -j " + std::to_string(jobs));
      const std::string prefix = "run" + std::to_string(run++);
      const Ended ended = wait_watched(start(dir, arguments_for(prefix, jobs), c.streams));
      ASSERT_FALSE(ended.hung);
      EXPECT_EQ(ended.exit_status, c.status);
      for (const auto& [name, bytes] : files_in(dir.file(prefix + "r"))) {
        EXPECT_TRUE(bytes == reference_results.at(name)) << name;
      }
      const auto pictures = files_in(dir.file(prefix + "p"));
      for (const auto& [name, bytes] : pictures) {
        EXPECT_TRUE(bytes == reference_pictures.at(name)) << name;
      }
      if (c.status == 0) {
        EXPECT_EQ(pictures.size(), reference_pictures.size());
      }
    }
  }
  for (const int fd : {null_in, out, err}) close(fd);
}

// ---- Waits that only a stop signal ends ------------------------------------------

// A series that is a named pipe no writer ever opens: the open waits, and
// each stop signal ends it, in the main thread (-j 1) or in a worker.
TEST(StopSignals, EndTheOpenOfANamedPipeWithoutWriter) {
  SKIP_FOR_WINDOWS_PROGRAM("there are no named pipes in the file system");
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("pipe.txt").c_str(), 0600), 0);
  const int err = open(dir.file("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int out = open("/dev/null", O_WRONLY);
  for (const auto& [signal, status] : kStopSignals) {
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE("signal " + std::to_string(signal) + ", -j " + jobs);
      ASSERT_EQ(ftruncate(err, 0), 0);
      const pid_t pid = start(dir, {"--csv", "-j", jobs, "pipe.txt"}, {-1, out, err});
      const bool waiting = wait_for([&] { return blocked_on_a_file(pid); });
      kill(pid, signal);
      const Ended ended = wait_watched(pid);
      ASSERT_TRUE(waiting);
      ASSERT_FALSE(ended.hung);
      EXPECT_EQ(ended.exit_status, status);
      EXPECT_NE(dir.read("err.txt").find(": stopped after 0 of 1 series"), std::string::npos)
          << dir.read("err.txt");
    }
  }
  close(err);
  close(out);
}

// A standard output or error pipe that nobody reads: once it is full the
// program waits to write, and each stop signal ends that wait.
TEST(StopSignals, EndTheWriteToAStandardStreamNobodyReads) {
  TempDir dir;
  // Standard output: long titles fill the pipe after a few rows. Standard
  // error: a warning (a missing-data marker) of each series with a long name.
  std::vector<std::string> rows = {"--csv", "-j", "2"};
  std::vector<std::string> warnings = {"--csv", "-j", "2"};
  const std::string title(20'000, 'T');
  for (int i = 0; i < 300; ++i) {
    rows.push_back("s" + std::to_string(i) + ".txt");
    if (i < 200) dir.write(rows.back(), title + "\n1900 1\n1901 2\n1902 3\n");
    warnings.push_back("w" + std::to_string(i) + std::string(200, 'n') + ".txt");
    dir.write(warnings.back(), series_of(20, true));
  }
  rows.resize(203);
  const int file = open(dir.file("other.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (const bool error_stream : {false, true}) {
    for (const auto& [signal, status] : kStopSignals) {
      SCOPED_TRACE(std::string(error_stream ? "standard error" : "standard output") + ", signal " +
                   std::to_string(signal));
      // Only the interrupt key (SIGINT) stands for a console event that Wine
      // can raise; the 300 long names do not fit a Windows command line
      // (32767 characters).
      if ((signal != SIGINT || error_stream) && runs_windows_program()) continue;
      int ends[2];
      ASSERT_EQ(pipe(ends), 0);
      const int capacity = fcntl(ends[0], F_GETPIPE_SZ);
      const pid_t pid =
          start(dir, error_stream ? warnings : rows,
                error_stream ? Streams{-1, file, ends[1]} : Streams{-1, ends[1], file});
      close(ends[1]);
      // More than half full (the rest is more than it can hold), and the
      // program held in its write (a console's process is not looked into:
      // a moment's pause stands for it there).
      const bool full = wait_for([&] {
        int held = 0;
        ioctl(ends[0], FIONREAD, &held);
        return held >= capacity / 2;
      });
      if (runs_windows_program()) {
        usleep(100'000);
      } else {
        EXPECT_TRUE(wait_for([&] { return blocked_on_a_file(pid); }));
      }
      kill(pid, signal);
      const Ended ended = wait_watched(pid);
      close(ends[0]);
      ASSERT_TRUE(full);
      ASSERT_FALSE(ended.hung);
      EXPECT_EQ(ended.exit_status, status);
    }
  }
  close(file);
}

// ---- A stop in the middle of a long series ------------------------------------------

// A series long enough to take seconds is given up at the signal: no row,
// no results file and no picture for it, although its analysis had begun.
TEST(StopSignals, EndTheAnalysisOfALongSeriesLeavingNoFileForIt) {
  TempDir dir;
  std::string text = "Longa\n";
  for (int i = 0; i < 3'000'000; ++i) {
    text += std::to_string(i) + " " + std::to_string((static_cast<long long>(i) * 7919) % 10007) +
            ".25\n";
  }
  dir.write("longa.txt", text);
  std::filesystem::create_directory(dir.file("r"));
  const int out = open(dir.file("out.csv").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(dir.file("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t pid =
      start(dir, {"--csv", "--results-dir", "r", "--plot", "p", "longa.txt"}, {-1, out, err});
  // Once the whole file is read (its descriptor at its end, or closed after
  // it was seen open), the tests are under way.
  const long long size = static_cast<long long>(text.size());
  bool opened = false;
  EXPECT_TRUE(wait_for([&] {
    const long long at = offset_in(pid, dir.file("longa.txt"));
    opened = opened || at >= 0;
    return at >= size || (opened && at < 0);
  }));
  kill(pid, SIGINT);
  const Ended ended = wait_watched(pid);
  close(out);
  close(err);
  ASSERT_FALSE(ended.hung);
  EXPECT_EQ(ended.exit_status, 130) << dir.read("err.txt");
  EXPECT_EQ(lines_of(dir.read("out.csv")).size(), 1u) << "only the header";
  EXPECT_TRUE(files_in(dir.file("r")).empty());
  EXPECT_TRUE(files_in(dir.file("p")).empty());
  EXPECT_NE(dir.read("err.txt").find("SIGINT: stopped after 0 of 1 series"), std::string::npos)
      << dir.read("err.txt");
}

// ---- Outputs all or nothing ------------------------------------------------------

struct Rows {
  std::vector<std::vector<std::string>> rows;  // the fields of each row after the header
  bool whole = true;                           // every row ends and has every column
};

Rows rows_of(const std::string& table) {
  Rows parsed;
  if (table.empty()) return parsed;
  if (table.back() != '\n') parsed.whole = false;
  std::size_t begin = table.find('\n') + 1;
  while (begin < table.size()) {
    std::size_t end = table.find('\n', begin);
    // A quoted field may hold a line end: a row ends where the quotes balance.
    while (end != std::string::npos &&
           std::count(table.begin() + static_cast<std::ptrdiff_t>(begin),
                      table.begin() + static_cast<std::ptrdiff_t>(end), '"') %
                   2 !=
               0) {
      end = table.find('\n', end + 1);
    }
    if (end == std::string::npos) break;
    parsed.rows.push_back(fields_of(table.substr(begin, end - begin + 1)));
    if (parsed.rows.back().size() < 26) parsed.whole = false;
    begin = end + 1;
  }
  return parsed;
}

// The names in `folder` (none when it is not there).
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& [name, bytes] : files_in(folder)) names.insert(name);
  return names;
}

// Every file left has its row, and every analysed row has its files:
// results files `in results`, pictures `in pictures` (empty: not asked).
void expect_files_agree_with_rows(const Rows& table, const std::string& results,
                                  const std::string& pictures) {
  std::set<std::string> analysed;
  for (const std::vector<std::string>& row : table.rows) {
    if (row.size() > 18 && row[18] == "0") {
      analysed.insert(std::filesystem::path(row[0]).filename().string());
    }
  }
  if (!results.empty()) {
    EXPECT_EQ(names_in(results), analysed);
  }
  if (!pictures.empty()) {
    std::set<std::string> drawn;
    for (const std::string& name : names_in(pictures)) {
      if (name == "index.html") continue;
      drawn.insert(name.ends_with(".svg") ? name.substr(0, name.size() - 4) : name);
    }
    EXPECT_EQ(drawn, analysed);
  }
}

// A series whose picture cannot be written fails, and its results file
// goes with it: a name too long for a picture but not for a results file,
// and a file-size limit that a results file fits but a picture does not.
TEST(Outputs, ASeriesWhosePictureFailsKeepsNoResultsFile) {
  struct Case {
    const char* name;
    std::string series;
    std::optional<long> size_limit;
    int status;
  };
  const Case cases[] = {
      {"252-byte name", std::string(248, 'n') + ".txt", std::nullopt, 43},
      {"file-size limit", "serie.txt", 4000, 38},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.size_limit && runs_windows_program()) continue;  // Windows has no file-size limit
    TempDir dir;
    dir.write("boa.txt", series_of(30));
    dir.write(c.series, series_of(30));
    std::filesystem::create_directory(dir.file("r"));
    RunOptions options;
    options.directory = dir.path();
    options.file_size_limit = c.size_limit;
    options.arguments = {"--csv", "--results-dir", "r", "--plot", "p", c.series};
    if (!c.size_limit) options.arguments.push_back("boa.txt");
    const RunResult run = run_hydrorand(options);
    EXPECT_EQ(run.exit_status, c.status) << run.err;
    const Rows table = rows_of(run.out);
    ASSERT_TRUE(table.whole);
    ASSERT_GE(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0][18], std::to_string(c.status));
    EXPECT_NE(table.rows[0][19].find("picture p/" + c.series + ".svg"), std::string::npos)
        << table.rows[0][19];
    expect_files_agree_with_rows(table, dir.file("r"), c.size_limit ? "" : dir.file("p"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("r/" + c.series)));
  }
}

// A standard output that is a regular file and fills is cut back to its
// last whole row, and the results files of the rows cut go too.
TEST(Outputs, AFullStandardOutputKeepsWholeRowsAndTheirFilesOnly) {
  SKIP_FOR_WINDOWS_PROGRAM("a process has no file-size limit");
  TempDir dir;
  std::vector<std::string> arguments = {"--csv", "-j", "4", "--results-dir", "r"};
  for (int i = 0; i < 40; ++i) {
    arguments.push_back("s" + std::to_string(i) + ".txt");
    // Long titles with commas: quoted fields, so that a row cut short shows.
    dir.write(arguments.back(),
              "Titulo, " + std::string(300, 'x') + "\n" + series_of(20).substr(13));
  }
  std::filesystem::create_directory(dir.file("r"));
  RunOptions options;
  options.directory = dir.path();
  options.file_size_limit = 3000;
  options.arguments = arguments;
  const RunResult run = run_hydrorand(options);
  EXPECT_EQ(run.exit_status, 38) << run.err;
  const Rows table = rows_of(run.out);
  EXPECT_TRUE(table.whole) << run.out.substr(run.out.size() > 200 ? run.out.size() - 200 : 0);
  EXPECT_LT(table.rows.size(), 40u);
  expect_files_agree_with_rows(table, dir.file("r"), "");
}

// Of two series with one file name the first in argument order keeps it,
// whatever -j and whichever finishes first; the second is refused before it
// is analysed. A series named as the page gives the page its name.
TEST(Outputs, NameCollisionsAreDecidedInArgumentOrder) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("a"));
  std::filesystem::create_directories(dir.file("b"));
  dir.write("a/x.txt", series_of(200'000));  // slow: finishes last
  dir.write("b/x.txt", series_of(20));
  for (const char* jobs : {"1", "2", "8"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    const std::string out = std::string("r") + jobs;
    std::filesystem::create_directory(dir.file(out));
    const RunResult run =
        run_command(dir, {"--csv", "-j", jobs, "--results-dir", out, "a/x.txt", "b/x.txt"});
    EXPECT_EQ(run.exit_status, 10) << run.err;
    const Rows table = rows_of(run.out);
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[0][18], "0");
    EXPECT_EQ(table.rows[1][18], "10");
    EXPECT_NE(table.rows[1][19].find("earlier series"), std::string::npos) << table.rows[1][19];
    // Line 24, the result row, shows N of a/x.txt: too wide, asterisks.
    EXPECT_NE(dir.read(out + "/x.txt").find(" **"), std::string::npos);
  }
  dir.write("index.html", series_of(20));
  std::filesystem::create_directory(dir.file("e"));
  const RunResult taken =
      run_command(dir, {"--csv", "--results-dir", "e", "--plot", "e", "b/x.txt", "index.html"});
  EXPECT_EQ(taken.exit_status, 10) << taken.err;
  const Rows rows = rows_of(taken.out);
  ASSERT_EQ(rows.rows.size(), 2u);
  EXPECT_EQ(rows.rows[1][18], "10");
  EXPECT_NE(dir.read("e/index.html").find("<!DOCTYPE html>"), std::string::npos);
}

// --replace: a second run over the outputs of a first is refused once,
// before anything is analysed or written, unless it is given; then every
// picture, the page and every results file is the new one, and no
// temporary file is left.
TEST(Outputs, ReplaceLetsABatchRunAgain) {
  TempDir dir;
  dir.write("a.txt", series_of(20));
  dir.write("b.txt", series_of(25));
  std::filesystem::create_directory(dir.file("r"));
  const std::vector<std::string> base = {"--csv", "--results-dir", "r",    "--plot",
                                         "p",     "a.txt",         "b.txt"};
  ASSERT_EQ(run_command(dir, base).exit_status, 0);
  const auto results = files_in(dir.file("r"));
  const auto pictures = files_in(dir.file("p"));
  dir.write("a.txt", series_of(30));
  const RunResult refused = run_command(dir, base);
  EXPECT_EQ(refused.exit_status, 10);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("(--replace replaces it) (10)"), std::string::npos) << refused.err;
  EXPECT_EQ(files_in(dir.file("r")), results);
  EXPECT_EQ(files_in(dir.file("p")), pictures);
  std::vector<std::string> again = base;
  again.insert(again.begin(), "--replace");
  const RunResult replaced = run_command(dir, again);
  EXPECT_EQ(replaced.exit_status, 0) << replaced.err;
  EXPECT_EQ(names_in(dir.file("r")), (std::set<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(names_in(dir.file("p")),
            (std::set<std::string>{"a.txt.svg", "b.txt.svg", "index.html"}));
  EXPECT_NE(dir.read("r/a.txt"), results.at("a.txt"));
  EXPECT_EQ(dir.read("r/b.txt"), results.at("b.txt"));
  EXPECT_NE(dir.read("p/a.txt.svg"), pictures.at("a.txt.svg"));
  EXPECT_NE(dir.read("p/index.html"), pictures.at("index.html"));
}

// Stop signals at random moments of a batch with results files and
// pictures: whole rows, and the files agree with them.
TEST(Outputs, AfterAStopEveryFileHasItsRow) {
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    names.push_back("s" + std::to_string(i) + ".txt");
    dir.write(names.back(), series_of(40 + i % 50));
  }
  std::mt19937 random(20261225);
  for (int run = 0; run < 12; ++run) {
    const auto [signal, status] = kStopSignals[run % 4];
    SCOPED_TRACE("run " + std::to_string(run));
    if (signal != SIGINT && runs_windows_program()) continue;  // the interrupt key only
    const std::string r = "r" + std::to_string(run);
    const std::string p = "p" + std::to_string(run);
    std::filesystem::create_directory(dir.file(r));
    std::vector<std::string> arguments = {
        "--csv", "-j", run % 2 == 0 ? "8" : "1", "--results-dir", r, "--plot", p};
    arguments.insert(arguments.end(), names.begin(), names.end());
    const std::string out_name = "out" + std::to_string(run) + ".csv";
    const int out = open(dir.file(out_name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("/dev/null", O_WRONLY);
    const pid_t pid = start(dir, arguments, {-1, out, err});
    // Once a first file is kept the batch is under way (its handlers are
    // set); then a random moment.
    for (int waited = 0; waited < 20'000 && names_in(dir.file(r)).empty(); ++waited) usleep(500);
    usleep(std::uniform_int_distribution<int>(0, 100'000)(random));
    kill(pid, signal);
    const Ended ended = wait_watched(pid);
    close(out);
    close(err);
    ASSERT_FALSE(ended.hung);
    // A batch that ended before the signal came ends with 0.
    EXPECT_TRUE(ended.exit_status == status || ended.exit_status == 0) << ended.exit_status;
    const Rows table = rows_of(dir.read(out_name));
    EXPECT_TRUE(table.whole);
    expect_files_agree_with_rows(table, dir.file(r), dir.file(p));
  }
}

// A stopped --replace over an earlier run leaves a page that agrees with
// the pictures beside it: marked incomplete, it lists the series of the new
// run that were written, each with its new picture, and none of the old.
TEST(Outputs, AStoppedReplaceLeavesAPageOfTheNewPicturesMarkedIncomplete) {
  TempDir dir;
  std::vector<std::string> names;
  const auto write_all = [&](const std::string& title) {
    for (int i = 0; i < 200; ++i) {
      std::string text = title + "\n";
      for (int y = 0; y < 40 + i % 30; ++y) {
        text += std::to_string(1900 + y) + " " + std::to_string((y * 37 + i) % 101) + ".5\n";
      }
      dir.write("s" + std::to_string(i) + ".txt", text);
    }
  };
  names.reserve(200);
  for (int i = 0; i < 200; ++i) names.push_back("s" + std::to_string(i) + ".txt");
  write_all("Serie antiga");
  std::vector<std::string> arguments = {"--replace", "--csv", "-j", "2", "--plot", "p"};
  arguments.insert(arguments.end(), names.begin(), names.end());
  ASSERT_EQ(run_command(dir, arguments).exit_status, 0);
  write_all("Serie nova");
  const int out = open(dir.file("out.csv").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open("/dev/null", O_WRONLY);
  const pid_t pid = start(dir, arguments, {-1, out, err});
  // Stopped once the first new picture stands.
  for (int waited = 0; waited < 20'000; ++waited) {
    if (read_file(dir.file("p/s0.txt.svg")).find("Serie nova") != std::string::npos) break;
    usleep(500);
  }
  kill(pid, SIGINT);
  const Ended ended = wait_watched(pid);
  close(out);
  close(err);
  ASSERT_FALSE(ended.hung);
  const std::string page = dir.read("p/index.html");
  if (ended.exit_status == 0) GTEST_SKIP() << "the batch ended before the signal came";
  EXPECT_EQ(ended.exit_status, 130);
  EXPECT_NE(page.find("<p id=\"incomplete\">"), std::string::npos);
  EXPECT_EQ(page.find("Serie antiga"), std::string::npos);
  const std::size_t rows = lines_of(dir.read("out.csv")).size() - 1;
  std::size_t listed = 0;
  for (const std::string& name : names) {
    const bool on_page = page.find("href=\"" + name + ".svg\"") != std::string::npos;
    const bool new_picture =
        read_file(dir.file("p/" + name + ".svg")).find("Serie nova") != std::string::npos;
    EXPECT_EQ(on_page, new_picture) << name;
    listed += on_page ? 1 : 0;
  }
  EXPECT_EQ(listed, rows);
  EXPECT_GT(listed, 0u);
  EXPECT_LT(listed, names.size());
}

// ---- Out of memory ---------------------------------------------------------------

// The page is written as the batch goes, so its memory does not grow with
// the titles of the whole batch: 40 titles of a megabyte each fit in a
// process of 128 MB, which holding them (and the page made of them) did not.
TEST(OutOfMemory, ThePageOfLongTitlesIsWrittenInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#else
  SKIP_FOR_WINDOWS_PROGRAM("a process has no limit of its address space");
  TempDir dir;
  std::vector<std::string> arguments = {"-j", "2", "--plot", "p"};
  const std::string title(1 << 20, 'T');
  for (int i = 0; i < 40; ++i) {
    arguments.push_back("s" + std::to_string(i) + ".txt");
    dir.write(arguments.back(), title + "\n" + series_of(20).substr(13));
  }
  RunOptions options;
  options.directory = dir.path();
  options.arguments = arguments;
  options.in_child = [] {
    const rlimit limit{128u << 20, 128u << 20};
    setrlimit(RLIMIT_AS, &limit);
  };
  const RunResult run = run_hydrorand(options);
  EXPECT_EQ(run.exit_status, 0) << run.err.substr(0, 300);
  const std::string page = dir.read("p/index.html");
  EXPECT_TRUE(page.ends_with("</html>\n"));
  std::size_t rows = 0;
  for (std::size_t at = page.find("<td class=\"picture\">"); at != std::string::npos;
       at = page.find("<td class=\"picture\">", at + 1)) {
    ++rows;
  }
  EXPECT_EQ(rows, 40u);
#endif
}

// Standard input longer than memory holds fails its series with 41, and
// the batch goes on.
TEST(OutOfMemory, StandardInputLongerThanMemoryFailsItsSeriesAlone) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#else
  SKIP_FOR_WINDOWS_PROGRAM("a process has no limit of its address space");
  TempDir dir;
  dir.write("boa.txt", series_of(20));
  RunOptions options;
  options.directory = dir.path();
  options.arguments = {"--csv", "-", "boa.txt"};
  options.in_child = [] {
    const int zero = open("/dev/zero", O_RDONLY);
    dup2(zero, 0);
    const rlimit limit{256u << 20, 256u << 20};
    setrlimit(RLIMIT_AS, &limit);
  };
  const RunResult run = run_hydrorand(options);
  EXPECT_EQ(run.exit_status, 41) << run.err.substr(0, 300);
  const Rows table = rows_of(run.out);
  ASSERT_TRUE(table.whole);
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.rows[0][18], "41");
  EXPECT_EQ(table.rows[1][18], "0");
#endif
}

// ---- Names and titles that hold escape sequences --------------------------------

// A title and a file name with escape sequences and line ends reach the
// report and standard error only as \xHH; the CSV keeps the title as read.
TEST(EscapeSequences, NeverReachTheTerminalOrTheReport) {
  SKIP_FOR_WINDOWS_PROGRAM("a file name cannot hold control characters");
  TempDir dir;
  const std::string title = "\033[2J\033]0;x\007 Serie";
  const std::string name = "a\033[31m\nb.txt";
  dir.write(name, title + "\n" + series_of(20, true).substr(13));
  dir.write("boa.txt", title + "\n" + series_of(20).substr(13));
  const std::string missing = "falta\033[2J.txt";
  for (const bool csv : {false, true}) {
    SCOPED_TRACE(csv ? "csv" : "report");
    std::vector<std::string> arguments = {name, "boa.txt", missing};
    if (csv) arguments.insert(arguments.begin(), "--csv");
    const RunResult run = run_command(dir, arguments);
    EXPECT_EQ(run.exit_status, 29) << run.err;
    EXPECT_EQ(run.err.find('\033'), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\007'), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("a\\x1b[31m\\x0ab.txt: warning: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("falta\\x1b[2J.txt: file not found"), std::string::npos) << run.err;
    // Every line of standard error is one message of the program's.
    for (const std::string& line : lines_of(run.err)) {
      EXPECT_EQ(line.rfind("hydrorand: ", 0), 0u) << line;
    }
    if (csv) {
      const Rows table = rows_of(run.out);
      ASSERT_EQ(table.rows.size(), 3u);
      EXPECT_EQ(table.rows[1][1], title);
      EXPECT_EQ(table.rows[0][0], name);
    } else {
      EXPECT_EQ(run.out.find('\033'), std::string::npos);
      EXPECT_EQ(run.out.find('\007'), std::string::npos);
      EXPECT_NE(run.out.find("\\x1b[2J\\x1b]0;x\\x07 Serie"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("a\\x1b[31m\\x0ab.txt"), std::string::npos) << run.out;
    }
  }
}

}  // namespace
