// SPDX-License-Identifier: MIT
// The Windows layer's own behaviour, on Windows (under Wine in CI): UTF-8
// names at the system, the mapping of the system's errors, the console
// events' dispatch through the routine the system calls, and the real
// program's whole 32-bit statuses and exclusive creation against racing
// processes.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <string>
#include <vector>

#include "failures/failure.h"
#include "platform/platform.h"
#include "platform/win32.h"
#include "support/run_binary.h"

namespace platform {
// Defined in src/platform/win32.cpp: calls the routine registered by
// start_console_event_thread as the system does for `control_type`
// (CTRL_C_EVENT 0, CTRL_BREAK_EVENT 1, CTRL_CLOSE_EVENT 2, others), on the
// calling thread, for the events the system cannot raise under test. Gives
// what the routine gives (true when it took the event).
bool dispatch_console_event(unsigned long control_type);
}  // namespace platform

namespace {

// ---- Text ------------------------------------------------------------------------

TEST(Utf8, PortugueseLettersGoThereAndBack) {
  const std::string name = "precipita\xc3\xa7\xc3\xa3o_S\xc3\xa3o_Jo\xc3\xa3o.txt";
  std::wstring wide;
  ASSERT_TRUE(platform::utf8_to_wide(name, wide));
  EXPECT_EQ(wide, L"precipita\u00e7\u00e3o_S\u00e3o_Jo\u00e3o.txt");
  EXPECT_EQ(platform::wide_to_utf8(wide), name);
}

TEST(Utf8, BytesThatAreNotUtf8AreRefused) {
  std::wstring wide = L"stale";
  EXPECT_FALSE(platform::utf8_to_wide("s\xe9rie.txt", wide));  // Latin-1
  EXPECT_TRUE(wide.empty());
}

// ---- Errors ------------------------------------------------------------------------

TEST(Errors, SystemCodesMapOntoTheDiagnosticsOfErrno) {
  struct Case {
    unsigned long win32;
    int os_error;
    int diagnostic;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT, 29},
      {ERROR_PATH_NOT_FOUND, ENOENT, 29},
      {ERROR_FILE_EXISTS, EEXIST, 10},
      {ERROR_ALREADY_EXISTS, EEXIST, 10},
      {ERROR_ACCESS_DENIED, EACCES, 9},
      {ERROR_SHARING_VIOLATION, EACCES, 9},
      {ERROR_WRITE_PROTECT, EROFS, 9},
      {ERROR_INVALID_NAME, EINVAL, 43},
      {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG, 43},
      {ERROR_INVALID_DRIVE, ENODEV, 42},
      {ERROR_NOT_READY, ENXIO, 42},
      {ERROR_TOO_MANY_OPEN_FILES, EMFILE, 30},
      {ERROR_DISK_FULL, ENOSPC, 30},
      {ERROR_BROKEN_PIPE, EPIPE, 30},
      {ERROR_GEN_FAILURE, EIO, 30},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::errno_of(c.win32), c.os_error) << c.win32;
    EXPECT_EQ(platform::classify_open_failure(c.os_error).number, c.diagnostic) << c.win32;
  }
  // The descriptions read as on the other system.
  EXPECT_EQ(platform::os_error_text(EISDIR), "Is a directory");
  EXPECT_EQ(platform::os_error_text(ENOSPC), "No space left on device");
  EXPECT_EQ(platform::os_error_text(EBADF), "Bad file descriptor");
  EXPECT_EQ(platform::os_error_text(99999), "Unknown error 99999");
}

// ---- Files ------------------------------------------------------------------------

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t saved[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved);
    saved_ = saved;
    std::wstring wide;
    ASSERT_TRUE(platform::utf8_to_wide(dir_.path(), wide));
    ASSERT_NE(SetCurrentDirectoryW(wide.c_str()), 0);
  }
  void TearDown() override { SetCurrentDirectoryW(saved_.c_str()); }

  TempDir dir_;
  std::wstring saved_;
};

