// SPDX-License-Identifier: MIT
// Allocation failures injected at every point of a few whole runs: the
// program, linked dynamically, runs with an allocator shim that fails its
// K-th allocation (once, or from then on) for every K up to the number of
// allocations the run makes. Each run must end within a second, with the
// status of the failure it meets (or 41, out of memory) and the report that
// goes with it, and leave only complete lines on standard error and in the
// results file. A batch of the command line (three series, results files,
// pictures and the page) must leave whole rows only, and files that agree
// with them; so must a table of several series analysed at the default
// -j (its series on threads of their own) and a daily table made annual.
// The counts of outcomes are printed at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/csv_rows.h"
#include "support/run_binary.h"

namespace {

constexpr int kLogDescriptor = 7;

struct Outcome {
  bool hung = false;
  int term_signal = 0;
  int exit_status = -1;
  std::string out;  // standard output (the batch's table)
  std::string err;
  bool results_exists = false;
  std::string results;
  bool injected = false;                       // the numbered allocation came and failed
  std::map<std::string, std::string> outputs;  // a batch's files: "r/NAME", "p/NAME"
};

// Starts the dynamic build in `dir` with the shim, the input on standard
// input and the arguments (none: the dialogue), and kills it should it not
// end within a second.
Outcome run_with_failure(const TempDir& dir, const std::string& input, long fail_at, bool from,
                         const std::vector<std::string>& argument_list = {}) {
  TempDir capture;
  capture.write("in", input);
  const std::string in_path = capture.file("in");
  const std::string out_path = capture.file("out");
  const std::string err_path = capture.file("err");
  const std::string log_path = capture.file("log");
  // The child's environment is built before the fork: runs are started from
  // several threads at once, and a forked child may only make system calls.
  std::vector<std::string> variables = {std::string("LD_PRELOAD=") + FAIL_ALLOC_SHIM,
                                        "FAIL_AT=" + std::to_string(fail_at),
                                        std::string("FAIL_MODE=") + (from ? "from" : "once"),
                                        "FAIL_LOG_FD=" + std::to_string(kLogDescriptor)};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view text(*variable);
    if (!text.starts_with("LD_PRELOAD=") && !text.starts_with("FAIL_"))
      variables.emplace_back(text);
  }
  std::vector<char*> environment;
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  char program_name[] = "hydrorand";
  std::vector<std::string> words = argument_list;
  std::vector<char*> arguments = {program_name};
  for (std::string& word : words) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(in_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || log < 0 || chdir(dir.path().c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    dup2(log, kLogDescriptor);
    for (const int fd : {in, out, err, log}) {
      if (fd != kLogDescriptor && fd > 2) close(fd);
    }
    execve(HYDRORAND_DYNAMIC_BINARY, arguments.data(), environment.data());
    _exit(127);
  }
  Outcome outcome;
  int status = 0;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) > 1000000000L) {
      outcome.hung = true;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    const timespec pause{0, 200000};
    nanosleep(&pause, nullptr);
  }
  if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.term_signal = WTERMSIG(status);
  outcome.out = read_file(out_path);
  outcome.err = read_file(err_path);
  outcome.injected = !read_file(log_path).empty();
  for (const char* folder : {"r", "p"}) {
    if (!std::filesystem::is_directory(dir.file(folder))) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file(folder))) {
      outcome.outputs[std::string(folder) + "/" + entry.path().filename().string()] =
          read_file(entry.path().string());
    }
  }
  outcome.results_exists = dir.exists("res.txt");
  if (outcome.results_exists) outcome.results = dir.read("res.txt");
  return outcome;
}

bool complete_lines(const std::string& text) {
  return text.empty() || text.back() == '\n';
}

bool holds_line_starting(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0 || text.find("\n" + start) != std::string::npos;
}

struct Scenario {
  const char* name;
  std::string series;  // the series file's bytes
  std::string replies;
  bool results_exists;  // res.txt is there before the run
  int status;           // the run's status when memory never runs out
};

std::string series_of(int n) {
  std::string text = "Serie de teste\n";
  for (int i = 0; i < n; ++i) {
    text += std::to_string(1950 + i) + " " + std::to_string((i * 37) % 11) + ".5\n";
  }
  return text;
}

