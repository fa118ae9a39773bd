// The dialogue on a real terminal: the binary runs on a pseudo-terminal and
// is answered as a person would, prompt by prompt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/run_binary.h"

namespace {

class Terminal {
 public:
  explicit Terminal(const std::string& directory) {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      if (chdir(directory.c_str()) != 0) _exit(126);
      execl(HYDRORAND_BINARY, "hydrorand", static_cast<char*>(nullptr));
      _exit(127);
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

}  // namespace