TEST_F(Files, ExclusiveCreationRefusesWhatExists) {
  const platform::Opened first = platform::create_exclusively("novo.txt");
  ASSERT_GE(first.fd, 3);
  EXPECT_EQ(platform::write_all(first.fd, "linha\r\n").os_error, 0);
  EXPECT_EQ(platform::flush_and_close(first.fd), 0);
  EXPECT_EQ(platform::create_exclusively("novo.txt").os_error, EEXIST);
  EXPECT_EQ(dir_.read("novo.txt"), "linha\r\n");  // written as bytes, never as text
  ASSERT_EQ(platform::make_directory("pasta"), 0);
  EXPECT_EQ(platform::make_directory("pasta"), EEXIST);
  EXPECT_EQ(platform::create_exclusively("pasta").os_error, EEXIST);
}

TEST_F(Files, RefusedOpensTellWhy) {
  ASSERT_EQ(platform::make_directory("pasta"), 0);
  dir_.write("ficheiro.txt", "x");
  struct Case {
    std::string name;
    int os_error;
  };
  const std::vector<Case> cases = {
      {"nao_existe.txt", ENOENT},
      {"nao/existe.txt", ENOENT},
      {"ficheiro.txt/dentro.txt", ENOTDIR},
      {"pasta", EISDIR},
      {std::string("se\0rie.txt", 10), EINVAL},
      {"s\xe9rie.txt", EILSEQ},
      {std::string(256, 'n'), ENAMETOOLONG},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::open_for_reading(c.name).os_error, c.os_error) << c.name;
  }
  EXPECT_EQ(platform::directory_state("pasta"), 0);
  EXPECT_EQ(platform::directory_state("ficheiro.txt"), ENOTDIR);
  EXPECT_EQ(platform::name_state("ficheiro.txt"), EEXIST);
  EXPECT_EQ(platform::name_state("outro.txt"), 0);
}

TEST_F(Files, APortugueseNameIsCreatedReadAndShownWhole) {
  const std::string name = "s\xc3\xa9rie_a\xc3\xa7ude.txt";
  const platform::Opened created = platform::create_exclusively(name);
  ASSERT_GE(created.fd, 0);
  EXPECT_EQ(platform::write_all(created.fd, "1971 612\n").os_error, 0);
  platform::close_file(created.fd);
  const platform::Opened opened = platform::open_for_reading(name);
  ASSERT_GE(opened.fd, 0);
  char buffer[64];
  const platform::ReadOutcome read = platform::read_some(opened.fd, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, read.count), "1971 612\n");
  EXPECT_EQ(platform::regular_file_size(opened.fd), 9);
  platform::close_file(opened.fd);
  const std::string full = platform::full_path(name);
  EXPECT_EQ(full, platform::current_directory() + "\\" + name);
  EXPECT_EQ(full.substr(1, 2), ":\\");
}

TEST_F(Files, RenamesReplaceOrRefuseATakenName) {
  dir_.write("a.tmp", "novo");
  dir_.write("b.txt", "velho");
  EXPECT_EQ(platform::rename_unless_taken("a.tmp", "b.txt"), EEXIST);
  EXPECT_EQ(dir_.read("b.txt"), "velho");
  EXPECT_EQ(platform::rename_replacing("a.tmp", "b.txt"), 0);
  EXPECT_EQ(dir_.read("b.txt"), "novo");
  EXPECT_FALSE(dir_.exists("a.tmp"));
  EXPECT_TRUE(platform::same_file_object("b.txt", ".\\b.txt"));
  EXPECT_FALSE(platform::same_file_object("b.txt", "."));
}

// ---- Console events ------------------------------------------------------------------

// The handler of a run never returns; this one leaves the test by throwing.
struct Handled {
  int event;
};
bool claims = true;
int claim_calls = 0;

bool claim() {
  ++claim_calls;
  return claims;
}
void handle(int event) {
  throw Handled{event};
}