const Scenario kScenarios[] = {
    {"complete run", series_of(20), "serie.txt\nres.txt\nS\n10\n", false, 0},
    {"missing series file", "", "nope.txt\nres.txt\nN\n", false, 29},
    {"syntax error", series_of(5) + "1990 abc\n", "serie.txt\nres.txt\nN\n", false, 59},
    {"existing results file", series_of(5), "serie.txt\nres.txt\nN\n", true, 10},
};

const char kExisting[] = "already here\n";

void prepare(const TempDir& dir, const Scenario& scenario) {
  std::remove(dir.file("res.txt").c_str());
  if (!scenario.series.empty()) dir.write("serie.txt", scenario.series);
  if (scenario.results_exists) dir.write("res.txt", kExisting);
}

// What every run must show, whatever allocation failed.
void check(const Scenario& scenario, const Outcome& outcome, const Outcome& clean) {
  ASSERT_FALSE(outcome.hung);
  ASSERT_EQ(outcome.term_signal, 0) << outcome.err;
  EXPECT_TRUE(complete_lines(outcome.err)) << outcome.err;
  EXPECT_TRUE(complete_lines(outcome.results)) << outcome.results;
  EXPECT_EQ(outcome.err.find("terminate"), std::string::npos) << outcome.err;
  if (outcome.exit_status == 41) {
    EXPECT_EQ(outcome.err.rfind("hydrorand: severe (41): insufficient virtual memory\r\n", 0), 0u)
        << outcome.err;
  } else {
    ASSERT_EQ(outcome.exit_status, scenario.status) << outcome.err;
    if (scenario.status != 0) {
      EXPECT_TRUE(holds_line_starting(
          outcome.err, "hydrorand: severe (" + std::to_string(scenario.status) + "): "))
          << outcome.err;
    } else {
      // A failed allocation that the run gets round (the console-event
      // thread, a traceback's names) leaves the results as they are.
      EXPECT_EQ(outcome.err, "");
      EXPECT_EQ(outcome.results, clean.results);
    }
  }
  if (scenario.results_exists) {
    EXPECT_EQ(outcome.results, kExisting);
  }
}

// The runs of one scenario in a folder of their own: first the run that no
// failure meets, then failing allocation 1, 2, ... (once, or from then on)
// until a run makes fewer allocations than the number failed; that last run,
// which met no failure either, ends the list.
std::vector<Outcome> runs_failing_each_allocation(const Scenario& scenario, bool from) {
  TempDir dir;
  prepare(dir, scenario);
  std::vector<Outcome> outcomes = {run_with_failure(dir, scenario.replies, 0, false)};
  for (long fail_at = 1;; ++fail_at) {
    prepare(dir, scenario);
    outcomes.push_back(run_with_failure(dir, scenario.replies, fail_at, from));
    if (!outcomes.back().injected) return outcomes;
  }
}

TEST(FaultInjection, EveryAllocationOfEachRunFailsOnceAndFromThenOn) {
  // The runs of each scenario and mode go on in a thread of their own (a
  // few hundred runs of a tenth of a second each); they are checked here.
  struct Trial {
    const Scenario* scenario;
    bool from;
    std::vector<Outcome> outcomes;
  };
  std::vector<Trial> trials;
  for (const Scenario& scenario : kScenarios) {
    for (const bool from : {false, true}) trials.push_back({&scenario, from, {}});
  }
  {
    std::vector<std::thread> threads;
    for (Trial& trial : trials) {
      threads.emplace_back(
          [&trial] { trial.outcomes = runs_failing_each_allocation(*trial.scenario, trial.from); });
    }
    for (std::thread& thread : threads) thread.join();
  }

  std::map<std::string, int> counts;
  long points = 0;
  for (const Trial& trial : trials) {
    const Scenario& scenario = *trial.scenario;
    SCOPED_TRACE(scenario.name);
    SCOPED_TRACE(trial.from ? "from then on" : "once");
    const Outcome& clean = trial.outcomes.front();
    ASSERT_EQ(clean.exit_status, scenario.status) << clean.err;
    ASSERT_GT(trial.outcomes.size(), 2u) << "no allocation was ever failed";
    for (std::size_t k = 1; k + 1 < trial.outcomes.size(); ++k) {
      SCOPED_TRACE("allocation " + std::to_string(k));
      const Outcome& outcome = trial.outcomes[k];
      check(scenario, outcome, clean);
      if (::testing::Test::HasFatalFailure()) return;
      ++points;
      ++counts[std::string(trial.from ? "from " : "once ") + "status " +
               (outcome.hung ? "hung" : std::to_string(outcome.exit_status))];
    }
    // The run made fewer allocations than the number failed: it must be the clean run.
    const Outcome& last = trial.outcomes.back();
    EXPECT_EQ(last.exit_status, clean.exit_status);
    EXPECT_EQ(last.err.substr(0, last.err.find('\n')), clean.err.substr(0, clean.err.find('\n')));
  }
  std::printf("allocation points tried: %ld\n", points);
  for (const auto& [outcome, count] : counts) std::printf("  %-20s %d\n", outcome.c_str(), count);
}

