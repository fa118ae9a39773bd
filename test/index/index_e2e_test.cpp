// SPDX-License-Identifier: MIT
// The index page end to end: the real binary with --plot DIR on series
// files in a temporary directory writes DIR/index.html after the batch,
// beside the pictures it links to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program.h"
#include "support/run_binary.h"

namespace {

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The files of the page's rows, in the order they stand.
std::vector<std::string> row_files(const std::string& page) {
  const std::size_t body = page.find("<tbody>");
  const std::size_t end = page.find("</tbody>", body);
  std::vector<std::string> files;
  // <td class="file" title="NAME"><div class="name"><bdi>NAME</bdi></div></td>
  const std::string open = "<td class=\"file\" title=\"";
  const std::string name = "<div class=\"name\"><bdi>";
  for (std::size_t at = page.find(open, body); at < end; at = page.find(open, at + 1)) {
    const std::size_t text = page.find(name, at) + name.size();
    files.push_back(page.substr(text, page.find("</bdi>", at) - text));
  }
  return files;
}

std::string series_text(const std::string& title, int n) {
  std::string text = title + "\n";
  for (int i = 0; i < n; ++i) {
    text += std::to_string(1971 + i) + " " + std::to_string(500 + (i * 37) % 101) + "\n";
  }
  return text;
}

TEST(IndexPageRun, OneRowPerSeriesInArgumentOrderWhateverTheJobs) {
  TempDir dir;
  std::vector<std::string> series;
  for (int i = 0; i < 12; ++i) {
    series.push_back("s" + std::to_string(11 - i) + ".txt");
    dir.write(series.back(), series_text("Serie " + std::to_string(i), 12 + i));
  }
  series.insert(series.begin() + 5, "missing.txt");
  std::string first_page;
  for (const std::string jobs : {"1", "4"}) {
    std::vector<std::string> arguments = {"-j", jobs, "--plot", "out" + jobs};
    arguments.insert(arguments.end(), series.begin(), series.end());
    const RunResult run = run_command(dir, arguments);
    EXPECT_EQ(run.exit_status, 29) << run.err;  // the missing series
    const std::string page = dir.read("out" + jobs + "/index.html");
    EXPECT_EQ(row_files(page), series);
    EXPECT_EQ(count(page, "<tr class=\"failed\">"), 1u);
    EXPECT_EQ(count(page, "<td class=\"picture\"><a href=\"s"), 12u);
    EXPECT_NE(page.find("<td class=\"file\">missing.txt</td><td>29</td><td class=\"message\">"
                        "ficheiro nao encontrado</td>"),
              std::string::npos);
    if (first_page.empty()) first_page = page;
    EXPECT_EQ(page, first_page) << "-j " << jobs;
  }
}

TEST(IndexPageRun, AnEarlierPageIsReplacedOnlyWithReplace) {
  TempDir dir;
  dir.write("a.txt", series_text("A", 20));
  dir.write("b.txt", series_text("B", 20));
  ASSERT_EQ(run_command(dir, {"--plot", "out", "a.txt"}).exit_status, 0);
  const std::string page = dir.read("out/index.html");
  ASSERT_EQ(row_files(page), std::vector<std::string>{"a.txt"});
  // Refused before b.txt is analysed: nothing of it is written.
  const RunResult again = run_command(dir, {"--plot", "out", "b.txt"});
  EXPECT_EQ(again.exit_status, 10);
  EXPECT_EQ(again.err,
            "hydrorand: out/index.html: cannot overwrite existing file (--replace replaces it) "
            "(10)\n");
  EXPECT_EQ(again.out, "");
  EXPECT_FALSE(dir.exists("out/b.txt.svg"));
  EXPECT_EQ(dir.read("out/index.html"), page);
  const RunResult replaced = run_command(dir, {"--plot", "out", "--replace", "b.txt"});
  EXPECT_EQ(replaced.exit_status, 0) << replaced.err;
  EXPECT_EQ(row_files(dir.read("out/index.html")), std::vector<std::string>{"b.txt"});
}

TEST(IndexPageRun, HostileTitleAndNameAreText) {
  SKIP_FOR_WINDOWS_PROGRAM("a file name cannot hold < or >");
  TempDir dir;
  const std::string name = "<img src=x onerror=alert(1)>.txt";
  dir.write(name, series_text("<script>alert(2)</script> & co", 20));
  const RunResult run = run_command(dir, {"--plot", "out", name});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  const std::string page = dir.read("out/index.html");
  EXPECT_EQ(count(page, "<script"), 1u);
  EXPECT_EQ(count(page, "<img"), 1u);  // the thumbnail, its name percent-encoded
  EXPECT_NE(page.find("<img src=\"%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E.txt.svg\""),
            std::string::npos);
  const std::string title = "&lt;script&gt;alert(2)&lt;/script&gt; &amp; co";
  EXPECT_NE(page.find("<td class=\"title\" title=\"" + title + "\"><div class=\"clip\">" + title +
                      "</div></td>"),
            std::string::npos);
  const std::string file = "&lt;img src=x onerror=alert(1)&gt;.txt";
  EXPECT_NE(page.find("<td class=\"file\" title=\"" + file + "\"><div class=\"name\"><bdi>" + file +
                      "</bdi></div></td>"),
            std::string::npos);
}

// The pictures' folder is made with its parents; one that cannot be made is
// reported once, before any series.
TEST(IndexPageRun, PicturesFolderIsMadeOrReportedOnceBeforeAnySeries) {
  TempDir dir;
  dir.write("a.txt", series_text("A", 20));
  dir.write("b.txt", series_text("B", 20));
  dir.write("out", "not a folder");
  const RunResult run = run_command(dir, {"--csv", "--plot", "out/sub", "a.txt", "b.txt"});
  EXPECT_EQ(run.exit_status, 29);
  EXPECT_EQ(run.err,
            "hydrorand: pictures directory out/sub: file not found (Not a directory) (29)\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(dir.read("out"), "not a folder");
  const RunResult made = run_command(dir, {"--csv", "--plot", "p/q/r", "a.txt", "b.txt"});
  EXPECT_EQ(made.exit_status, 0) << made.err;
  EXPECT_TRUE(dir.exists("p/q/r/a.txt.svg"));
  EXPECT_TRUE(dir.exists("p/q/r/index.html"));
}

TEST(IndexPageRun, PlotNeedsAFolder) {
  TempDir dir;
  const RunResult run = run_command(dir, {"--plot", "", "a.txt"});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "hydrorand: --plot needs a directory");
}

}  // namespace
