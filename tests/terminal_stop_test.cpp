// A stop (SIGTSTP) in a real terminal that does not stop the program: a tmux
// pane's command runs in an orphaned process group, where the kernel discards
// the stop after the program has already given the terminal back. The
// program must take it again and go on as before.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>

#include "tests/support/needs.h"
#include "tests/support/tmux_pane.h"

namespace {

using ::yard::testing::CursorColumn;
using ::yard::testing::Pane;
using ::yard::testing::Spaced;

namespace fs = std::filesystem;

TEST(TerminalStop, DiscardedStopGivesTheTerminalBackToTheProgram) {
  const fs::path editor = fs::path(YARD_BINARY_DIR) / "editor" / "yardedit";
  YARD_NEED(::yard::testing::Have("tmux"), "tmux is not installed");
  YARD_NEED(fs::exists(editor), "yardedit is not built");
  Pane pane(editor);
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.waitFor(Spaced("Boltyard Editor 2"))) << pane.screen();
  ASSERT_EQ(CursorColumn(pane.screen()), 19);
  const pid_t pid = pane.programPid();
  ASSERT_GT(pid, 0);

  for (int stop = 1; stop <= 2; ++stop) {
    SCOPED_TRACE(stop);
    ASSERT_EQ(kill(pid, SIGTSTP), 0);
    // A key reaches the program only when the terminal is back in its mode
    // (in line mode it would wait for Enter), and the picture is drawn anew.
    pane.keys("Right");
    EXPECT_TRUE(pane.waitUntil([&] { return CursorColumn(pane.screen()) == 19 + stop; })) << pane.screen();
    EXPECT_NE(pane.screen().find(Spaced("Boltyard Editor 2")), std::string::npos) << pane.screen();
    EXPECT_EQ(pane.alternate(), "1");
    EXPECT_EQ(pane.format("#{mouse_button_flag}#{mouse_sgr_flag}"), "11") << "the mouse is not reported again";
  }
  pane.keys("Escape");
  EXPECT_TRUE(pane.waitFor("status=0")) << pane.screen();
}

}  // namespace
