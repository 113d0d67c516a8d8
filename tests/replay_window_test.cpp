// The replay program in a window on a virtual display: the golden replays at
// their end and a jump back from it show the pictures of the headless
// playback, and a match played in the window is kept in the data folder.
#include <gtest/gtest.h>

#include "tests/support/needs.h"

#ifdef YARD_WINDOW_TOOLS

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "core/console.h"
#include "core/replay_file.h"
#include "platform/headless/headless.h"
#include "replay/controls.h"
#include "replay/replay_player.h"
#include "replay/screen.h"
#include "game/game.h"
#include "tests/support/files.h"
#include "tests/support/headless_match.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_session.h"

namespace yard {
namespace {

using namespace std::chrono_literals;
using namespace yard::testing;
namespace fs = std::filesystem;

// Drives the real replay and game programs with synthetic key presses on a virtual display and
// compares their windows with pictures computed in this process. The expected pictures come from
// the same drawing and game code run on a headless front end, so no stored screenshots are needed.
// The fixture starts the display and a scratch folder before each test, and holds the running
// program's pid so that it can be reaped even when an assertion leaves the test early. Each key is
// followed by a picture check or a wait for exit, except where two keys together choose the map.
const std::string kReplay = std::string(YARD_BINARY_DIR) + "/replay/yardreplay";
const std::string kGame = std::string(YARD_BINARY_DIR) + "/game/yardgame";
const std::string kClose = std::string(YARD_WINDOW_TOOLS) + "/window_close";

// What yardreplay shows, paused, at the player's frame.
ScreenImage ReplayScreen(const replay::ReplayPlayer& player) {
  HeadlessFrontend fe;
  Console con(fe, "yardreplay");
  con.setMode();
  // The status rows are part of the compared picture, so the speed and the paused state have to
  // match the window's as well as the frame.
  replay::DrawReplay(con, player, replay::kNormalSpeed, false);
  return con.screen().image();
}

// The game's screen, headless, where it waits after these keys.
ScreenImage GameScreen(const char* keys) {
  HeadlessFrontend fe;
  Console con(fe, "yardgame");
  game::Game g(con);
  g.mapsDir = YARD_SOURCE_DIR "/maps";
  // All keys are queued before the game runs. Run is then left by an exception, HeadlessIdle or
  // ProgramExit, and the console still holds the last screen, which is read after the catch.
  fe.typeText(keys);
  try {
    game::Run(g);
  } catch (const HeadlessIdle&) {
  } catch (const ProgramExit&) {
  }
  return con.screen().image();
}

class ReplayWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    YARD_NEED(HaveWindowTools(), "needs Xvfb, xdotool and imagemagick");
    YARD_NEED(
        access(kReplay.c_str(), X_OK) == 0 && access(kGame.c_str(), X_OK) == 0 && access(kClose.c_str(), X_OK) == 0,
        "the programs or the window helpers are not built");
    // An empty string means the display started; otherwise the string is the reason shown.
    const std::string why = display_.start();
    YARD_NEED(why.empty(), why);
    scratch_ = std::make_unique<ScratchFolder>("yard-replay-window");
  }
  // ASSERT macros return from the test body at once, but TearDown still runs, so a program left
  // open by a failed check is dealt with here.
  void TearDown() override { Reap(program_); }

  VirtualDisplay display_;
  std::unique_ptr<ScratchFolder> scratch_;
  pid_t program_ = -1;
};

TEST_F(ReplayWindow, GoldenReplaysAtTheirEndAndBack) {
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(YARD_SOURCE_DIR) / "tests/golden/replays")) {
    // The folder also holds the .pictures and .checkpoints files that belong to each replay.
    if (e.path().extension() != kReplayExtension) continue;
    SCOPED_TRACE(e.path().filename().string());
    MatchRecord record;
    ASSERT_EQ(ReadReplayFile(ReadBytes(e.path()), record), ReplayError::kNone);
    replay::ReplayPlayer player(record);

    program_ = Spawn({kReplay, e.path().string()}, (scratch_->path() / "program.out").string());
    const std::string window = FindWindow("Boltyard Replay");
    ASSERT_FALSE(window.empty()) << "no window titled Boltyard Replay";
    const std::string shot = (scratch_->path() / "shot.ppm").string();

    Xdotool("key End");
    player.seek(player.lastFrame());
    ExpectPicture(window, ReplayScreen(player), shot, "the last frame");
    Xdotool("key Left");
    // Five seconds at 40 frames a second is 200 frames: from 900 the jump lands on 700. A match of
    // 200 frames or fewer goes to 0, as the subtraction must not run below the start.
    player.seek(player.lastFrame() > 5 * 40 ? player.lastFrame() - 5 * 40 : 0);
    ExpectPicture(window, ReplayScreen(player), shot, "5 seconds before the end");

    Xdotool("key Escape");
    const int status = WaitExit(program_, 5s);
    EXPECT_EQ(0, status) << "Esc ends the replay with status 0";
    if (status < 0) Reap(program_);
    // This program is finished with, so TearDown must not act on its old pid, nor may the next
    // round inherit it.
    program_ = -1;
  }
}

// Played in the window and ended by Esc, the match is in the data folder,
// and it plays back.
TEST_F(ReplayWindow, AMatchPlayedInTheWindowIsKept) {
  TempFolder data;
  // The variable is set only around Spawn: the child gets the temporary data folder, while the
  // headless games run later in this process do not see it.
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  program_ = Spawn({kGame}, (scratch_->path() / "game.out").string());
  unsetenv("XDG_DATA_HOME");
  const std::string window = FindWindow("Boltyard");
  ASSERT_FALSE(window.empty()) << "no window titled Boltyard";
  const fs::path kept = data.path() / "boltyard/matches";
  const std::string shot = (scratch_->path() / "shot.ppm").string();
  // The first picture gets a longer limit, since it includes the program's start.
  ExpectPicture(window, GameScreen(""), shot, "title menu", 15s);
  Xdotool("type 1");
  ExpectPicture(window, GameScreen("1"), shot, "map menu");
  Xdotool("type 1");
  Xdotool("key Return");
  HeadlessMatch first;
  first.play(1);
  ExpectPicture(window, first.image(), shot, "map 1 in its frame");
  Xdotool("key Escape");
  // The folder is read only after the game has exited, so that the match has been written by then.
  ASSERT_EQ(0, WaitExit(program_, 20s)) << "Esc in the match ends the game";
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(kept)) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  MatchRecord record;
  ASSERT_EQ(ReadReplayFile(ReadBytes(files[0]), record), ReplayError::kNone);
  EXPECT_EQ(record.mapName, "map");
  replay::ReplayPlayer player(record);
  EXPECT_TRUE(player.ok()) << player.error();
  EXPECT_GT(player.lastFrame(), 0u);
}

}  // namespace
}  // namespace yard

#else

// Keeps the suite present in a build without the window tools, so that the unmet need is reported
// instead of the tests silently vanishing.
TEST(ReplayWindow, BuiltWithoutWindow) { YARD_NEED(false, "the window front end is not built (no SDL2)"); }

#endif