// ---- The command line ---------------------------------------------------------

const std::vector<std::string> kBatch = {"--csv",  "-j", "1",     "--results-dir", "r",
                                         "--plot", "p",  "a.txt", "b.txt",         "c.txt"};

void prepare_batch(const TempDir& dir) {
  std::filesystem::remove_all(dir.file("r"));
  std::filesystem::remove_all(dir.file("p"));
  std::filesystem::create_directory(dir.file("r"));
}

// Whole rows only, each as the clean run wrote it or a failure with 41;
// the files are those of the rows analysed, each as the clean run wrote it,
// the page whole, and no temporary file left.
void check_batch(const Outcome& outcome, const Outcome& clean) {
  ASSERT_FALSE(outcome.hung);
  ASSERT_EQ(outcome.term_signal, 0) << outcome.err;
  EXPECT_EQ(outcome.err.find("terminate"), std::string::npos) << outcome.err;
  EXPECT_TRUE(complete_lines(outcome.err)) << outcome.err;
  ASSERT_TRUE(complete_lines(outcome.out)) << outcome.out;
  EXPECT_TRUE(outcome.exit_status == 0 || outcome.exit_status == 41) << outcome.err;
  std::map<std::string, std::string> clean_rows;
  for (const std::string& row : lines_of(clean.out)) clean_rows[fields_of(row)[0]] = row;
  std::set<std::string> analysed;
  const std::vector<std::string> rows = lines_of(outcome.out);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string> fields = fields_of(rows[i]);
    ASSERT_GT(fields.size(), 19u) << rows[i];
    if (fields[18] == "0") {
      // The series' own columns; the batch's (q-values) depend on which failed.
      const std::vector<std::string> expected = fields_of(clean_rows[fields[0]]);
      ASSERT_GE(expected.size(), 26u);
      EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.begin() + 26),
                std::vector<std::string>(expected.begin(), expected.begin() + 26));
      analysed.insert(fields[0]);
    } else {
      EXPECT_EQ(fields[18], "41") << rows[i];
    }
  }
  std::set<std::string> results;
  std::set<std::string> pictures;
  for (const auto& [name, bytes] : outcome.outputs) {
    EXPECT_EQ(name.find("/."), std::string::npos) << "a temporary file is left: " << name;
    if (name == "p/index.html") {
      EXPECT_TRUE(bytes.ends_with("</html>\n"));
      if (outcome.exit_status == 0) {
        EXPECT_TRUE(bytes == clean.outputs.at(name));
      }
      continue;
    }
    EXPECT_TRUE(clean.outputs.count(name) && bytes == clean.outputs.at(name)) << name;
    (name[0] == 'r' ? results : pictures).insert(name.substr(2));
  }
  EXPECT_EQ(results, analysed);
  std::set<std::string> drawn;
  for (const std::string& name : pictures) drawn.insert(name.substr(0, name.size() - 4));
  EXPECT_EQ(drawn, analysed);
}

