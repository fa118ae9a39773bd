// SPDX-License-Identifier: MIT
// Writing the index page into a folder: a new page, never over an earlier
// one, and failures that leave the folder as it was.
#include "index/index_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class IndexFile : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/hydrorand-index-file-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }

  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& item : fs::directory_iterator(dir_)) found.push_back(item.path().filename());
    std::sort(found.begin(), found.end());
    return found;
  }

  static std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  static std::vector<IndexEntry> one_entry() {
    IndexEntry entry;
    entry.series = "a.txt";
    entry.title = "A";
    entry.n = 3;
    return {entry};
  }

  std::vector<IndexEntry> entries_ = one_entry();
  fs::path dir_;
};

TEST_F(IndexFile, WritesThePageAndNothingElse) {
  ASSERT_EQ(write_index_file(dir_, entries_, false), 0);
  EXPECT_EQ(names(), std::vector<std::string>{"index.html"});
  EXPECT_EQ(contents(dir_ / "index.html"), render_index_html(entries_));
  const mode_t mask = ::umask(022);
  ::umask(mask);
  struct stat status {};
  ASSERT_EQ(::stat((dir_ / "index.html").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
}

TEST_F(IndexFile, WrittenAsTheBatchGoesEqualsThePageOfAllEntries) {
  // Enough entries that each part is written several times on the way.
  std::vector<IndexEntry> entries;
  for (int i = 0; i < 600; ++i) {
    IndexEntry entry;
    entry.series = "serie_" + std::to_string(i) + ".txt";
    entry.title =
        std::string(static_cast<std::size_t>(40 + i % 90), 'a' + static_cast<char>(i % 26));
    entry.n = 80;
    entry.n1 = 40;
    if (i % 7 == 3) {
      entry.status = 59;
      entry.message = "line 12: syntax error";
    }
    if (i % 5 == 1) entry.warnings = {"a warning about entry " + std::to_string(i)};
    entries.push_back(entry);
  }
  {
    IndexFileWriter writer(dir_, Language::portuguese, 0.05);
    for (const IndexEntry& entry : entries) writer.add(entry);
    ASSERT_EQ(writer.finish(false, network_of(entries, 0.05)), 0);
  }
  EXPECT_EQ(names(), std::vector<std::string>{"index.html"});
  const std::string page = contents(dir_ / "index.html");
  EXPECT_GT(page.size(), std::size_t{3} << 16);
  EXPECT_EQ(page, render_index_html(entries, Language::portuguese, 0.05));
}

TEST_F(IndexFile, NeverOverwritesAnEarlierPage) {
  std::ofstream(dir_ / "index.html") << "earlier";
  EXPECT_EQ(write_index_file(dir_, entries_, false), EEXIST);
  EXPECT_EQ(contents(dir_ / "index.html"), "earlier");
  EXPECT_EQ(names(), std::vector<std::string>{"index.html"});
}

TEST_F(IndexFile, ReplacesAnEarlierPageOnlyWhenAsked) {
  std::ofstream(dir_ / "index.html") << "earlier";
  ASSERT_EQ(write_index_file(dir_, entries_, true), 0);
  EXPECT_EQ(contents(dir_ / "index.html"), render_index_html(entries_));
  EXPECT_EQ(names(), std::vector<std::string>{"index.html"});
  // A folder under the name is never replaced.
  fs::remove(dir_ / "index.html");
  fs::create_directory(dir_ / "index.html");
  EXPECT_NE(write_index_file(dir_, entries_, true), 0);
  EXPECT_TRUE(fs::is_directory(dir_ / "index.html"));
  EXPECT_EQ(names(), std::vector<std::string>{"index.html"});
}

TEST_F(IndexFile, NeverWritesThroughALinkUnderThePageName) {
  fs::create_symlink(dir_ / "elsewhere.html", dir_ / "index.html");
  EXPECT_EQ(write_index_file(dir_, entries_, false), EEXIST);
  EXPECT_EQ(names(), std::vector<std::string>{"index.html"});
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere.html"));
}

TEST_F(IndexFile, MissingFolder) {
  EXPECT_EQ(write_index_file(dir_ / "none", entries_, false), ENOENT);
  EXPECT_TRUE(names().empty());
}

TEST_F(IndexFile, PageNameTakenByAFolderLeavesIt) {
  fs::create_directory(dir_ / "index.html");
  std::ofstream(dir_ / "index.html" / "keep") << "kept";
  EXPECT_EQ(write_index_file(dir_, entries_, false), EEXIST);
  EXPECT_EQ(names(), std::vector<std::string>{"index.html"});
  EXPECT_EQ(contents(dir_ / "index.html" / "keep"), "kept");
}

TEST_F(IndexFile, FolderNotWritableLeavesTheEarlierPage) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into any folder";
  std::ofstream(dir_ / "index.html") << "earlier";
  fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_EQ(write_index_file(dir_, entries_, false), EACCES);
  EXPECT_EQ(contents(dir_ / "index.html"), "earlier");
}

}  // namespace

namespace {

// The page written an entry at a time is the page rendered whole, in each
// language, with rows, warnings and failures; its parts leave nothing.
TEST_F(IndexFile, WrittenAnEntryAtATimeIsThePageRenderedWhole) {
  std::vector<IndexEntry> entries(3);
  entries[0].series = "a.txt";
  entries[0].title = "A <b>";
  entries[0].n = 12;
  entries[0].warnings = {"missing years"};
  entries[0].network_p = {0.5, 0.01, std::nullopt, 0.2};
  entries[1].series = "b.txt";
  entries[1].status = 29;
  entries[1].message = "file not found";
  entries[2].series = "c.txt";
  entries[2].n = 30;
  entries[2].network_p = {0.04, 0.3, 0.7, 0.9};
  for (const Language language : {Language::portuguese, Language::english}) {
    {
      IndexFileWriter writer(dir_, language, 0.1);
      for (const IndexEntry& entry : entries) writer.add(entry);
      ASSERT_EQ(writer.finish(true, network_of(entries, 0.1)), 0);
    }
    EXPECT_EQ(contents(dir_ / "index.html"), render_index_html(entries, language, 0.1));
    EXPECT_EQ(names(), std::vector<std::string>{"index.html"});
  }
  {
    // Given up (a stop): no page, no part left.
    IndexFileWriter writer(dir_ / "none", Language::portuguese, 0.05);
    writer.add(entries[0]);
    EXPECT_EQ(writer.finish(false, network_of(entries, 0.05)), ENOENT);
  }
  {
    IndexFileWriter writer(dir_, Language::portuguese, 0.05);
    writer.add(entries[0]);
  }
  EXPECT_EQ(names(), std::vector<std::string>{"index.html"});
}

}  // namespace
