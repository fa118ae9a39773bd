// SPDX-License-Identifier: MIT
// The renames that keep a batch's files, on a file system without the
// refusing rename: renameat2's RENAME_NOREPLACE and link() are made to fail
// as such systems fail them (this test's own definitions stand in for the C
// library's), and a taken name must still be refused, never replaced.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/pending_files.h"
#include "platform/platform.h"

namespace {

bool no_refusing_rename = false;  // renameat2 with flags fails with EINVAL
bool no_second_names = false;     // link fails with EPERM
int refused_calls = 0;            // of either, failed here

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

}  // namespace

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned flags) noexcept {
  if (no_refusing_rename && flags != 0) {
    ++refused_calls;
    errno = EINVAL;
    return -1;
  }
  using Real = int (*)(int, const char*, int, const char*, unsigned);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "renameat2"));
  return real(from_dir, from, to_dir, to, flags);
}

extern "C" int link(const char* from, const char* to) noexcept {
  if (no_second_names) {
    ++refused_calls;
    errno = EPERM;
    return -1;
  }
  using Real = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "link"));
  return real(from, to);
}

namespace {

class RenameFallback : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/hydrorand-rename-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // 0: the refusing rename; 1: a second name then; 2: a look, then the rename.
    no_refusing_rename = GetParam() >= 1;
    no_second_names = GetParam() >= 2;
    refused_calls = 0;
  }
  void TearDown() override {
    // The program's calls came here: the fallbacks were the ones taken.
    EXPECT_EQ(refused_calls > 0, GetParam() >= 1);
    no_refusing_rename = false;
    no_second_names = false;
    std::filesystem::remove_all(dir_);
  }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_P(RenameFallback, ATakenNameIsRefusedAndAFreeOneTaken) {
  write(file("new.tmp"), "new\n");
  write(file("out.txt"), "earlier\n");
  EXPECT_EQ(platform::rename_unless_taken(file("new.tmp"), file("out.txt")), EEXIST);
  EXPECT_EQ(read_all(file("out.txt")), "earlier\n");
  EXPECT_EQ(read_all(file("new.tmp")), "new\n");
  EXPECT_EQ(platform::rename_unless_taken(file("new.tmp"), file("free.txt")), 0);
  EXPECT_EQ(read_all(file("free.txt")), "new\n");
  EXPECT_FALSE(std::filesystem::exists(file("new.tmp")));
}

TEST_P(RenameFallback, KeepingWithoutReplaceLeavesAnEarlierOutputAsItWas) {
  PendingFile first;
  PendingFile second;
  ASSERT_EQ(write_pending(file("a.txt"), "a\n", first), 0);
  ASSERT_EQ(write_pending(file("b.txt"), "b\n", second), 0);
  write(file("b.txt"), "earlier\n");
  std::size_t failed = 0;
  EXPECT_EQ(keep_all({first, second}, false, failed), EEXIST);
  EXPECT_EQ(failed, 1u);
  EXPECT_EQ(read_all(file("b.txt")), "earlier\n");
  // The first, renamed before the refusal, is removed again; nothing is left.
  EXPECT_FALSE(std::filesystem::exists(file("a.txt")));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 1u);
}

INSTANTIATE_TEST_SUITE_P(Systems, RenameFallback, ::testing::Values(0, 1, 2));

}  // namespace
