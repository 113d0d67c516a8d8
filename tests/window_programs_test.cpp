// The game and the editor themselves in a window on a virtual display: keys
// typed with xdotool reach them, the window shows the headless picture of the
// same screen, and closing the window or Esc ends them with status 0.
#include <gtest/gtest.h>

#include "tests/support/needs.h"

#ifdef YARD_WINDOW_TOOLS

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/console.h"
#include "editor/editor.h"
#include "game/game.h"
#include "game/match.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "tests/support/editor_session.h"
#include "tests/support/headless_match.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/window_session.h"

namespace yard {
namespace {

using namespace std::chrono_literals;
using namespace yard::testing;

const std::string kGame = std::string(YARD_BINARY_DIR) + "/game/yardgame";
const std::string kEditor = std::string(YARD_BINARY_DIR) + "/editor/yardedit";
const std::string kClose = std::string(YARD_WINDOW_TOOLS) + "/window_close";

// The game's screen, headless, where it waits after these keys.
ScreenImage GameScreen(const char* keys) {
  HeadlessFrontend fe;
  Console con(fe, "yardgame");
  game::Game g(con);
  g.mapsDir = YARD_SOURCE_DIR "/maps";
  fe.typeText(keys);
  try {
    game::Run(g);
  } catch (const HeadlessIdle&) {
  } catch (const ProgramExit&) {
  }
  return con.screen().image();
}

// The first frame of the match on map 1, which stays as it is while nobody
// presses a key.
ScreenImage FirstMatchFrame() {
  HeadlessMatch match;
  match.play(1);
  return match.image();
}

// One program on a display of its own, run from a folder of its own.
class WindowPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    YARD_NEED(HaveWindowTools() && Have("xprop"), "needs Xvfb, xdotool, imagemagick and xprop (x11-utils)");
    YARD_NEED(
        access(kGame.c_str(), X_OK) == 0 && access(kEditor.c_str(), X_OK) == 0 && access(kClose.c_str(), X_OK) == 0,
        "the programs or the window helpers are not built");
    const std::string why = display_.start();
    YARD_NEED(why.empty(), why);
    scratch_ = std::make_unique<ScratchFolder>("yard-window");
  }
  void TearDown() override { Reap(program_); }

  // Starts the program and returns its window, found by its title.
  std::string Start(const std::string& path, const std::string& title) {
    program_ = Spawn({path}, (scratch_->path() / "program.out").string());
    return FindWindow(title);
  }
  void Expect(const std::string& window, const ScreenImage& image, const std::string& what,
              std::chrono::milliseconds limit = 5s) {
    ExpectPicture(window, image, (scratch_->path() / "shot.ppm").string(), what, limit);
  }

  VirtualDisplay display_;
  std::unique_ptr<ScratchFolder> scratch_;
  pid_t program_ = -1;
};

TEST_F(WindowPrograms, GameTitleMapMenuMatchAndCloseTheWindow) {
  const std::string window = Start(kGame, "Boltyard");
  ASSERT_FALSE(window.empty()) << "no window titled Boltyard";
  EXPECT_EQ(WindowIcon(window), ExpectedIcon(Cell{2, 14})) << "the yellow smiley";

  const ScreenImage title = GameScreen("");
  // The title rows hold the banner in colour 4 and the menu in colour 12.
  ASSERT_EQ(title.at(1, 2), (Cell{'B', 4}));
  ASSERT_EQ(title.at(10, 1), (Cell{'1', 12}));
  // After the second of speed calibration.
  Expect(window, title, "title menu", 15s);

  Xdotool("type 1");
  Expect(window, GameScreen("1"), "map menu");

  Xdotool("type 1");
  Xdotool("key Return");
  Expect(window, FirstMatchFrame(), "map 1 in its frame");

  ASSERT_EQ(0, std::system((kClose + " " + window).c_str()));
  EXPECT_EQ(0, WaitExit(program_, 5s)) << "closing the window ends the game with status 0";
}

// The window is a module the game loads beside it: installed under a prefix
// of its own, the game still finds it and opens its window.
TEST_F(WindowPrograms, AnInstalledGameOpensItsWindow) {
  YARD_NEED(Have("cmake"), "cmake is not installed");
  const std::string prefix = (scratch_->path() / "prefix").string();
  ASSERT_EQ(0,
            std::system(
                ("cmake --install '" YARD_BINARY_DIR "' --prefix '" + prefix + "' >'" + prefix + ".log' 2>&1").c_str()))
      << "cmake --install failed";
  const std::string window = Start(prefix + "/bin/yardgame", "Boltyard");
  ASSERT_FALSE(window.empty()) << "the installed game opened no window";
  Expect(window, GameScreen(""), "title menu", 15s);
  ASSERT_EQ(0, std::system((kClose + " " + window).c_str()));
  EXPECT_EQ(0, WaitExit(program_, 5s));
}

