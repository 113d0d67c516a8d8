// The terminal's answers over a slow link (ssh or mosh, which pass no
// COLORTERM): the probe on a pseudo-terminal whose far side answers its
// questions only after the start-up wait. The colours it asked about are
// still told, and the picture switches to them; no answer becomes a key.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/needs.h"

namespace {

using namespace std::chrono_literals;

const std::string kProbe = std::string(YARD_BINARY_DIR) + "/tests/tools/terminal_probe";

struct Case {
  const char* name;
  std::string nameAnswer;  // to the name and colour round
  const char* want;        // the probe's yellow as it is sent at the end
};

TEST(SlowLink, LateAnswersStillTellTheColoursAndAreNoKeys) {
  YARD_NEED(access(kProbe.c_str(), X_OK) == 0, "the probe is not built");
  const Case cases[] = {
      {"keeps 24-bit colour", "\x1bP>|XTerm(379)\x1b\\\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b[?64;1;2c", "38;2;255;255;85"},
      {"keeps 256 colours", "\x1bP1$r0;48;5;16m\x1b\\\x1b[?64;1;2c", "38;5;227"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int master = -1;
    winsize ws{25, 80, 0, 0};
    const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("TERM", "xterm-256color", 1);
      unsetenv("COLORTERM");
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      execl(kProbe.c_str(), kProbe.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // A link 150 ms each way: every answer leaves that long after its
    // question came, the first well after the start-up wait.
    struct Due {
      std::chrono::steady_clock::time_point at;
      std::string bytes;
    };
    std::vector<Due> due;
    std::string written;
    std::size_t seen = 0;
    bool answeredFirst = false, answeredSecond = false;
    const auto start = std::chrono::steady_clock::now();
    std::size_t switched = std::string::npos;
    while (std::chrono::steady_clock::now() < start + 10s) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 10) > 0) {
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        written.append(buf, static_cast<std::size_t>(n));
      }
      const auto now = std::chrono::steady_clock::now();
      if (written.find("\x1b[6n", seen) != std::string::npos) due.push_back({now + 300ms, "\x1b[1;1R"});
      if (!answeredFirst && written.find("\x1b[>c\x1b[c") != std::string::npos) {
        due.push_back({now + 300ms, "\x1b[>41;379;0c\x1b[?64;1;2c"});
        answeredFirst = true;
      }
      if (!answeredSecond && written.find("\x1bP$qm\x1b\\") != std::string::npos) {
        due.push_back({now + 300ms, c.nameAnswer});
        answeredSecond = true;
      }
      seen = written.size() >= 4 ? written.size() - 3 : 0;
      for (auto it = due.begin(); it != due.end();) {
        if (it->at <= now) {
          ASSERT_EQ(static_cast<ssize_t>(it->bytes.size()), write(master, it->bytes.data(), it->bytes.size()));
          it = due.erase(it);
        } else {
          ++it;
        }
      }
      if (answeredSecond && due.empty() && (switched = written.find(c.want)) != std::string::npos) break;
    }
    // Quiet a moment: a key from an answer would show now.
    for (auto end = std::chrono::steady_clock::now() + 300ms; std::chrono::steady_clock::now() < end;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        written.append(buf, static_cast<std::size_t>(n));
      }
    }
    // The probe shows a key it got as "key ... #n" on its screen.
    EXPECT_EQ(std::string::npos, written.find('#')) << "an answer taken for a key";
    // The question set a colour and reset it: the text a key brings sets
    // all of its colours, from nothing.
    ASSERT_EQ(1, write(master, "a", 1));
    for (auto end = std::chrono::steady_clock::now() + 5s;
         written.find('#') == std::string::npos && std::chrono::steady_clock::now() < end;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        written.append(buf, static_cast<std::size_t>(n));
      }
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(master);
    EXPECT_TRUE(answeredSecond) << "the colours were never asked after the late attributes";
    EXPECT_NE(std::string::npos, switched) << "the probe's colours never became " << c.want;
    const std::string question = "\x1bP$qm\x1b\\\x1b[0m";
    const std::size_t asked = written.find(question);
    ASSERT_NE(std::string::npos, asked);
    // The first SGR sequence after it.
    std::size_t sgr = std::string::npos;
    for (std::size_t at = written.find("\x1b[", asked + question.size());
         at != std::string::npos && sgr == std::string::npos; at = written.find("\x1b[", at + 2)) {
      std::size_t end = at + 2;
      while (end < written.size() && !(written[end] >= 0x40 && written[end] <= 0x7e)) ++end;
      if (end < written.size() && written[end] == 'm') sgr = at;
    }
    ASSERT_NE(std::string::npos, sgr) << "no colour set after the question";
    EXPECT_EQ('0', written[sgr + 2]) << testing::PrintToString(written.substr(sgr, 24));
  }
}

}  // namespace
