// The terminal front end end to end: the probe program in a real terminal
// (an 80 x 25 tmux pane), driven by keys and signals from outside.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/needs.h"
#include "tests/support/tmux_pane.h"

namespace {

using ::yard::testing::Pane;
using ::yard::testing::ShellCommand;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

class TmuxPane : public ::testing::Test {
 protected:
  void SetUp() override {
    YARD_NEED(::yard::testing::Have("tmux"), "tmux is not installed");
    const std::string probe = std::string(YARD_BINARY_DIR) + "/tests/tools/terminal_probe";
    ASSERT_TRUE(Exists(probe)) << probe;
    pane.emplace(ShellCommand{"PS1='$ ' sh"});
    ASSERT_TRUE(pane->started());
    dir_ = pane->dir().string();
    // The shell runs in the scratch folder and types only short names there,
    // so no line it types wraps, however deep the checkout or the temporary
    // folder lies.
    ASSERT_EQ(::symlink(probe.c_str(), (dir_ + "/probe").c_str()), 0);
    pane->line("ulimit -c 0; stty -g > before");
    ASSERT_TRUE(pane->waitUntil([&] { return Exists(dir_ + "/before") && !ReadFile(dir_ + "/before").empty(); }));
  }

  // Starts the probe; returns its pid once its picture is up.
  int startProbe(const std::string& colorterm = "truecolor") {
    std::filesystem::remove(dir_ + "/status");
    std::filesystem::remove(dir_ + "/after");
    pane->line("COLORTERM=" + colorterm + " ./probe");
    if (!pane->waitFor("P R O B E")) return 0;
    std::string s;
    if (!pane->waitUntil([&] { return (s = pane->screen()).find("p i d") != std::string::npos; })) return 0;
    // Each cell is two columns wide: "p i d   1 2 3".
    std::string digits;
    for (std::size_t i = s.find("p i d") + 5; i < s.size() && s[i] != '\n'; ++i)
      if (s[i] >= '0' && s[i] <= '9') digits += s[i];
    return digits.empty() ? 0 : std::stoi(digits);
  }
  // After the probe ended: its status, and the terminal as before.
  void expectRestored(const std::string& status) {
    // The shell's own commands, typed once it is back in front: what the
    // probe left behind, as the next program finds it.
    ASSERT_TRUE(pane->waitUntil([&] { return pane->format("#{pane_current_command}") == "sh"; })) << pane->screen();
    pane->line("echo $? > status.tmp; stty -g > after; mv status.tmp status");
    ASSERT_TRUE(pane->waitUntil([&] { return Exists(dir_ + "/status"); })) << pane->screen();
    EXPECT_EQ(ReadFile(dir_ + "/status"), status + "\n");
    EXPECT_EQ(ReadFile(dir_ + "/after"), ReadFile(dir_ + "/before"));
    EXPECT_EQ(pane->format("#{alternate_on} #{cursor_flag}"), "0 1");
    // What the shell writes next is in the terminal's own colours.
    pane->line("echo after-$((6*7))");
    ASSERT_TRUE(pane->waitFor("after-42"));
    std::string c = pane->colours();
    std::size_t at = c.rfind("after-42");
    std::size_t lineStart = c.rfind('\n', at);
    EXPECT_EQ(c.substr(lineStart + 1, at - lineStart - 1).find("\x1b["), std::string::npos)
        << c.substr(lineStart + 1, at - lineStart + 8);
  }