TEST(ConsoleEvents, EachEventReachesTheHandlerByItsNumber) {
  platform::start_console_event_thread(claim, handle);
  claims = true;
  for (const unsigned long event : {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT}) {
    try {
      platform::dispatch_console_event(event);
      ADD_FAILURE() << "the handler was not called for " << event;
    } catch (const Handled& handled) {
      EXPECT_EQ(handled.event, static_cast<int>(event));
    }
  }
  // Logging off and shutting down are left to the system.
  claim_calls = 0;
  EXPECT_FALSE(platform::dispatch_console_event(CTRL_LOGOFF_EVENT));
  EXPECT_FALSE(platform::dispatch_console_event(CTRL_SHUTDOWN_EVENT));
  EXPECT_EQ(claim_calls, 0);
}

TEST(ConsoleEvents, AnEventDuringAnotherEndingIsLeftForIt) {
  platform::start_console_event_thread(claim, handle);
  claims = false;
  EXPECT_EQ(platform::take_raised_console_event(), -1);
  EXPECT_TRUE(platform::dispatch_console_event(CTRL_BREAK_EVENT));  // taken, not handled
  // The first event left stays; a later one does not replace it.
  EXPECT_TRUE(platform::dispatch_console_event(CTRL_C_EVENT));
  EXPECT_EQ(platform::take_raised_console_event(), 1);
  EXPECT_EQ(platform::take_raised_console_event(), -1);
  claims = true;
}

// ---- The program's statuses ------------------------------------------------------------

TEST(ProgramStatus, ASevereFailureEndsWithTheWholeCode) {
  TempDir dir;
  dir.write("existe.txt", "Serie\n1971 1\n");
  struct Case {
    std::string replies;
    unsigned long code;
  };
  const Case cases[] = {
      {"nao.txt\nr.txt\n", 0xC000001Du},          // 29: ERRORLEVEL -1073741795
      {"existe.txt\nexiste.txt\n", 0xC000000Au},  // 10
      {"", 0xC0000018u},                          // 24: the keyboard's input ends
  };
  for (const Case& c : cases) {
    const RunResult result = run_dialogue(dir, c.replies);
    EXPECT_EQ(static_cast<unsigned long>(static_cast<unsigned>(result.exit_status)), c.code)
        << c.replies << result.err;
  }
  const RunResult complete = run_dialogue(dir, "existe.txt\nr.txt\nN\n");
  EXPECT_EQ(complete.exit_status, 0) << complete.err;
}

// Several programs creating one results file at once: exactly one creates
// it, and every other is refused (10) without touching it.
TEST(ProgramStatus, ExclusiveCreationAgainstRacingProcesses) {
  TempDir dir;
  dir.write("serie.txt", "Serie\n1971 1\n1972 3\n1973 2\n1974 5\n1975 4\n1976 6\n");
  std::vector<HANDLE> processes;
  std::wstring program;
  ASSERT_TRUE(platform::utf8_to_wide(HYDRORAND_BINARY, program));
  std::wstring directory;
  ASSERT_TRUE(platform::utf8_to_wide(dir.path(), directory));
  constexpr int kRacers = 6;
  for (int i = 0; i < kRacers; ++i) {
    const std::string replies_name = "replies" + std::to_string(i);
    dir.write(replies_name, "serie.txt\nr.txt\nN\n");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    std::wstring replies;
    ASSERT_TRUE(platform::utf8_to_wide(dir.file(replies_name), replies));
    const HANDLE in = CreateFileW(replies.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit,
                                  OPEN_EXISTING, 0, nullptr);
    const HANDLE null =
        CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = null;
    startup.hStdError = null;
    PROCESS_INFORMATION process{};
    std::wstring command = L"\"" + program + L"\"";
    ASSERT_NE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             directory.c_str(), &startup, &process),
              0);
    CloseHandle(process.hThread);
    CloseHandle(in);
    CloseHandle(null);
    processes.push_back(process.hProcess);
  }
  int created = 0;
  int refused = 0;
  for (const HANDLE process : processes) {
    WaitForSingleObject(process, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    if (code == 0) ++created;
    if (code == 0xC000000Au) ++refused;
  }
  EXPECT_EQ(created, 1);
  EXPECT_EQ(refused, kRacers - 1);
  EXPECT_EQ(dir.read("r.txt").size(), 1272u);
}

}  // namespace
