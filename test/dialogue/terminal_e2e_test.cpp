// SPDX-License-Identifier: MIT
// The dialogue on a real terminal: the binary runs on a pseudo-terminal and
// is answered as a person would, prompt by prompt; keys that end the run are
// typed at each prompt, and the terminal's window is closed under it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/dialogue.h"
#include "support/program.h"
#include "support/run_binary.h"

namespace {

// A Windows console is not a pseudo-terminal: these runs cannot be made
// for the Windows program.
constexpr const char* kNoTerminal = "a console is no pseudo-terminal";

class Terminal {
 public:
  // With `error_file`, standard error goes there instead of the terminal, so
  // that what the program reports after the terminal is gone can be read.
  explicit Terminal(const std::string& directory, const std::string& error_file = "") {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      if (!error_file.empty()) {
        const int err = open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0 || dup2(err, 2) < 0) _exit(126);
        close(err);
      }
      if (chdir(directory.c_str()) != 0) _exit(126);
      exec_program();
    }
  }
  ~Terminal() {
    if (master_ >= 0) close(master_);
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0 && master_ >= 0; }

  // Reads what the program writes until the screen output ends with `text`
  // and nothing more arrives for a moment: the program then waits for a reply
  // with the cursor right after `text`.
  ::testing::AssertionResult waits_after(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const bool quiet = !read_some(200);
      if (quiet && screen_.size() >= text.size() &&
          screen_.compare(screen_.size() - text.size(), text.size(), text) == 0) {
        return ::testing::AssertionSuccess();
      }
    }
    return ::testing::AssertionFailure()
           << "screen does not end with \"" << text << "\"; it holds: \"" << screen_ << "\"";
  }

  // Reads what the program writes until the screen ends with `text`, and
  // not a moment longer: the program may not have begun its read yet.
  ::testing::AssertionResult shows(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (screen_.size() >= text.size() &&
          screen_.compare(screen_.size() - text.size(), text.size(), text) == 0) {
        return ::testing::AssertionSuccess();
      }
      read_some(100);
    }
    return ::testing::AssertionFailure()
           << "screen does not end with \"" << text << "\"; it holds: \"" << screen_ << "\"";
  }

  // Closes the terminal's window: the master side goes, and the kernel hangs
  // the terminal up under the program.
  void close_window() {
    close(master_);
    master_ = -1;
  }

  // The status of a program that exits (-1 when a signal ended it), without
  // reading the terminal any more.
  int wait_exit_after_close() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  int wait_exit() {
    // Drain the terminal so the program never blocks on it.
    while (read_some(100)) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& screen() const { return screen_; }

 private:
  bool read_some(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    screen_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string screen_;
};

TEST(Terminal, EachPromptWaitsWithTheCursorAfterItAndTakesTheTypedReply) {
  SKIP_FOR_WINDOWS_PROGRAM(kNoTerminal);
  TempDir dir;
  std::string series = "Serie\n";
  for (int i = 0; i < 15; ++i)
    series += std::to_string(1950 + i) + " " + std::to_string(i % 7) + "\n";
  dir.write("serie.txt", series);

  Terminal terminal(dir.path());
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.waits_after("Nome do Ficheiro com a Serie Hidrologica (<20 caract.): --> "));
  EXPECT_NE(terminal.screen().find("TESTES DE ALEATORIEDADE"), std::string::npos);
  terminal.type("serie.txt\r");
  ASSERT_TRUE(terminal.waits_after("Nome do ficheiro com os resultados (<20 caract.): -->"));
  // The typed reply is echoed on the prompt's own line, and the next bell
  // line starts on the line after it.
  EXPECT_NE(terminal.screen().find("--> serie.txt\r\n \a\r"), std::string::npos);
  terminal.type("saida.txt\r");
  const std::string question =
      "Pretende indicar ultima posicao da primeira sub-serie (Sim = S, Nao = N?: -->";
  ASSERT_TRUE(terminal.waits_after(question));
  terminal.type("talvez\r");
  ASSERT_TRUE(terminal.waits_after("-->talvez\r\n \a\r\r\n " + question));
  terminal.type("S\r");
  ASSERT_TRUE(terminal.waits_after(
      "Introduza valor da ultima posicao cronologica da primeira subserie (inteiro) = "));
  terminal.type("7\r");
  EXPECT_EQ(terminal.wait_exit(), 0);

  const std::string file = dir.read("saida.txt");
  EXPECT_EQ(file.size(), 1272u);
  EXPECT_NE(file.find(" Resultados para a serie do ficheiro: serie.txt           \r\n"),
            std::string::npos);
}

// ---- Keys and the closing of the window at each prompt ---------------------------

std::string series_of_15() {
  std::string series = "Serie\n";
  for (int i = 0; i < 15; ++i)
    series += std::to_string(1950 + i) + " " + std::to_string(i % 7) + "\n";
  return series;
}

struct Prompt {
  const char* name;
  std::vector<std::string> replies;  // typed at the prompts before it
  std::string text;                  // what the screen ends with while it waits
  bool results_open;                 // the results file holds its first 23 lines
};

