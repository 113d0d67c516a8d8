// The game on a pseudo-terminal whose far side chooses when each byte goes:
// keys a player types apart in time, and answers to the start-up questions
// that come seconds late, as over a slow link.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/needs.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kGame = fs::path(YARD_BINARY_DIR) / "game" / "yardgame";

// Just enough of a terminal to read the text the game shows: cursor moves
// and text land in an 80 x 25 grid; every other sequence, and every string
// (a question), is passed over.
class LooseScreen {
 public:
  LooseScreen() : rows_(25, std::u32string(80, U' ')) {}
  void feed(const std::string& bytes) {
    for (char c : bytes) take(static_cast<unsigned char>(c));
  }
  bool shows(const std::string& ascii) const {
    const std::u32string wanted(ascii.begin(), ascii.end());
    for (const std::u32string& r : rows_)
      if (r.find(wanted) != std::u32string::npos) return true;
    return false;
  }

 private:
  void take(unsigned char b) {
    if (mode_ == kString) {
      if (b == 0x1b || b == 7) mode_ = b == 7 ? kText : kEsc;
      return;
    }
    if (mode_ == kEsc) {
      if (b == '[') {
        mode_ = kCsi;
        params_.clear();
      } else {
        mode_ = (b == '_' || b == 'P' || b == ']') ? kString : kText;
      }
      return;
    }
    if (mode_ == kCsi) {
      if (b < 0x40 || b > 0x7e) {
        params_ += static_cast<char>(b);
        return;
      }
      mode_ = kText;
      csi(static_cast<char>(b));
      return;
    }
    if (b == 0x1b) {
      mode_ = kEsc;
    } else if (b == '\r') {
      col_ = 0;
    } else if (b == '\n') {
      row_ = std::min(row_ + 1, 24);
    } else if (b >= 0x20 && b < 0x80) {
      put(b);
    } else if (b >= 0xc0) {
      put(U'#');  // a glyph; its continuation bytes are passed over
    }
  }
  void put(char32_t ch) {
    if (row_ < 25 && col_ < 80) rows_[row_][col_] = ch;
    ++col_;
  }
  int param(std::size_t k, int dflt) const {
    std::size_t start = 0;
    for (std::size_t i = 0; i < k; ++i) {
      start = params_.find(';', start);
      if (start == std::string::npos) return dflt;
      ++start;
    }
    const int v = std::atoi(params_.c_str() + start);
    return v > 0 ? v : dflt;
  }
  void csi(char final) {
    if (!params_.empty() && params_[0] == '?') {
      if (params_ == "?1049h" || params_ == "?1049l") clear();
      return;
    }
    switch (final) {
      case 'H':
        row_ = param(0, 1) - 1, col_ = param(1, 1) - 1;
        break;
      case 'G':
        col_ = param(0, 1) - 1;
        break;
      case 'C':
        col_ += param(0, 1);
        break;
      case 'J':
        clear();
        break;
      default:
        break;
    }
  }
  void clear() {
    for (std::u32string& r : rows_) r.assign(80, U' ');
  }
  enum Mode { kText, kEsc, kCsi, kString };
  Mode mode_ = kText;
  std::string params_;
  std::vector<std::u32string> rows_;
  int row_ = 0, col_ = 0;
};

class TimedPty {
 public:
  TimedPty() {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_ = ::forkpty(&fd_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      ::setenv("TERM", "xterm-256color", 1);
      ::execl(kGame.c_str(), kGame.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    started_ = Clock::now();
  }
  ~TimedPty() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  bool started() const { return pid_ > 0; }
  double sinceStart() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }
  void send(const std::string& bytes) { (void)!::write(fd_, bytes.data(), bytes.size()); }
  // Reads what the game writes until `done` holds, the game ends, or
  // `seconds` pass; true when `done` held.
  template <typename Done>
  bool readUntil(Done done, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (Clock::now() >= until || !alive()) return done();
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) continue;
      screen.feed(std::string(buf, static_cast<std::size_t>(n)));
    }
    return true;
  }
  bool waitFor(const std::string& text, double seconds = 20) {
    return readUntil([&] { return screen.shows(text); }, seconds);
  }
  // Whether the game still runs; once it has ended, its exit status is kept.
  bool alive() {
    if (status_ >= 0) return false;
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) != pid_) return true;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
  }
  bool endsWithin(double seconds) {
    return readUntil([&] { return !alive(); }, seconds) && status_ == 0;
  }
  LooseScreen screen;

 private:
  int fd_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  Clock::time_point started_;
};

void Pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// The far side answers the cursor question at once and no other: a
// terminal of cells.
void AnswerCursor(TimedPty& pty) { pty.send("\x1b[3;1R\x1b[?62;22c"); }

// A player presses Esc and the other a letter a tenth of a second later:
// the Esc ends the match at once, as it does alone.
TEST(TerminalTimedKeys, EscThenALetterEndsTheMatch) {
  YARD_NEED(fs::exists(kGame), "the game is not built");
  struct Case {
    const char* name;
    std::string after;  // what the other player types 100 ms after the Esc
  };
  const Case cases[] = {{"a letter", "d"}, {"a shot key", "l"}, {"a digit", "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimedPty pty;
    ASSERT_TRUE(pty.started());
    AnswerCursor(pty);
    ASSERT_TRUE(pty.waitFor("1 )   T h e   G a m e"));
    pty.send("1");
    ASSERT_TRUE(pty.waitFor("C h o i c e ?"));
    pty.send("1\r");
    ASSERT_TRUE(pty.waitFor("P 1   H e a l t h"));
    pty.send("\x1b");
    Pause(0.1);
    pty.send(c.after);
    EXPECT_TRUE(pty.endsWithin(1.5)) << "the match goes on";
  }
}

// The answers to every start-up question come long after the game stopped
// waiting for them (a round trip of seconds), whole or split by the network:
// none of their bytes is a key. The kitty answer's "31" would end the game at
// the title, the cursor report on row 1 would be Ctrl+F3.
TEST(TerminalTimedKeys, LateAnswersAreNoKeys) {
  YARD_NEED(fs::exists(kGame), "the game is not built");
  const std::string answers = "\x1b[1;5R\x1b_Gi=31;OK\x1b\\\x1b[6;13;6t\x1b[?1;0;256S\x1b[?80;2$y\x1b[?62;4c";
  struct Case {
    const char* name;
    std::vector<std::string> parts;  // sent 300 ms apart
  };
  const Case cases[] = {
      {"whole", {answers}},
      {"split inside the graphics answer and the mode report",
       {answers.substr(0, 14), answers.substr(14, 30), answers.substr(44)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimedPty pty;
    ASSERT_TRUE(pty.started());
    ASSERT_TRUE(pty.waitFor("1 )   T h e   G a m e"));
    pty.readUntil([&] { return pty.sinceStart() > 3.5; }, 4);
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      if (i > 0) Pause(0.3);
      pty.send(c.parts[i]);
    }
    pty.send("1");
    ASSERT_TRUE(pty.waitFor("C h o i c e ?")) << "the answers acted as keys";
    pty.send("1\r");
    ASSERT_TRUE(pty.waitFor("P 1   H e a l t h"));
    pty.send("\x1b");
    EXPECT_TRUE(pty.endsWithin(1.5));
  }
}

}  // namespace