TEST_F(WindowPrograms, EditorCursorMovesAndEscEnds) {
  const std::string window = Start(kEditor, "Boltyard Editor");
  ASSERT_FALSE(window.empty()) << "no window titled Boltyard Editor";
  EXPECT_EQ(WindowIcon(window), ExpectedIcon(Cell{2, 12})) << "the light red smiley";

  editor::Session start;
  ASSERT_TRUE(start.run());
  ASSERT_EQ(start.img().at(10, 19), (Cell{197, 15}));
  Expect(window, start.img(), "editor start-up screen");

  editor::Session moved;
  moved.key(ExtendedKey(scan::kRight));
  ASSERT_TRUE(moved.run());
  ASSERT_EQ(moved.img().at(10, 20), (Cell{197, 15}));
  ASSERT_NE(moved.img().at(10, 19), (Cell{197, 15}));
  Xdotool("key Right");
  Expect(window, moved.img(), "cursor one cell to the right");

  Xdotool("key Escape");
  EXPECT_EQ(0, WaitExit(program_, 5s)) << "Esc ends the editor with status 0";
}

// The editor driven with the pointer: a drag paints in paint mode, the
// chart opens on the status line and its choices paint the next click.
TEST_F(WindowPrograms, EditorPaintsWithTheMouse) {
  const std::string window = Start(kEditor, "Boltyard Editor");
  ASSERT_FALSE(window.empty()) << "no window titled Boltyard Editor";
  editor::Session start;
  ASSERT_TRUE(start.run());
  Expect(window, start.img(), "editor start-up screen");

  // Where the centre of a cell is in the window (the picture fills its
  // largest 4:3 part; no HiDPI on the virtual display).
  const std::string geometry = Output("xdotool getwindowgeometry --shell " + window);
  auto value = [&](const std::string& key) {
    const std::size_t at = geometry.find(key + "=");
    return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + key.size() + 1);
  };
  const int w = value("WIDTH"), h = value("HEIGHT");
  ASSERT_GT(w, 0) << geometry;
  int pw = w, ph = w * 3 / 4;
  if (ph > h) {
    ph = h;
    pw = h * 4 / 3;
  }
  auto move = [&](int row, int col) {
    const int x = (w - pw) / 2 + (2 * col - 1) * pw / 80, y = (h - ph) / 2 + (2 * row - 1) * ph / 50;
    return "mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " ";
  };

  editor::Session want;
  using A = MouseEvent::Action;
  using B = MouseEvent::Button;
  want.text("4I219\rh");
  want.fe.drag({{6, 8}, {6, 14}});
  ASSERT_TRUE(want.run());
  Xdotool("type 4I219");
  Xdotool("key Return");
  Xdotool("type h");
  Xdotool(move(6, 8) + "mousedown 1 " + move(6, 14) + "mouseup 1");
  Expect(window, want.img(), "a row painted by a drag");

  want.fe.click(18, 10);
  ASSERT_TRUE(want.run());
  ASSERT_TRUE(want.st.chartOpen);
  Xdotool(move(18, 10) + "click 1");
  Expect(window, want.img(), "the chart over the map");

  want.fe.click(2 + 11, 8 + 1);  // glyph 177
  want.fe.click(2 + 9, 31);      // colour 9
  want.fe.click(22, 5);          // outside: closes
  want.fe.mouse({A::kPress, B::kLeft, 9, 11});
  want.fe.mouse({A::kRelease, B::kLeft, 9, 11});
  ASSERT_TRUE(want.run());
  ASSERT_EQ(want.st.grid.at(5, 5), " 9- 177");
  Xdotool(move(13, 9) + "click 1 " + move(11, 31) + "click 1 " + move(22, 5) + "click 1 " + move(9, 11) + "click 1");
  Expect(window, want.img(), "the chart's choices painted");

  Xdotool("key Escape");
  EXPECT_EQ(0, WaitExit(program_, 5s)) << "Esc ends the editor with status 0";
}

}  // namespace
}  // namespace yard

#else

TEST(WindowPrograms, BuiltWithoutWindow) { YARD_NEED(false, "the window front end is not built (no SDL2)"); }

#endif
