// Both programs killed by a signal in a real terminal (a tmux pane): the
// terminal settings are as before and the normal screen is back, with its
// cursor, and the editor's mouse reporting is off. Skipped when tmux or a program is not there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include "tests/support/files.h"
#include "tests/support/needs.h"

namespace {

using ::yard::testing::Shell;

namespace fs = std::filesystem;

struct Program {
  const char* name;
  std::string path;
  const char* ready;  // shown (two columns a character) once it runs on the 40 x 25 screen
  const char* mouse;  // mouse reporting while it runs: button events, SGR form
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

struct Signal {
  const char* name;
  int status;  // the exit status the shell reports: 128 + the signal's number
};

constexpr Signal kSignals[] = {{"TERM", 143}, {"HUP", 129}, {"INT", 130}, {"QUIT", 131}, {"SEGV", 139}};

class SignalEnd : public ::testing::TestWithParam<Program> {
 protected:
  std::string socket;
  const std::string session = "yard";
  fs::path dir;

  void SetUp() override {
    YARD_NEED(::yard::testing::Have("tmux"), "tmux is not installed");
    YARD_NEED(fs::exists(GetParam().path), GetParam().path << " was not built");
    socket = "yard-signals-" + std::to_string(getpid()) + "-" + GetParam().name;
    dir = fs::temp_directory_path() / socket;
    fs::create_directories(dir);
    tmux("new-session -d -s " + session + " -x 80 -y 25 'env -u TMUX -u DISPLAY -u WAYLAND_DISPLAY bash --norc --noprofile'");
    tmux("set-option -t " + session + " status off");
    // A script, not the interactive shell, runs the program: that shell
    // would drop the rest of the line after a child that SIGINT ended.
    std::FILE* script = std::fopen((dir / "run.sh").c_str(), "w");
    ASSERT_NE(script, nullptr);
    std::fprintf(script,
                 "stty -g > before\n%s\necho \"status=$?\"\nstty -g > after\n"
                 "echo \"tty-$(cmp -s before after && echo same)-$1\"\n",
                 GetParam().path.c_str());
    std::fclose(script);
    // No core files from QUIT and SEGV.
    send("cd " + dir.string() + " && ulimit -c 0 && PS1='$ ' && clear", true);
  }
  void TearDown() override {
    if (!socket.empty()) tmux("kill-server");
    if (!dir.empty()) fs::remove_all(dir);
  }
  std::string tmux(const std::string& args) { return Shell("tmux -L " + socket + " " + args + " 2>/dev/null"); }
  void send(const std::string& keys, bool enter = false) {
    tmux("send-keys -t " + session + " -l '" + keys + "'");
    if (enter) tmux("send-keys -t " + session + " Enter");
  }
  std::string screen() { return tmux("capture-pane -p -t " + session); }
  std::string pane(const char* format) {
    std::string s = tmux("display-message -p -t " + session + " '" + format + "'");
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }
  // Polls for up to ten seconds.
  template <typename Pred>
  bool waitUntil(Pred pred) {
    for (int i = 0; i < 200; ++i) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool waitFor(const std::string& text) {
    return waitUntil([&] { return screen().find(text) != std::string::npos; });
  }
};

TEST_P(SignalEnd, RestoresTheTerminal) {
  const Program& prog = GetParam();
  for (const Signal& sig : kSignals) {
    SCOPED_TRACE(sig.name);
    send("clear; bash run.sh " + std::string(sig.name), true);
    ASSERT_TRUE(waitFor(prog.ready)) << screen();
    ASSERT_EQ(pane("#{alternate_on}"), "1") << "not on the program's own screen";
    EXPECT_EQ(pane("#{mouse_button_flag}#{mouse_sgr_flag}"), prog.mouse);
    const std::string shellPid = pane("#{pane_pid}");
    // The pane's shell runs the script, the script the program.
    const std::string pid = Shell("pgrep -P \"$(pgrep -P " + shellPid + ")\"");
    ASSERT_FALSE(pid.empty());
    Shell("kill -" + std::string(sig.name) + " " + pid);

    ASSERT_TRUE(waitFor("tty-")) << screen();
    const std::string shown = screen();
    EXPECT_NE(shown.find("status=" + std::to_string(sig.status)), std::string::npos) << shown;
    EXPECT_NE(shown.find("tty-same-" + std::string(sig.name)), std::string::npos) << shown;
    EXPECT_EQ(pane("#{alternate_on}"), "0") << "still on the alternate screen";
    EXPECT_EQ(pane("#{cursor_flag}"), "1") << "the cursor stays hidden";
    EXPECT_EQ(pane("#{mouse_any_flag}#{mouse_button_flag}#{mouse_sgr_flag}"), "000") << "mouse reporting stays on";
    // The shell's own typing shows again: echo and line editing are back.
    send("echo typed-back", true);
    EXPECT_TRUE(waitFor("\ntyped-back")) << screen();
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, SignalEnd,
                         ::testing::Values(Program{"yardgame", YARD_BINARY_DIR "/game/yardgame", "T h e   G a m e", "00"},
                                           Program{"yardedit", YARD_BINARY_DIR "/editor/yardedit", "E d i t o r", "11"}),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

}  // namespace