TEST(FaultInjection, EveryAllocationOfABatchFailsOnceAndFromThenOn) {
  // Each mode's allocations are shared among a few lanes, each a thread in
  // a folder of its own: lane t fails allocation t + 1, t + 1 + kLanes, ...
  // until a run makes fewer allocations than the number failed.
  constexpr long kLanes = 4;
  struct Run {
    long fail_at;
    Outcome outcome;
  };
  std::vector<Run> lanes[2][kLanes];
  Outcome clean[2];
  {
    std::vector<std::thread> threads;
    for (const bool from : {false, true}) {
      for (long lane = 0; lane < kLanes; ++lane) {
        threads.emplace_back([from, lane, &lanes, &clean] {
          TempDir dir;
          for (const char* name : {"a.txt", "b.txt", "c.txt"}) dir.write(name, series_of(12));
          if (lane == 0) {
            prepare_batch(dir);
            clean[from] = run_with_failure(dir, "", 0, false, kBatch);
          }
          for (long fail_at = lane + 1;; fail_at += kLanes) {
            prepare_batch(dir);
            lanes[from][lane].push_back(
                {fail_at, run_with_failure(dir, "", fail_at, from, kBatch)});
            if (!lanes[from][lane].back().outcome.injected) return;
          }
        });
      }
    }
    for (std::thread& thread : threads) thread.join();
  }
  std::map<std::string, int> counts;
  long points = 0;
  for (const bool from : {false, true}) {
    SCOPED_TRACE(from ? "from then on" : "once");
    ASSERT_EQ(clean[from].exit_status, 0) << clean[from].err;
    // Three results files, three pictures, the page.
    ASSERT_EQ(clean[from].outputs.size(), 7u);
    for (long lane = 0; lane < kLanes; ++lane) {
      const std::vector<Run>& runs = lanes[from][lane];
      ASSERT_GT(runs.size(), 1u) << "no allocation was ever failed";
      for (std::size_t k = 0; k + 1 < runs.size(); ++k) {
        SCOPED_TRACE("allocation " + std::to_string(runs[k].fail_at));
        check_batch(runs[k].outcome, clean[from]);
        if (::testing::Test::HasFatalFailure()) return;
        ++points;
        ++counts[std::string(from ? "from " : "once ") + "status " +
                 std::to_string(runs[k].outcome.exit_status)];
      }
      // The run made fewer allocations than the number failed: the clean run's outputs.
      EXPECT_EQ(runs.back().outcome.exit_status, 0);
      EXPECT_EQ(runs.back().outcome.outputs, clean[from].outputs);
    }
  }
  std::printf("batch allocation points tried: %ld\n", points);
  for (const auto& [outcome, count] : counts) std::printf("  %-20s %d\n", outcome.c_str(), count);
}

// ---- Tables, their series on threads ---------------------------------------------

// A table of `columns` value columns over `years` years.
std::string wide_table(int columns, int years) {
  std::string text = "ano";
  for (int c = 0; c < columns; ++c) text += ";P" + std::to_string(c);
  text += '\n';
  for (int y = 0; y < years; ++y) {
    text += std::to_string(1950 + y);
    for (int c = 0; c < columns; ++c) text += ";" + std::to_string((y * 37 + c * 11) % 23) + ",5";
    text += '\n';
  }
  return text;
}

// Two stations' days of `years` years, one under the other.
std::string daily_table(int years) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::string text = "posto,data,vazao\n";
  for (const char* station : {"A", "B"}) {
    for (int y = 0; y < years; ++y) {
      for (int m = 0; m < 12; ++m) {
        for (int d = 1; d <= kDays[m]; ++d) {
          char row[64];
          std::snprintf(row, sizeof row, "%s,%04d-%02d-%02d,%d.25\n", station, 1981 + y, m + 1, d,
                        (y * 31 + m * 7 + d) % 50);
          text += row;
        }
      }
    }
  }
  return text;
}

struct TableBatch {
  const char* name;
  std::string text;                    // t.csv
  std::vector<std::string> arguments;  // t.csv last
  std::size_t outputs;                 // results files and pictures, the page
  long stride;                         // every stride-th allocation is failed
};

