// Both programs killed by a signal in a real terminal (a tmux pane): the
// terminal settings are as before and the normal screen is back, with its
// cursor, and the editor's mouse reporting is off. Skipped when tmux or a
// program is not there.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "tests/support/files.h"
#include "tests/support/needs.h"
#include "tests/support/tmux_pane.h"

namespace {

using ::yard::testing::ChildOf;
using ::yard::testing::Pane;
using ::yard::testing::Shell;
using ::yard::testing::ShellCommand;
using ::yard::testing::WriteBytes;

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
  int number;  // the shell reports an end by it as status 128 + number
};

// Every signal whose default ends a process (the real-time ones by their
// first and last).
const Signal kSignals[] = {
    {"TERM", SIGTERM},     {"HUP", SIGHUP},   {"INT", SIGINT},       {"QUIT", SIGQUIT},   {"SEGV", SIGSEGV},
    {"XFSZ", SIGXFSZ},     {"XCPU", SIGXCPU}, {"ALRM", SIGALRM},     {"USR1", SIGUSR1},   {"USR2", SIGUSR2},
    {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF}, {"PIPE", SIGPIPE},     {"SYS", SIGSYS},     {"TRAP", SIGTRAP},
    {"IO", SIGIO},         {"PWR", SIGPWR},   {"STKFLT", SIGSTKFLT}, {"RTMIN", SIGRTMIN}, {"RTMAX", SIGRTMAX},
};

class SignalEnd : public ::testing::TestWithParam<Program> {
 protected:
  std::optional<Pane> pane;

  void SetUp() override {
    YARD_NEED(::yard::testing::Have("tmux"), "tmux is not installed");
    YARD_NEED(fs::exists(GetParam().path), GetParam().path << " was not built");
    pane.emplace(ShellCommand{"bash --norc --noprofile"});
    ASSERT_TRUE(pane->started());
    // A script, not the interactive shell, runs the program: that shell
    // would drop the rest of the line after a child that SIGINT ended.
    WriteBytes(pane->dir() / "run.sh", "stty -g > before\n" + GetParam().path +
                                           "\necho \"status=$?\"\nstty -g > after\n"
                                           "echo \"tty-$(cmp -s before after && echo same)-$1\"\n");
    // No core files from QUIT and SEGV.
    pane->line("ulimit -c 0 && PS1='$ ' && clear");
  }
};

TEST_P(SignalEnd, RestoresTheTerminal) {
  const Program& prog = GetParam();
  for (const Signal& sig : kSignals) {
    SCOPED_TRACE(sig.name);
    pane->line("clear; bash run.sh " + std::string(sig.name));
    ASSERT_TRUE(pane->waitFor(prog.ready)) << pane->screen();
    ASSERT_EQ(pane->alternate(), "1") << "not on the program's own screen";
    EXPECT_EQ(pane->format("#{mouse_button_flag}#{mouse_sgr_flag}"), prog.mouse);
    // The pane's shell runs the script, the script the program.
    const pid_t pid = ChildOf(pane->programPid());
    ASSERT_GT(pid, 0);
    int killed = -1;
    Shell("kill -" + std::to_string(sig.number) + " " + std::to_string(pid), &killed);
    ASSERT_EQ(killed, 0);

    ASSERT_TRUE(pane->waitFor("tty-")) << pane->screen();
    const std::string shown = pane->screen();
    EXPECT_NE(shown.find("status=" + std::to_string(128 + sig.number)), std::string::npos) << shown;
    EXPECT_NE(shown.find("tty-same-" + std::string(sig.name)), std::string::npos) << shown;
    EXPECT_EQ(pane->alternate(), "0") << "still on the alternate screen";
    EXPECT_EQ(pane->format("#{cursor_flag}"), "1") << "the cursor stays hidden";
    EXPECT_EQ(pane->format("#{mouse_any_flag}#{mouse_button_flag}#{mouse_sgr_flag}"), "000")
        << "mouse reporting stays on";
    // The shell's own typing shows again: echo and line editing are back.
    pane->line("echo typed-back");
    EXPECT_TRUE(pane->waitFor("\ntyped-back")) << pane->screen();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SignalEnd,
    ::testing::Values(Program{"yardgame", YARD_BINARY_DIR "/game/yardgame", "T h e   G a m e", "00"},
                      Program{"yardedit", YARD_BINARY_DIR "/editor/yardedit", "E d i t o r", "11"}),
    [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

}  // namespace
