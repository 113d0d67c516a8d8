// The terminal front end end to end: the probe program in a real terminal
// (an 80 x 25 tmux pane), driven by keys and signals from outside.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "tests/support/files.h"
#include "tests/support/needs.h"

namespace {

using ::yard::testing::Shell;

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
    std::string tmpl = (std::filesystem::temp_directory_path() / "yard-tmux-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    socket_ = "yard-probe-" + std::to_string(::getpid());
    const std::string probe = std::string(YARD_BINARY_DIR) + "/tests/tools/terminal_probe";
    ASSERT_TRUE(Exists(probe)) << probe;
    // The shell runs in the scratch folder and types only short names there,
    // so no line it types wraps, however deep the checkout or the temporary
    // folder lies.
    ASSERT_EQ(::symlink(probe.c_str(), (dir_ + "/probe").c_str()), 0);
    tmux("-f /dev/null new-session -d -x 80 -y 25 -s probe -c '" + dir_ +
         "' \"env -u DISPLAY -u WAYLAND_DISPLAY PS1='$ ' sh\"");
    tmux("set-option -g status off");
    send("ulimit -c 0; stty -g > before", true);
    ASSERT_TRUE(waitFor([&] { return Exists(dir_ + "/before") && !ReadFile(dir_ + "/before").empty(); }));
  }
  void TearDown() override {
    if (!socket_.empty()) tmux("kill-server");
    if (!dir_.empty()) Shell("rm -rf '" + dir_ + "'");
  }

  std::string tmux(const std::string& args) { return Shell("tmux -L " + socket_ + " " + args + " 2>/dev/null"); }
  void send(const std::string& text, bool enter) {
    tmux("send-keys -t probe -l '" + text + "'");
    if (enter) tmux("send-keys -t probe Enter");
  }
  void key(const std::string& name) { tmux("send-keys -t probe " + name); }
  std::string screen() { return tmux("capture-pane -p -t probe"); }
  std::string colours() { return tmux("capture-pane -p -e -t probe"); }
  std::string format(const std::string& f) { return tmux("display-message -p -t probe '" + f + "'"); }

