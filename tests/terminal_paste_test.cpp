// Pasting into the programs in a real terminal (a tmux pane): a pasted name
// is typed in whole, far beyond the 15 keys the key buffer holds, up to the
// longest line a prompt takes; keys typed while the program is busy still
// stop at the buffer's 15.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/map_file.h"
#include "core/map_grid.h"
#include "tests/support/files.h"
#include "tests/support/needs.h"
#include "tests/support/tmux_pane.h"

namespace {

using ::yard::testing::CursorColumn;
using ::yard::testing::Entries;
using ::yard::testing::Pane;
using ::yard::testing::ReadBytes;
using ::yard::testing::Shell;
using ::yard::testing::Spaced;
using ::yard::testing::WriteBytes;

namespace fs = std::filesystem;

const fs::path kEditor = fs::path(YARD_BINARY_DIR) / "editor" / "yardedit";
const fs::path kGame = fs::path(YARD_BINARY_DIR) / "game" / "yardgame";

#define NEED_PROGRAMS()                                                                \
  do {                                                                                 \
    YARD_NEED(::yard::testing::Have("tmux"), "tmux is not installed");                 \
    YARD_NEED(fs::exists(kEditor) && fs::exists(kGame), "the programs are not built"); \
  } while (0)

// An empty map as the editor saves it.
std::string EmptyMapBytes() {
  ::yard::MapGrid grid;
  grid.fill(::yard::kEmptyCell);
  return ::yard::MapFileBytes(grid);
}

TEST(TerminalPaste, NameAtTheEditorsSavePrompt) {
  NEED_PROGRAMS();
  struct Case {
    const char* name;
    std::size_t length;
    bool saves;  // else the name is too long for the file system
  };
  const Case cases[] = {{"40 characters", 40, true}, {"300 characters, kept to 255", 300, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pane pane(kEditor);
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(pane.waitFor(Spaced("Boltyard Editor 2"))) << pane.screen();
    pane.text("s");
    ASSERT_TRUE(pane.waitFor(Spaced("File name to save as?"))) << pane.screen();
    const std::string name(c.length, 'x');
    pane.paste(name);
    pane.keys("Enter");
    if (c.saves) {
      const fs::path saved = pane.dir() / (name + ".dat");
      ASSERT_TRUE(pane.waitUntil([&] { return fs::exists(saved) && fs::file_size(saved) == 1620; })) << pane.screen();
      EXPECT_EQ(ReadBytes(saved), EmptyMapBytes());
    } else {
      ASSERT_TRUE(pane.waitFor(Spaced("Bad file name"))) << pane.screen();
      EXPECT_EQ(pane.screen().find("x x"), std::string::npos) << "the typed name is still shown\n" << pane.screen();
      EXPECT_TRUE(Entries(pane.dir()).empty());
    }
    pane.keys("Escape");
    EXPECT_TRUE(pane.waitFor("status=0")) << pane.screen();
  }
}

TEST(TerminalPaste, NameAtTheGamesMapPrompt) {
  NEED_PROGRAMS();
  struct Case {
    const char* name;
    std::string pasted;
    std::string file;  // the map's base name on disk, relative to the folder
    const char* shown;
  };
  // 300 characters of which the first 255 name a map in a folder: only
  // exactly 255 kept load it.
  const std::string folder(200, 'd');
  const Case cases[] = {
      {"40 characters load that map", std::string(40, 'm'), std::string(40, 'm'), "Boltyard V 2"},
      {"300 characters: the first 255 name the map", folder + "/" + std::string(99, 'm'),
       folder + "/" + std::string(54, 'm'), "Boltyard V 2"},
      {"300 characters that name no file", std::string(300, 'm'), "", "File does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pane pane(kGame);
    ASSERT_TRUE(pane.started());
    if (!c.file.empty()) {
      fs::create_directories((pane.dir() / c.file).parent_path());
      WriteBytes(pane.dir() / (c.file + ".dat"), EmptyMapBytes());
    }
    ASSERT_TRUE(pane.waitFor(Spaced("1) The Game"))) << pane.screen();
    pane.text("1");
    ASSERT_TRUE(pane.waitFor(Spaced("Choice?"))) << pane.screen();
    pane.text("5");
    pane.keys("Enter");
    ASSERT_TRUE(pane.waitFor(Spaced("Map to load(no extensions)?"))) << pane.screen();
    pane.paste(c.pasted);
    pane.keys("Enter");
    EXPECT_TRUE(pane.waitFor(Spaced(c.shown))) << pane.screen();
  }
}

// Keys typed while the program cannot read (here: while it is stopped) reach
// it in one read; as on a PC, only the first 15 are kept.
TEST(TerminalPaste, TwentyArrowKeysInOneRead) {
  NEED_PROGRAMS();
  Pane pane(kEditor);
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.waitFor(Spaced("Boltyard Editor 2"))) << pane.screen();
  // From column 13 of the map to column 1: the screen's column 7.
  pane.keys("Left Left Left Left Left Left Left Left Left Left Left Left");
  ASSERT_TRUE(pane.waitUntil([&] { return CursorColumn(pane.screen()) == 7; })) << pane.screen();
  const pid_t pid = pane.programPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += " Right";
  pane.keys(twenty);
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  EXPECT_TRUE(pane.waitUntil([&] { return CursorColumn(pane.screen()) == 7 + 15; })) << pane.screen();
  // Nothing more comes later.
  pane.text("r");
  ASSERT_TRUE(pane.waitUntil([&] { return pane.screen().find(Spaced("Color")) != std::string::npos; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(CursorColumn(pane.screen()), 7 + 15) << pane.screen();
  pane.keys("Escape");
  EXPECT_TRUE(pane.waitFor("status=0")) << pane.screen();
}

// A name that reaches the save prompt in one read, not as a paste (a typing
// tool, a terminal without bracketed paste, a burst over a slow link): the
// prompt takes every key, where the editor's key loop takes 15.
TEST(TerminalPaste, NameTypedInOneReadAtTheSavePrompt) {
  NEED_PROGRAMS();
  Pane pane(kEditor);
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.waitFor(Spaced("Boltyard Editor 2"))) << pane.screen();
  pane.text("s");
  ASSERT_TRUE(pane.waitFor(Spaced("File name to save as?"))) << pane.screen();
  const pid_t pid = pane.programPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  const std::string name = "maps-of-my-own/the-good-one";
  fs::create_directory(pane.dir() / "maps-of-my-own");
  pane.text(name);
  pane.keys("Enter");
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  const fs::path saved = pane.dir() / (name + ".dat");
  EXPECT_TRUE(pane.waitUntil([&] { return fs::exists(saved) && fs::file_size(saved) == 1620; }))
      << Entries(pane.dir() / "maps-of-my-own").size() << " files\n"
      << pane.screen();
  pane.keys("Escape");
  EXPECT_TRUE(pane.waitFor("status=0")) << pane.screen();
}

// More than a line takes, typed in one read with its Enter: the keys past
// the line's length are refused, and the Enter still ends the line.
TEST(TerminalPaste, BurstPastTheLineKeepsItsEnter) {
  NEED_PROGRAMS();
  Pane pane(kEditor);
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.waitFor(Spaced("Boltyard Editor 2"))) << pane.screen();
  pane.text("s");
  ASSERT_TRUE(pane.waitFor(Spaced("File name to save as?"))) << pane.screen();
  const pid_t pid = pane.programPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  // 300 characters; the 255 a line holds name ./././.../abc.
  std::string burst;
  for (int i = 0; i < 126; ++i) burst += "./";
  burst += "ab" + std::string(46, 'c');
  pane.text(burst);
  pane.keys("Enter");
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  EXPECT_TRUE(pane.waitUntil([&] { return fs::exists(pane.dir() / "abc.dat"); })) << pane.screen();
  pane.keys("Escape");
  EXPECT_TRUE(pane.waitFor("status=0")) << pane.screen();
}

// An arrow key whose bytes a network delivered 300 ms apart is the arrow,
// not an Esc that ends the editor; a lone Esc still ends it.
TEST(TerminalPaste, ArrowSplitBy300Milliseconds) {
  NEED_PROGRAMS();
  Pane pane(kEditor);
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.waitFor(Spaced("Boltyard Editor 2"))) << pane.screen();
  const int before = CursorColumn(pane.screen());
  ASSERT_GT(before, 0) << pane.screen();
  pane.keys("-H 1b");
  // The gap between the reads is what is tested, so it is slept.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  pane.keys("-H 5b 43");
  ASSERT_TRUE(pane.waitUntil([&] { return CursorColumn(pane.screen()) == before + 1; })) << pane.screen();
  EXPECT_EQ(pane.screen().find("status="), std::string::npos) << pane.screen();
  pane.keys("Escape");
  EXPECT_TRUE(pane.waitFor("status=0")) << pane.screen();
}

// Bracketed paste is on while a program runs and off again however it ends,
// the shell's own stop and continue included: the last switch the program
// writes to the terminal turns it off.
TEST(TerminalPaste, PasteModeOffOnEveryWayOut) {
  NEED_PROGRAMS();
  YARD_NEED(::yard::testing::Have("script"), "script (util-linux) is not installed");
  struct Case {
    const char* name;
    int signal;  // 0: Esc
  };
  const Case cases[] = {{"Esc", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"a stop, then SIGTERM", SIGTSTP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pane pane(kEditor, "script -q -f -e -c {} out.log");
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(pane.waitFor(Spaced("Boltyard Editor 2"))) << pane.screen();
    if (c.signal == 0) {
      pane.keys("Escape");
    } else {
      const pid_t script = pane.programPid();
      const pid_t pid = static_cast<pid_t>(std::atol(Shell("pgrep -P " + std::to_string(script)).c_str()));
      ASSERT_GT(pid, 0);
      if (c.signal == SIGTSTP) {
        ASSERT_EQ(kill(pid, SIGTSTP), 0);
        pane.keys("Right");  // answered only once the program has the terminal again
        ASSERT_TRUE(pane.waitFor("\u253C")) << pane.screen();
      }
      ASSERT_EQ(kill(pid, c.signal == SIGTSTP ? SIGTERM : c.signal), 0);
    }
    ASSERT_TRUE(pane.waitFor("status=")) << pane.screen();
    const std::string out = ReadBytes(pane.dir() / "out.log");
    const std::size_t on = out.rfind("\x1b[?2004h");
    const std::size_t off = out.rfind("\x1b[?2004l");
    ASSERT_NE(on, std::string::npos) << "bracketed paste was never turned on";
    ASSERT_NE(off, std::string::npos) << "bracketed paste was never turned off";
    EXPECT_GT(off, on) << "bracketed paste stays on";
  }
}

}  // namespace