// Whole rows only, each the clean run's (its own columns) or a failure with
// 41; every file kept is the clean run's, and no temporary file is left.
void check_table_batch(const Outcome& outcome, const Outcome& clean) {
  ASSERT_FALSE(outcome.hung);
  ASSERT_EQ(outcome.term_signal, 0) << outcome.err;
  EXPECT_EQ(outcome.err.find("terminate"), std::string::npos) << outcome.err;
  EXPECT_TRUE(complete_lines(outcome.err)) << outcome.err;
  ASSERT_TRUE(complete_lines(outcome.out)) << outcome.out;
  EXPECT_TRUE(outcome.exit_status == 0 || outcome.exit_status == 41) << outcome.err;
  const std::vector<std::string> clean_rows = lines_of(clean.out);
  const std::vector<std::string> rows = lines_of(outcome.out);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string> fields = fields_of(rows[i]);
    ASSERT_GT(fields.size(), 19u) << rows[i];
    if (fields[18] == "0") {
      // The rows keep the columns' order: row i is the clean run's row i.
      ASSERT_LT(i, clean_rows.size());
      const std::vector<std::string> expected = fields_of(clean_rows[i]);
      EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.begin() + 26),
                std::vector<std::string>(expected.begin(), expected.begin() + 26));
    } else {
      EXPECT_EQ(fields[18], "41") << rows[i];
    }
  }
  for (const auto& [name, bytes] : outcome.outputs) {
    EXPECT_EQ(name.find("/."), std::string::npos) << "a temporary file is left: " << name;
    if (name == "p/index.html") {
      EXPECT_TRUE(bytes.ends_with("</html>\n"));
      continue;
    }
    EXPECT_TRUE(clean.outputs.count(name) && bytes == clean.outputs.at(name)) << name;
  }
}

TEST(FaultInjection, AllocationsOfATablesThreadsAndOfAnAnnualTableFail) {
  const std::vector<TableBatch> batches = {
      {"8 columns at the default -j",
       wide_table(8, 14),
       {"--csv", "--results-dir", "r", "--plot", "p", "t.csv"},
       17,
       11},
      {"a daily table made annual, default -j",
       daily_table(3),
       {"--csv", "--by", "posto", "--annual", "max", "--results-dir", "r", "t.csv"},
       2,
       37},
  };
  // Every stride-th allocation of each run is failed, the lanes (threads
  // of the test, a folder each) taking turns; the threads of the run make
  // which allocation is the K-th vary from run to run, which the checks allow.
  constexpr long kLanes = 4;
  std::map<std::string, int> counts;
  long points = 0;
  for (const TableBatch& batch : batches) {
    SCOPED_TRACE(batch.name);
    for (const bool from : {false, true}) {
      SCOPED_TRACE(from ? "from then on" : "once");
      Outcome clean;
      std::vector<std::pair<long, Outcome>> lanes[kLanes];
      {
        std::vector<std::thread> threads;
        for (long lane = 0; lane < kLanes; ++lane) {
          threads.emplace_back([&, lane] {
            TempDir dir;
            dir.write("t.csv", batch.text);
            if (lane == 0) {
              prepare_batch(dir);
              clean = run_with_failure(dir, "", 0, false, batch.arguments);
            }
            for (long fail_at = 1 + lane * batch.stride;; fail_at += kLanes * batch.stride) {
              prepare_batch(dir);
              lanes[lane].emplace_back(fail_at,
                                       run_with_failure(dir, "", fail_at, from, batch.arguments));
              if (!lanes[lane].back().second.injected) return;
            }
          });
        }
        for (std::thread& thread : threads) thread.join();
      }
      ASSERT_EQ(clean.exit_status, 0) << clean.err;
      ASSERT_EQ(clean.outputs.size(), batch.outputs);
      for (long lane = 0; lane < kLanes; ++lane) {
        ASSERT_GT(lanes[lane].size(), 1u) << "no allocation was ever failed";
        for (std::size_t k = 0; k + 1 < lanes[lane].size(); ++k) {
          SCOPED_TRACE("allocation " + std::to_string(lanes[lane][k].first));
          check_table_batch(lanes[lane][k].second, clean);
          if (::testing::Test::HasFatalFailure()) return;
          ++points;
          ++counts[std::string(batch.name) + (from ? ", from " : ", once ") + "status " +
                   std::to_string(lanes[lane][k].second.exit_status)];
        }
      }
    }
  }
  std::printf("table allocation points tried: %ld\n", points);
  for (const auto& [outcome, count] : counts) std::printf("  %-55s %d\n", outcome.c_str(), count);
}

}  // namespace