// A reply typed is echoed after its prompt, and the next prompt comes after
// its bell line: the screen then ends with the prompt's text.
const Prompt kPrompts[] = {
    {"series file", {}, kSeriesPrompt, false},
    {"results file", {"serie.txt"}, kResultsPrompt, false},
    {"sub-series question", {"serie.txt", "saida.txt"}, kQuestion, true},
    {"end position", {"serie.txt", "saida.txt", "S"}, kEndPrompt, true},
};

std::size_t line_count(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text) count += c == '\n' ? 1 : 0;
  return count;
}

// Starts the run and answers up to the prompt; false when it never came.
::testing::AssertionResult reach(Terminal& terminal, const Prompt& prompt) {
  if (!terminal.started()) return ::testing::AssertionFailure() << "no terminal";
  for (std::size_t i = 0; i < prompt.replies.size(); ++i) {
    if (auto shown = terminal.shows(kPrompts[i].text); !shown) return shown;
    terminal.type(prompt.replies[i] + "\r");
  }
  return terminal.shows(prompt.text);
}

// The window closed while a prompt waits, many times at each prompt: the
// hangup makes the pending read fail or end at the moment the event comes,
// and the event is what must be reported.
TEST(Terminal, ClosingTheWindowAtEachPromptReportsWindowClose) {
  SKIP_FOR_WINDOWS_PROGRAM(kNoTerminal);
  constexpr int kRounds = 50;
  for (const Prompt& prompt : kPrompts) {
    SCOPED_TRACE(prompt.name);
    int window_close = 0;
    for (int round = 0; round < kRounds; ++round) {
      TempDir dir;
      dir.write("serie.txt", series_of_15());
      const std::string err_file = dir.file("stderr");
      Terminal terminal(dir.path(), err_file);
      ASSERT_TRUE(reach(terminal, prompt));
      terminal.close_window();
      const int status = terminal.wait_exit_after_close();
      const std::string err = read_file(err_file);
      EXPECT_EQ(status, 2) << "round " << round << ": " << err;
      EXPECT_EQ(err, "hydrorand: error (200): program aborting due to window-CLOSE event\r\n")
          << "round " << round;
      if (prompt.results_open) {
        EXPECT_EQ(line_count(dir.read("saida.txt")), 23u) << "round " << round;
      } else {
        EXPECT_FALSE(dir.exists("saida.txt"));
      }
      if (status == 2) ++window_close;
    }
    EXPECT_EQ(window_close, kRounds);
  }
}

struct Key {
  const char* name;
  std::string keys;
  int status;
  std::string err;  // the first line on standard error
};

const Key kKeys[] = {
    {"control-C", "\x03", 0, "hydrorand: error (200): program aborting due to control-C event"},
    {"control-\\", "\x1c", 1,
     "hydrorand: error (200): program aborting due to control-BREAK event"},
    {"control-D", "\x04", 24,
     "hydrorand: severe (24): end-of-file during read, unit -4, file CONIN$"},
};

TEST(Terminal, KeysThatEndTheRunAtEachPrompt) {
  SKIP_FOR_WINDOWS_PROGRAM(kNoTerminal);
  for (const Prompt& prompt : kPrompts) {
    for (const Key& key : kKeys) {
      SCOPED_TRACE(std::string(key.name) + " at " + prompt.name);
      TempDir dir;
      dir.write("serie.txt", series_of_15());
      const std::string err_file = dir.file("stderr");
      Terminal terminal(dir.path(), err_file);
      ASSERT_TRUE(reach(terminal, prompt));
      terminal.type(key.keys);
      EXPECT_EQ(terminal.wait_exit(), key.status);
      const std::string err = read_file(err_file);
      EXPECT_EQ(err.substr(0, err.find("\r\n")), key.err) << err;
      if (prompt.results_open) {
        EXPECT_EQ(line_count(dir.read("saida.txt")), 23u);
      } else {
        EXPECT_FALSE(dir.exists("saida.txt"));
      }
    }
  }
}

// The window closed right after a reply is typed: the run may meet the
// hangup reading the next reply or writing the next prompt; either way the
// closing of the window is what is reported, and a results file that was
// created keeps only complete lines.
TEST(Terminal, ClosingTheWindowRightAfterAReplyReportsWindowClose) {
  SKIP_FOR_WINDOWS_PROGRAM(kNoTerminal);
  const std::string typed[] = {"serie.txt\r", "serie.txt\rsaida.txt\r",
                               "serie.txt\rsaida.txt\rS\r"};
  for (const std::string& keys : typed) {
    SCOPED_TRACE(keys);
    for (int round = 0; round < 30; ++round) {
      TempDir dir;
      dir.write("serie.txt", series_of_15());
      const std::string err_file = dir.file("stderr");
      Terminal terminal(dir.path(), err_file);
      ASSERT_TRUE(reach(terminal, kPrompts[0]));
      terminal.type(keys);
      terminal.close_window();
      const int status = terminal.wait_exit_after_close();
      EXPECT_EQ(status, 2) << "round " << round << ": " << read_file(err_file);
      EXPECT_EQ(read_file(err_file),
                "hydrorand: error (200): program aborting due to window-CLOSE event\r\n");
      if (dir.exists("saida.txt")) {
        const std::string results = dir.read("saida.txt");
        EXPECT_TRUE(results.empty() || results.back() == '\n');
      }
    }
  }
}

}  // namespace
