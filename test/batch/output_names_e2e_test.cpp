// SPDX-License-Identifier: MIT
// The names of the outputs, end to end on either system: every results file
// and picture lands inside --results-dir and --plot whatever the series'
// paths and the stations' keys hold (Windows' separators, a drive, "..",
// the bytes Windows refuses in a name), and a device's name is refused
// before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/program.h"
#include "support/run_binary.h"

namespace {

std::string series_text(int n) {
  std::string text = "Serie (mm)\n";
  for (int i = 0; i < n; ++i) {
    text += std::to_string(1950 + i) + " " + std::to_string((i * 37) % 101 + i) + ".5\n";
  }
  return text;
}

// Every file under `root`, by its path from there ('/' between folders).
std::set<std::string> tree(const std::string& root) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files.insert(std::filesystem::relative(entry.path(), root).generic_string());
    }
  }
  return files;
}

TEST(OutputNames, AStationKeyNeverLeavesTheOutputFolders) {
  TempDir dir;
  std::string table = "posto;ano;valor\n";
  const std::vector<std::string> keys = {"x\\..\\..\\..\\escaped", "y/../victim.txt",
                                         "a:b*c?\"d<e>f|g", "fim.", "tab\tkey"};
  for (const std::string& key : keys) {
    for (int year = 1950; year < 1970; ++year) {
      table += key + ";" + std::to_string(year) + ";" + std::to_string((year * 7) % 13 + 1) + "\n";
    }
  }
  std::filesystem::create_directories(dir.file("work/out"));
  dir.write("work/t.csv", table);
  dir.write("victim.txt", "kept\n");
  RunOptions options;
  options.directory = dir.file("work");
  options.arguments = {"--replace", "--by",   "posto", "--results-dir",
                       "out",       "--plot", "out",   "t.csv"};
  const RunResult run = run_hydrorand(options);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(dir.read("victim.txt"), "kept\n");
  // The keys' separators, the bytes Windows refuses and a trailing dot or
  // blank become '_', on every system alike.
  const std::set<std::string> stations = {"t.csv.x_.._.._.._escaped", "t.csv.y_.._victim.txt",
                                          "t.csv.a_b_c__d_e_f_g", "t.csv.fim_", "t.csv.tab_key"};
  std::set<std::string> expected;
  for (const std::string& name : stations) {
    expected.insert("work/out/" + name);
    expected.insert("work/out/" + name + ".svg");
  }
  expected.insert("work/out/index.html");
  expected.insert("work/t.csv");
  expected.insert("victim.txt");
  EXPECT_EQ(tree(dir.path()), expected);
}

TEST(OutputNames, ASeriesPathGivesItsOwnFileNameWhateverItsForm) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("work/sub"));
  std::filesystem::create_directories(dir.file("work/out"));
  dir.write("work/sub/p1.txt", series_text(20));
  dir.write("p2.txt", series_text(21));
  dir.write("work/p3.txt", series_text(22));
  // Windows separates a path at '\' and at a drive's ':' too; elsewhere the
  // same forms are written with '/'.
  const bool windows = runs_windows_program();
  const std::string absolute = shown_path(dir.file("work/p3.txt"));
  const std::vector<std::string> series =
      windows ? std::vector<std::string>{"sub\\p1.txt", "..\\p2.txt", absolute}
              : std::vector<std::string>{"sub/p1.txt", "../p2.txt", absolute};
  RunOptions options;
  options.directory = dir.file("work");
  options.arguments = {"--csv", "--results-dir", "out", "--plot", "out"};
  options.arguments.insert(options.arguments.end(), series.begin(), series.end());
  const RunResult run = run_hydrorand(options);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(
      tree(dir.path()),
      (std::set<std::string>{"p2.txt", "work/p3.txt", "work/sub/p1.txt", "work/out/p1.txt",
                             "work/out/p2.txt", "work/out/p3.txt", "work/out/p1.txt.svg",
                             "work/out/p2.txt.svg", "work/out/p3.txt.svg", "work/out/index.html"}));
}

TEST(OutputNames, ASeriesThatNamesAFolderIsRefusedBeforeAnyOutput) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("sub"));
  std::filesystem::create_directories(dir.file("out"));
  dir.write("a.txt", series_text(20));
  const RunResult run = run_command(dir, {"--csv", "--results-dir", "out", "sub/..", "a.txt"});
  EXPECT_EQ(run.exit_status, 43) << run.err;
  EXPECT_NE(run.err.find("file name specification error, results file out/.. (the series names "
                         "a folder, not a file) (43)"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(tree(dir.file("out")), (std::set<std::string>{"a.txt"}));
}

TEST(OutputNames, ADevicesNameIsRefusedOnWindowsBeforeAnythingIsWritten) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("out"));
  for (const std::string name : {"aux.txt", "Con", "nul.csv", "COM1.dat", "lpt9.txt"}) {
    dir.write(name, series_text(20));
  }
  dir.write("com10.txt", series_text(20));
  const RunResult run = run_command(dir, {"--replace", "--csv", "--results-dir", "out", "aux.txt",
                                          "Con", "nul.csv", "COM1.dat", "lpt9.txt", "com10.txt"});
  if (runs_windows_program()) {
    EXPECT_EQ(run.exit_status, 43) << run.err;
    EXPECT_NE(run.err.find("results file out/aux.txt (a device's name: CON, PRN, AUX, NUL, COM1-9 "
                           "and LPT1-9 name no file) (43)"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(tree(dir.file("out")), (std::set<std::string>{"com10.txt"}));
  } else {
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(tree(dir.file("out")).size(), 6u);
  }
}

}  // namespace
