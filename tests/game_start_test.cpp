// Start-up calibration, the title menu and the instruction pages, driven
// through the whole program on the headless front end.
#include <gtest/gtest.h>

#include "core/console.h"
#include "game/game.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "platform/pass_through.h"
#include "tests/support/screen_dump.h"

namespace yard::game {
namespace {

using testing::DumpScreen;
using testing::ExpectGolden;
using testing::RowText;

// Forwards to a headless front end and keeps the last picture of the
// start-up text screen, which setMode replaces.
class StartupRecorder final : public PassThroughFrontend {
 public:
  explicit StartupRecorder(HeadlessFrontend& inner) : PassThroughFrontend(inner) {}
  ScreenImage startup;

  void show(const ScreenImage& image) override {
    if (!image.graphics) startup = image;
    PassThroughFrontend::show(image);
  }
};

enum class Ended { Idle, Exit };

struct GameRun {
  explicit GameRun(HeadlessFrontend::Options o = {}) : fe(o) {}
  HeadlessFrontend fe;
  StartupRecorder rec{fe};
  Console con{rec, "yardgame"};
  Game g{con};

  Ended run() {
    try {
      Run(g);
    } catch (const HeadlessIdle&) {
      return Ended::Idle;
    } catch (const ProgramExit&) {
      return Ended::Exit;
    }
  }
  std::string screen() const { return DumpScreen(con.screen().image()); }
};

TEST(Calibration, CountsPassesOfOneSecondAndShowsTheClock) {
  GameRun r;
  ASSERT_EQ(r.run(), Ended::Idle);
  // Each pass reads the clocks three times; every read advances the virtual
  // clock by a millisecond.
  EXPECT_NEAR(static_cast<double>(r.g.speedCount), 1000.0 / 3, 2);
  EXPECT_EQ(RowText(r.rec.startup, 1), "calculating speed");
  // A reading of the clock at noon, in its number text and a blank.
  const std::string reading = RowText(r.rec.startup, 2);
  EXPECT_EQ(reading.substr(0, 6), " 43200") << reading;
  EXPECT_TRUE(r.fe.inGraphics());
}

TEST(Calibration, EndsAcrossMidnightAfterOneSecondOfElapsedTime) {
  GameRun noon;
  ASSERT_EQ(noon.run(), Ended::Idle);
  HeadlessFrontend::Options o;
  o.startTimeOfDay = 86399.5;
  GameRun midnight(o);
  ASSERT_EQ(midnight.run(), Ended::Idle);
  EXPECT_NEAR(static_cast<double>(midnight.g.speedCount), static_cast<double>(noon.g.speedCount), 2);
}

TEST(Calibration, IsAtLeastOneOnAClockThatJumpsASecond) {
  HeadlessFrontend::Options o;
  o.readStep = 1.5;
  GameRun r(o);
  ASSERT_EQ(r.run(), Ended::Idle);
  EXPECT_EQ(r.g.speedCount, 1);
}

TEST(TitleMenu, Golden) {
  GameRun r;
  ASSERT_EQ(r.run(), Ended::Idle);
  EXPECT_EQ(r.g.state, State::Title);
  ExpectGolden("game_title", r.screen());
}

TEST(TitleMenu, OtherKeysRedrawTheTitle) {
  GameRun r;
  r.fe.type(ExtendedKey(scan::kUp));
  r.fe.typeText("x\r4");
  r.fe.type(ExtendedKey(scan::kF1));
  ASSERT_EQ(r.run(), Ended::Idle);
  EXPECT_TRUE(r.fe.scriptEmpty());
  EXPECT_EQ(r.g.state, State::Title);
  ExpectGolden("game_title", r.screen());
}

TEST(TitleMenu, ThreeClearsAndEnds) {
  GameRun r;
  r.fe.typeText("3");
  ASSERT_EQ(r.run(), Ended::Exit);
  EXPECT_EQ(testing::DumpText(r.con.screen().image()), std::string(25, '\n'));
  EXPECT_FALSE(r.fe.inGraphics());
}

TEST(TitleMenu, OneLeadsToTheMapMenu) {
  GameRun r;
  r.fe.typeText("1");
  ASSERT_EQ(r.run(), Ended::Idle);
  EXPECT_EQ(r.g.state, State::MapMenu);
  EXPECT_EQ(RowText(r.con.screen().image(), 6), "Choice?");
}

// Each page at its prompt, and the title after the third key; keys typed
// before the pages show (here during the calibration) answer them at once.
// The game never asks for the mouse: clicks among its keys are never
// reported and change nothing.
TEST(TitleMenu, GameIgnoresTheMouse) {
  GameRun plain;
  plain.fe.typeText("2q");
  ASSERT_EQ(plain.run(), Ended::Idle);

  GameRun clicked;
  clicked.fe.click(10, 10);
  clicked.fe.typeText("2");
  clicked.fe.drag({{1, 1}, {5, 5}});
  clicked.fe.click(3, 3, MouseEvent::Button::kRight);
  clicked.fe.typeText("q");
  clicked.fe.click(20, 20);
  ASSERT_EQ(clicked.run(), Ended::Idle);
  EXPECT_FALSE(clicked.fe.mouseOn());
  EXPECT_EQ(clicked.fe.mouseIgnored(), 2 + 3 + 2 + 2);
  EXPECT_EQ(clicked.screen(), plain.screen());
  EXPECT_EQ(clicked.g.state, plain.g.state);
}

TEST(Instructions, EachPageAtItsPromptThenTheTitle) {
  const char* const pages[] = {"game_instructions_1", "game_instructions_2", "game_instructions_3"};
  for (int keys = 0; keys <= 3; ++keys) {
    SCOPED_TRACE(keys);
    GameRun r;
    r.fe.typeText("2");
    for (int k = 0; k < keys; ++k) r.fe.type(k == 1 ? ExtendedKey(scan::kDown) : 'q');
    ASSERT_EQ(r.run(), Ended::Idle);
    if (keys < 3) {
      EXPECT_EQ(r.g.state, State::Instructions);
      ExpectGolden(pages[keys], r.screen());
      EXPECT_EQ(RowText(r.con.screen().image(), 23), "Press [Anykey] to continue");
      EXPECT_EQ(RowText(r.con.screen().image(), 25), "");
    } else {
      EXPECT_EQ(r.g.state, State::Title);
      ExpectGolden("game_title", r.screen());
    }
  }
}

}  // namespace
}  // namespace yard::game