  template <typename F>
  bool waitFor(F done) {
    for (int i = 0; i < 400; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  bool screenShows(const std::string& text) {
    return waitFor([&] { return screen().find(text) != std::string::npos; });
  }

  // Starts the probe; returns its pid once its picture is up.
  int startProbe(const std::string& colorterm = "truecolor") {
    Shell("rm -f '" + dir_ + "/status' '" + dir_ + "/after'");
    send("COLORTERM=" + colorterm + " ./probe", true);
    if (!screenShows("P R O B E")) return 0;
    std::string s;
    if (!waitFor([&] { return (s = screen()).find("p i d") != std::string::npos; })) return 0;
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
    ASSERT_TRUE(waitFor([&] { return format("#{pane_current_command}") == "sh\n"; })) << screen();
    send("echo $? > status.tmp; stty -g > after; mv status.tmp status", true);
    ASSERT_TRUE(waitFor([&] { return Exists(dir_ + "/status"); })) << screen();
    EXPECT_EQ(ReadFile(dir_ + "/status"), status + "\n");
    EXPECT_EQ(ReadFile(dir_ + "/after"), ReadFile(dir_ + "/before"));
    EXPECT_EQ(format("#{alternate_on} #{cursor_flag}"), "0 1\n");
    // What the shell writes next is in the terminal's own colours.
    send("echo after-$((6*7))", true);
    ASSERT_TRUE(screenShows("after-42"));
    std::string c = colours();
    std::size_t at = c.rfind("after-42");
    std::size_t lineStart = c.rfind('\n', at);
    EXPECT_EQ(c.substr(lineStart + 1, at - lineStart - 1).find("\x1b["), std::string::npos)
        << c.substr(lineStart + 1, at - lineStart + 8);
  }

  std::string dir_, socket_;
};

TEST_F(TmuxPane, DrawsEchoesKeysAndEndsCleanly) {
  // A full pane: the start-up screen must scroll the terminal's own lines.
  send("seq 1 40", true);
  ASSERT_TRUE(screenShows("40\n$"));
  int pid = startProbe();
  ASSERT_GT(pid, 0) << screen();
  EXPECT_EQ(format("#{alternate_on} #{cursor_flag}"), "1 0\n");
  std::string s = screen();
  EXPECT_EQ(s.substr(0, s.find('\n')), "P R O B E");
  // Block glyphs fill both columns of their cells, the double line too.
  EXPECT_NE(s.find("\u2588\u2588\u2588\u2588\u2588\u2588\u2550\u2550\u2550\u2550\u2550\u2550"), std::string::npos);
  EXPECT_NE(s.find("e n d"), std::string::npos);
  std::string c = colours();
  EXPECT_NE(c.find("38;2;255;255;85"), std::string::npos) << "yellow 24-bit";
  EXPECT_NE(c.find("38;2;170;0;0"), std::string::npos) << "red 24-bit";

  key("Up");
  EXPECT_TRUE(screenShows("k e y   0   7 2   # 1")) << screen();
  key("a");
  EXPECT_TRUE(screenShows("k e y   9 7   # 2")) << screen();
  key("Escape");
  EXPECT_TRUE(screenShows("k e y   2 7   # 3")) << screen();
  key("C-Right");
  EXPECT_TRUE(screenShows("k e y   0   1 1 6   # 4")) << screen();
  key("F5");
  EXPECT_TRUE(screenShows("k e y   0   6 3   # 5")) << screen();
  // In raw mode these are keys, not signals.
  key("C-z");
  EXPECT_TRUE(screenShows("k e y   2 6   # 6")) << screen();
  key("C-c");
  EXPECT_TRUE(screenShows("k e y   3   # 7")) << screen();
  key("q");
  ASSERT_TRUE(waitFor([&] { return format("#{pane_current_command}") == "sh\n"; })) << screen();
  // Back on the normal screen: the lines as they scrolled, the start-up
  // screen's line after the command, the shell going on below it.
  std::vector<std::string> lines;
  std::stringstream normal(screen());
  for (std::string line; std::getline(normal, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[20], "40");
  EXPECT_EQ(lines[21].substr(0, 12), "$ COLORTERM=");
  EXPECT_EQ(lines[22], "probe on the start-up screen");
  EXPECT_EQ(lines[23], "$");
  EXPECT_EQ(lines[24], "");
  expectRestored("0");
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
    ASSERT_GT(pid, 0) << screen();
    ASSERT_EQ(::kill(pid, c.sig), 0);
    expectRestored(std::to_string(128 + c.sig));
    send("clear", true);
  }
}

TEST_F(TmuxPane, StopFromOutsideThenContinue) {
  int pid = startProbe();
  ASSERT_GT(pid, 0) << screen();
  ASSERT_EQ(::kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(waitFor([&] { return format("#{alternate_on} #{cursor_flag}") == "0 1\n"; })) << screen();
  send("stty -g > stopped", true);
  ASSERT_TRUE(waitFor([&] { return Exists(dir_ + "/stopped") && !ReadFile(dir_ + "/stopped").empty(); }));
  EXPECT_EQ(ReadFile(dir_ + "/stopped"), ReadFile(dir_ + "/before"));
  send("fg", true);
  ASSERT_TRUE(screenShows("P R O B E")) << screen();
  EXPECT_EQ(format("#{alternate_on} #{cursor_flag}"), "1 0\n");
  key("b");
  EXPECT_TRUE(screenShows("k e y   9 8   # 1")) << screen();
  key("q");
  expectRestored("0");
}

TEST_F(TmuxPane, SmallTerminalAsksToEnlargeThenRedraws) {
  int pid = startProbe("");
  ASSERT_GT(pid, 0) << screen();
  std::string c = colours();
  EXPECT_NE(c.find("38;5;227"), std::string::npos) << "yellow as the nearest xterm colour";
  tmux("resize-window -t probe -x 70 -y 20");
  EXPECT_TRUE(screenShows("needs 80 x 24, this terminal is 70 x 20")) << screen();
  tmux("resize-window -t probe -x 80 -y 24");
  EXPECT_TRUE(screenShows("P R O B E")) << screen();
  std::string s = screen();
  EXPECT_EQ(s.find("needs"), std::string::npos);
  EXPECT_NE(s.find("e n d"), std::string::npos) << "row 24 shown on 24 rows";
  key("q");
  expectRestored("0");
}

}  // namespace