  std::optional<Pane> pane;
  std::string dir_;
};

TEST_F(TmuxPane, DrawsEchoesKeysAndEndsCleanly) {
  // A full pane: the start-up screen must scroll the terminal's own lines.
  pane->line("seq 1 40");
  ASSERT_TRUE(pane->waitFor("40\n$"));
  int pid = startProbe();
  ASSERT_GT(pid, 0) << pane->screen();
  EXPECT_EQ(pane->format("#{alternate_on} #{cursor_flag}"), "1 0");
  std::string s = pane->screen();
  EXPECT_EQ(s.substr(0, s.find('\n')), "P R O B E");
  // Block glyphs fill both columns of their cells, the double line too.
  EXPECT_NE(s.find("\u2588\u2588\u2588\u2588\u2588\u2588\u2550\u2550\u2550\u2550\u2550\u2550"), std::string::npos);
  EXPECT_NE(s.find("e n d"), std::string::npos);
  std::string c = pane->colours();
  EXPECT_NE(c.find("38;2;255;255;85"), std::string::npos) << "yellow 24-bit";
  EXPECT_NE(c.find("38;2;170;0;0"), std::string::npos) << "red 24-bit";

  pane->keys("Up");
  EXPECT_TRUE(pane->waitFor("k e y   0   7 2   # 1")) << pane->screen();
  pane->keys("a");
  EXPECT_TRUE(pane->waitFor("k e y   9 7   # 2")) << pane->screen();
  pane->keys("Escape");
  EXPECT_TRUE(pane->waitFor("k e y   2 7   # 3")) << pane->screen();
  pane->keys("C-Right");
  EXPECT_TRUE(pane->waitFor("k e y   0   1 1 6   # 4")) << pane->screen();
  pane->keys("F5");
  EXPECT_TRUE(pane->waitFor("k e y   0   6 3   # 5")) << pane->screen();
  // In raw mode these are keys, not signals.
  pane->keys("C-z");
  EXPECT_TRUE(pane->waitFor("k e y   2 6   # 6")) << pane->screen();
  pane->keys("C-c");
  EXPECT_TRUE(pane->waitFor("k e y   3   # 7")) << pane->screen();
  pane->keys("q");
  ASSERT_TRUE(pane->waitUntil([&] { return pane->format("#{pane_current_command}") == "sh"; })) << pane->screen();
  // Back on the normal screen: the lines as they scrolled, the start-up
  // screen's line after the command, the shell going on below it.
  std::vector<std::string> lines;
  std::stringstream normal(pane->screen());
  for (std::string line; std::getline(normal, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[21], "40");
  EXPECT_EQ(lines[22].substr(0, 12), "$ COLORTERM=");
  EXPECT_EQ(lines[23], "probe on the start-up screen");
  EXPECT_EQ(lines[24], "$");
  expectRestored("0");
}

// The game's speed calibration prints the clock on the start-up screen's
// second row; that row is below the user's lines, never one of them.
TEST_F(TmuxPane, StartupScreenLeavesTheUsersLinesAsTheyWere) {
  const std::string game = std::string(YARD_BINARY_DIR) + "/game/yardgame";
  YARD_NEED(Exists(game), "yardgame was not built (no terminal front end)");
  ASSERT_EQ(::symlink(game.c_str(), (dir_ + "/yardgame").c_str()), 0);
  struct Case {
    const char* name;
    const char* before;  // leaves the user's lines, the cursor below them
    const char* last;
  };
  const Case cases[] = {{"full pane", "seq 101 140", "140\n$"},
                        {"top of a cleared pane", "clear; seq 101 105", "105\n$"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pane->line(c.before);
    ASSERT_TRUE(pane->waitFor(c.last)) << pane->screen();
    const std::string before = pane->history();
    pane->line("./yardgame");
    ASSERT_TRUE(pane->waitFor(::yard::testing::Spaced("3) Exit"))) << pane->screen();
    pane->keys("3");
    ASSERT_TRUE(pane->waitUntil([&] { return pane->format("#{pane_current_command}") == "sh"; }))
        << pane->screen();
    // Everything the terminal held, in order, with the game's lines after it.
    const std::string after = pane->history();
    const std::string kept = before.substr(0, before.rfind("\n$") + 1);
    EXPECT_EQ(after.substr(0, kept.size()), kept) << after;
    EXPECT_NE(after.find("$ ./yardgame\ncalculating speed\n", kept.size()), std::string::npos) << after;
  }
}

// The questions the game asks at its start leave nothing: tmux and GNU
// screen take a string they do not know for a title (screen hands it to the
// terminal it runs in, here tmux), so the title stays as it was, and the
// start-up screen holds only the game's own text.
TEST_F(TmuxPane, StartupQuestionsLeaveNoTitleAndNoText) {
  const std::string game = std::string(YARD_BINARY_DIR) + "/game/yardgame";
  YARD_NEED(Exists(game), "yardgame was not built (no terminal front end)");
  YARD_NEED(::yard::testing::Have("screen"), "GNU screen is not installed");
  ASSERT_EQ(::symlink(game.c_str(), (dir_ + "/yardgame").c_str()), 0);
  // screen keeps its sockets in a folder only its user may enter.
  ASSERT_EQ(::mkdir((dir_ + "/screens").c_str(), 0700), 0);
  struct Case {
    const char* name;
    const char* command;
  };
  const Case cases[] = {{"tmux", "./yardgame"},
                        {"GNU screen in tmux", "SCREENDIR=$PWD/screens screen -q -c /dev/null ./yardgame"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pane->line("clear");
    ASSERT_TRUE(pane->waitUntil([&] { return pane->screen().rfind("$", 0) == 0; })) << pane->screen();
    const std::string title = pane->format("#{pane_title}");
    pane->line(c.command);
    ASSERT_TRUE(pane->waitFor(::yard::testing::Spaced("3) Exit"))) << pane->screen();
    pane->keys("3");
    ASSERT_TRUE(pane->waitUntil([&] { return pane->format("#{pane_current_command}") == "sh"; }))
        << pane->screen();
    EXPECT_EQ(title, pane->format("#{pane_title}"));
    if (std::string(c.name) == "tmux") {
      // The command, the calibration's text and clock, the prompt: nothing
      // else on any line.
      std::vector<std::string> lines;
      std::stringstream shown(pane->screen());
      for (std::string line; std::getline(shown, line);) lines.push_back(line);
      ASSERT_GE(lines.size(), 4u);
      EXPECT_EQ("$ ./yardgame", lines[0]);
      EXPECT_EQ("calculating speed", lines[1]);
      EXPECT_EQ(std::string::npos, lines[2].find_first_not_of(" .0123456789")) << lines[2];
      EXPECT_EQ("$", lines[3]);
      for (std::size_t i = 4; i < lines.size(); ++i) EXPECT_EQ("", lines[i]) << "line " << i + 1;
    }
  }
}

// mosh passes no COLORTERM and answers no question about colours, but keeps
// a 24-bit colour exactly: the probe over mosh (client and server on this
// machine, the client in the pane) sends its colours in 24 bits.
TEST_F(TmuxPane, OverMoshColoursAreExact) {
  YARD_NEED(::yard::testing::Have("mosh-server") && ::yard::testing::Have("mosh-client"), "mosh is not installed");
  const std::string probe = std::string(YARD_BINARY_DIR) + "/tests/tools/terminal_probe";
  const std::string started = ::yard::testing::Shell(
      "LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color mosh-server new -i 127.0.0.1 -p 60001:60999 -- env -u "
      "COLORTERM -u DISPLAY -u WAYLAND_DISPLAY " +
      ::yard::testing::Quote(probe) + " 2>&1");
  // "MOSH CONNECT port key", and the server's pid once it has detached.
  std::istringstream words(started.substr(std::min(started.find("MOSH CONNECT"), started.size())));
  std::string mosh, connect, port, key;
  words >> mosh >> connect >> port >> key;
  const std::size_t pidAt = started.find("pid = ");
  const int server = pidAt == std::string::npos ? 0 : std::atoi(started.c_str() + pidAt + 6);
  ASSERT_FALSE(key.empty()) << started;
  pane->line("LANG=C.UTF-8 MOSH_KEY=" + key + " mosh-client 127.0.0.1 " + port);
  const bool shown = pane->waitFor("P R O B E");
  const std::string colours = pane->colours();
  pane->keys("q");
  pane->waitUntil([&] { return pane->format("#{pane_current_command}") == "sh"; });
  if (server > 0) ::kill(server, SIGTERM);
  ASSERT_TRUE(shown) << pane->screen();
  EXPECT_NE(colours.find("38;2;255;255;85"), std::string::npos) << "yellow 24-bit";
  EXPECT_NE(colours.find("38;2;170;0;0"), std::string::npos) << "red 24-bit";
}

TEST_F(TmuxPane, TerminalRestoredAfterSignals) {
  struct Case {
    const char* name;
    int sig;
  };
  const Case cases[] = {{"TERM", SIGTERM}, {"HUP", SIGHUP}, {"INT", SIGINT}, {"QUIT", SIGQUIT}, {"SEGV", SIGSEGV}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int pid = startProbe();
    ASSERT_GT(pid, 0) << pane->screen();
    ASSERT_EQ(::kill(pid, c.sig), 0);
    expectRestored(std::to_string(128 + c.sig));
    pane->line("clear");
  }
}

TEST_F(TmuxPane, StopFromOutsideThenContinue) {
  int pid = startProbe();
  ASSERT_GT(pid, 0) << pane->screen();
  ASSERT_EQ(::kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(pane->waitUntil([&] { return pane->format("#{alternate_on} #{cursor_flag}") == "0 1"; })) << pane->screen();
  pane->line("stty -g > stopped");
  ASSERT_TRUE(pane->waitUntil([&] { return Exists(dir_ + "/stopped") && !ReadFile(dir_ + "/stopped").empty(); }));
  EXPECT_EQ(ReadFile(dir_ + "/stopped"), ReadFile(dir_ + "/before"));
  pane->line("fg");
  ASSERT_TRUE(pane->waitFor("P R O B E")) << pane->screen();
  EXPECT_EQ(pane->format("#{alternate_on} #{cursor_flag}"), "1 0");
  pane->keys("b");
  EXPECT_TRUE(pane->waitFor("k e y   9 8   # 1")) << pane->screen();
  pane->keys("q");
  expectRestored("0");
}

TEST_F(TmuxPane, SmallTerminalAsksToEnlargeThenRedraws) {
  int pid = startProbe("");
  ASSERT_GT(pid, 0) << pane->screen();
  std::string c = pane->colours();
  EXPECT_NE(c.find("38;5;227"), std::string::npos) << "yellow as the nearest xterm colour";
  pane->resize(70, 20);
  EXPECT_TRUE(pane->waitFor("needs 80 x 24, this terminal is 70 x 20")) << pane->screen();
  pane->resize(80, 24);
  EXPECT_TRUE(pane->waitFor("P R O B E")) << pane->screen();
  std::string s = pane->screen();
  EXPECT_EQ(s.find("needs"), std::string::npos);
  EXPECT_NE(s.find("e n d"), std::string::npos) << "row 24 shown on 24 rows";
  pane->keys("q");
  expectRestored("0");
}

}  // namespace
