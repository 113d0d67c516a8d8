// The match over small hand-made grids: movement, shots, bullets, health and
// the end of a match; and a whole match on a built-in map.
#include <gtest/gtest.h>

#include "core/console.h"
#include "game/bullets.h"
#include "game/game.h"
#include "game/frame_pause.h"
#include "game/health.h"
#include "game/match.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "tests/support/headless_match.h"
#include "tests/support/screen_dump.h"

namespace yard::game {
namespace {

using testing::DumpScreen;
using testing::ExpectGolden;
using testing::RowText;

constexpr uint16_t kUp = ExtendedKey(scan::kUp);
constexpr uint16_t kDown = ExtendedKey(scan::kDown);
constexpr uint16_t kRight = ExtendedKey(scan::kRight);
constexpr uint16_t kLeft = ExtendedKey(scan::kLeft);
constexpr uint16_t kNoKey = 0;
constexpr uint8_t kBulletGlyph = 248;

struct Field : ::testing::Test {
  HeadlessFrontend fe;
  Console con{fe, "yardgame"};
  Game g{con};

  void SetUp() override {
    con.setMode();
    g.bullets = BulletTable{};
    g.dash = 0;
    for (int x = 1; x <= kMapWidth; ++x)
      for (int y = 1; y <= kMapHeight; ++y) g.grid.at(x, y) = "0-0";
    g.arrowKeys = {ExtendedKeyText(scan::kUp), ExtendedKeyText(scan::kDown), ExtendedKeyText(scan::kRight),
                   ExtendedKeyText(scan::kLeft)};
    place(0, 20, 10);
    place(1, 5, 10);
  }
  void place(int player, int x, int y) {
    g.players[player] = PlayerState{static_cast<float>(player == 0 ? 14 : 10), x, y, 5};
  }
  // One frame with at most one key typed for it.
  bool frame(uint16_t key = kNoKey) {
    if (key != kNoKey) fe.type(key);
    return MatchFrame(g);
  }
  const Cell& cellOnScreen(int x, int y) const { return con.screen().at(MapScreenRow(y), MapScreenCol(x)); }
  int activeBullets() const {
    int n = 0;
    for (const Bullet& b : g.bullets.slots) n += b.active;
    return n;
  }
  int bulletsShown() const {
    int n = 0;
    for (int y = 1; y <= kMapHeight; ++y)
      for (int x = 1; x <= kMapWidth; ++x) n += cellOnScreen(x, y).glyph == kBulletGlyph;
    return n;
  }
};

// Moves by tile kind and by the colour digits of Fake cells: a player may
// step onto a Fake only when its "178" stands where the player's own cell
// puts its dash.
TEST_F(Field, MovesByTileKind) {
  struct Case {
    const char* name;
    int player;
    const char* own;     // the player's cell
    const char* target;  // the cell to its right (or above, for "up" cases)
    uint16_t key;
    bool moves;
  };
  const Case cases[] = {
      {"empty from empty", 0, "0-0", "0-0", kRight, true},
      {"one-digit Fake from empty", 0, "0-0", "4- 178", kRight, true},
      {"two-digit Fake from empty", 0, "0-0", "15- 178", kRight, false},
      {"two-digit Fake from two-digit Fake", 0, "15- 178", "12- 178", kRight, true},
      {"one-digit Fake from two-digit Fake", 0, "15- 178", "4- 178", kRight, false},
      {"empty from two-digit Fake", 0, "15- 178", "0-0", kRight, true},
      {"Water", 0, "0-0", "1- 176", kRight, false},
      {"Breakable", 0, "0-0", "6- 177", kRight, false},
      {"Wall", 0, "0-0", "7- 219", kRight, false},
      {"Fake code with more after it", 0, "0-0", "4- 1789", kRight, true},
      {"Player 2 right", 1, "0-0", "0-0", 'h', true},
      {"Player 2 upper case", 1, "0-0", "0-0", 'H', false},
      {"Player 2 moves on Player 1's key", 1, "0-0", "0-0", kRight, false},
      {"Player 1 moves on Player 2's key", 0, "0-0", "0-0", 'h', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const PlayerState& p = g.players[c.player];
    const int x = p.x, y = p.y;
    g.grid.at(x, y) = c.own;
    g.grid.at(x + 1, y) = c.target;
    frame(c.key);
    EXPECT_EQ(p.x, c.moves ? x + 1 : x);
    EXPECT_EQ(p.y, y);
    EXPECT_EQ(cellOnScreen(p.x, p.y).glyph, c.player + 1);
  }
}

TEST_F(Field, NeverLeavesTheField) {
  struct Case {
    const char* name;
    int x, y;
    uint16_t key;
  };
  const Case cases[] = {{"top", 3, 1, kUp}, {"bottom", 3, 12, kDown}, {"left", 1, 3, kLeft}, {"right", 27, 3, kRight}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    place(0, c.x, c.y);
    frame(c.key);
    EXPECT_EQ(g.players[0].x, c.x);
    EXPECT_EQ(g.players[0].y, c.y);
  }
}

// A player on a Fake shows the Fake again when it leaves; an empty cell is
// blanked.
TEST_F(Field, OldCellShowsWhatItHolds) {
  g.grid.at(20, 10) = "4- 178";
  frame(kLeft);
  EXPECT_EQ(cellOnScreen(20, 10), (Cell{178, 4}));
  EXPECT_EQ(cellOnScreen(19, 10), (Cell{1, 14}));
  frame(kLeft);
  EXPECT_EQ(cellOnScreen(19, 10).glyph, ' ');
}

TEST_F(Field, ShotsNeedAnOpenNeighbour) {
  struct Case {
    const char* name;
    const char* neighbour;
    bool fires;
  };
  const Case cases[] = {
      {"empty", "0-0", true},     {"Fake", "2- 178", true},       {"two-digit Fake", "12- 178", false},
      {"Water", "9- 176", false}, {"Breakable", "6- 177", false}, {"Wall", "4- 219", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    g.grid.at(19, 10) = c.neighbour;
    frame('l');
    EXPECT_EQ(activeBullets() + (g.players[1].health < 5), c.fires ? 1 : 0);
  }
  SetUp();
  place(0, 1, 1);
  frame('p');  // up, toward the margin
  frame('l');  // left, toward the margin
  EXPECT_EQ(activeBullets(), 0);
  frame('P');
  EXPECT_EQ(activeBullets(), 0);
}

// Along each edge of the field to the edge across: the bullet shows one cell
// from the shooter, moves one cell a frame, flies through the last cell and
// leaves the field in the frame after.
TEST_F(Field, BulletFliesOneCellAFrameToEveryEdge) {
  struct Case {
    const char* name;
    int x, y;  // the shooter
    uint16_t key;
    int dx, dy;
  };
  const Case cases[] = {
      {"left along row 1", 20, 1, 'l', -1, 0},
      {"right along row 12", 3, 12, '\'', 1, 0},
      {"up along column 27", 27, 10, 'p', 0, -1},
      {"down along column 1", 1, 3, ';', 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    con.clear();
    place(0, c.x, c.y);
    frame(c.key);
    EXPECT_EQ(cellOnScreen(c.x, c.y).glyph, 1);
    int x = c.x + c.dx, y = c.y + c.dy;
    for (; x >= 1 && x <= kMapWidth && y >= 1 && y <= kMapHeight; x += c.dx, y += c.dy) {
      ASSERT_EQ(cellOnScreen(x, y), (Cell{kBulletGlyph, 15})) << "at " << x << ", " << y;
      ASSERT_EQ(bulletsShown(), 1) << "at " << x << ", " << y;
      frame();
    }
    EXPECT_EQ(activeBullets(), 0);
    EXPECT_EQ(bulletsShown(), 0);
  }
}

TEST_F(Field, WaterAndFakeShowAgainInTheirColourBehindABullet) {
  place(0, 1, 2);
  g.grid.at(3, 2) = "9- 176";
  g.grid.at(4, 2) = "12- 178";
  for (int c : {3, 4}) DrawCell(con, c, 2, c == 3 ? 9 : 12, c == 3 ? 176 : 178);
  frame('\'');
  frame();
  EXPECT_EQ(cellOnScreen(3, 2).glyph, kBulletGlyph);
  frame();
  EXPECT_EQ(cellOnScreen(3, 2), (Cell{176, 9}));
  EXPECT_EQ(cellOnScreen(4, 2).glyph, kBulletGlyph);
  frame();
  EXPECT_EQ(cellOnScreen(4, 2), (Cell{178, 12}));
  EXPECT_EQ(cellOnScreen(5, 2).glyph, kBulletGlyph);
}

TEST_F(Field, BreakableIsDestroyedThenWalkable) {
  place(0, 1, 2);
  g.grid.at(3, 2) = "6- 177";
  DrawCell(con, 3, 2, 6, 177);
  frame('\'');
  frame();
  EXPECT_EQ(g.grid.at(3, 2), "0-0");
  EXPECT_EQ(cellOnScreen(3, 2).glyph, ' ');
  EXPECT_EQ(activeBullets(), 0);
  frame(kRight);
  frame(kRight);
  EXPECT_EQ(g.players[0].x, 3);
}

TEST_F(Field, WallAndEdgeStopBulletsAndStay) {
  place(0, 1, 2);
  g.grid.at(3, 2) = "4- 219";
  DrawCell(con, 3, 2, 4, 219);
  frame('\'');
  frame();
  EXPECT_EQ(activeBullets(), 0);
  EXPECT_EQ(g.grid.at(3, 2), "4- 219");
  EXPECT_EQ(cellOnScreen(3, 2), (Cell{219, 4}));
}

TEST_F(Field, ShotAtTheNeighbourHitsAtOnceAndIsNeverDrawn) {
  place(0, 6, 10);
  frame('l');
  EXPECT_EQ(g.players[1].health, 4);
  EXPECT_EQ(activeBullets(), 0);
  EXPECT_EQ(bulletsShown(), 0);
  EXPECT_EQ(con.screen().at(20, 32).glyph, 3);
  EXPECT_EQ(con.screen().at(20, 34).glyph, 176);
}

TEST_F(Field, HitsInOneCell) {
  struct Case {
    const char* name;
    int p1x, p2x;    // both on row 5
    int bullets[2];  // start columns of bullets on row 5 (0: none); the first flies right, the second left
    int health1, health2;
  };
  const Case cases[] = {
      {"both players in the cell both lose one", 8, 8, {7, 0}, 4, 4},
      {"two bullets on one player in one frame", 20, 8, {7, 9}, 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    place(0, c.p1x, 5);
    place(1, c.p2x, 5);
    if (c.bullets[0]) FireBullet(g.bullets, c.bullets[0], 5, 2);
    if (c.bullets[1]) FireBullet(g.bullets, c.bullets[1], 5, 3);
    UpdateBullets(g);
    EXPECT_EQ(g.players[0].health, c.health1);
    EXPECT_EQ(g.players[1].health, c.health2);
    EXPECT_EQ(activeBullets(), 0);
  }
}

// A bullet moves before it is tested: stepping into its cell, or swapping
// cells with it, does not meet it.
TEST_F(Field, StepIntoABulletIsNoHit) {
  for (int direction : {2, 3}) {
    SCOPED_TRACE(direction);
    SetUp();
    place(1, 2, 5);
    FireBullet(g.bullets, 3, 5, direction);
    frame('h');
    EXPECT_EQ(g.players[1].x, 3);
    EXPECT_EQ(g.players[1].health, 5);
  }
}

// Player 1's shot skips Player 2's step: its key is not acted on, and the
// step's own reading of its cell (the dash position) does not happen.
TEST_F(Field, PlayerOnesShotSkipsPlayerTwosStep) {
  g.grid.at(5, 10) = "12- 178";
  frame('p');
  EXPECT_EQ(activeBullets(), 1);
  EXPECT_EQ(g.dash, 2);  // Player 1's "0-0", not Player 2's "12- 178"
  frame('p');
  EXPECT_EQ(activeBullets(), 2);
  frame('x');
  EXPECT_EQ(g.dash, 3);
  EXPECT_EQ(cellOnScreen(5, 10), (Cell{2, 10}));
}

TEST_F(Field, FullTableLosesTheShot) {
  for (int i = 0; i < BulletTable::kSlots; ++i) ASSERT_TRUE(FireBullet(g.bullets, 1, 1, 0));
  EXPECT_FALSE(FireBullet(g.bullets, 1, 1, 0));
  ClearBullets(g.bullets);
  EXPECT_EQ(activeBullets(), 0);
}

TEST_F(Field, EscEndsAtOnce) {
  frame('p');
  fe.type(27);
  EXPECT_THROW(MatchFrame(g), ProgramExit);
  EXPECT_FALSE(fe.inGraphics());
}

// Keys typed in the last frames that the match did not read are the start
// of the answer: nothing empties the keyboard before the prompt. A frame
// reads one key, so of "lY" and Enter the shot that ends the match takes "l".
TEST_F(Field, KeysTypedBeforeTheEndAnswerTheAgainPrompt) {
  struct Case {
    const char* typedInTheLastFrame;
    const char* shown;
    State next;
  };
  const Case cases[] = {
      {"lY\r", "Again y/N? Y", State::MapMenu},
      {"lxy\r", "Again y/N? xy", State::Title},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typedInTheLastFrame);
    SetUp();
    con.clear();
    place(1, 19, 10);
    g.players[1].health = 1;
    fe.typeText(c.typedInTheLastFrame);
    ASSERT_TRUE(MatchFrame(g));
    EXPECT_EQ(MatchEnd(g), c.next);
    EXPECT_EQ(RowText(con.screen().image(), 22).substr(14), c.shown);
  }
}

TEST_F(Field, HealthAtZeroOrBelowEndsTheMatchPlayerOneFirst) {
  struct Case {
    const char* name;
    int health1, health2;
    bool ends;
    bool p2Drawn;
  };
  const Case cases[] = {{"both alive", 1, 3, false, true},
                        {"Player 2 at 0", 2, 0, true, true},
                        {"Player 2 below 0", 2, -1, true, true},
                        {"both at 0: only Player 1's row", 0, 0, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    con.clear();
    g.players[0].health = c.health1;
    g.players[1].health = c.health2;
    EXPECT_EQ(EndOfFrameDisplay(g), c.ends);
    const ScreenImage& img = con.screen().image();
    EXPECT_EQ(RowText(img, 19).substr(5, 9), "P1 Health");
    EXPECT_EQ(img.at(20, 6), (Cell{static_cast<uint8_t>(c.health1 > 0 ? 3 : 176), 4}));
    EXPECT_EQ(img.at(20, 14).glyph, 176);
    EXPECT_EQ(img.at(19, 26).glyph, c.p2Drawn ? 'P' : 0);
    if (c.p2Drawn) {
      EXPECT_EQ(img.at(20, 26).glyph, c.health2 > 0 ? 3 : 176);
    }
  }
}

TEST(HeartRows, Table) {
  EXPECT_EQ(HeartRow(5), "\x03 \x03 \x03 \x03 \x03");
  EXPECT_EQ(HeartRow(3), "\x03 \x03 \x03 \xB0 \xB0");
  EXPECT_EQ(HeartRow(1), "\x03 \xB0 \xB0 \xB0 \xB0");
  EXPECT_EQ(HeartRow(0), "\xB0 \xB0 \xB0 \xB0 \xB0");
  EXPECT_EQ(HeartRow(-1), HeartRow(0));
}

// 40 frames a second however large speedCount is; keys typed meanwhile wait.
TEST_F(Field, PauseEndsAFortiethOfASecondAfterTheFrameStart) {
  for (int64_t speed : {int64_t{1}, int64_t{333}, int64_t{123456789012}}) {
    SCOPED_TRACE(speed);
    g.speedCount = speed;
    const double start = con.monotonic();
    double deadline = start;
    fe.typeAt(start + 0.01, 'x');
    fe.advance(0.005);  // the frame's own work
    FramePause(g, deadline);
    const double end = fe.now();
    EXPECT_NEAR(deadline, start + 0.025, 1e-9);
    EXPECT_GE(end, start + 0.025);
    EXPECT_LT(end, start + 0.0255);
    EXPECT_EQ(con.inkey(), "x");
  }
}

// Each frame ends one frame after the end of the one before, whatever its
// own work or a late wake-up took, so the beat does not drift; after a stall
// of more than a frame it starts again from then instead of rushing.
TEST_F(Field, FramesKeepAFixedBeat) {
  g.speedCount = 1000;
  const double start = con.monotonic();
  double deadline = start;
  const double work[] = {0.001, 0.02, 0.0, 0.024, 0.003};
  for (int i = 0; i < 5; ++i) {
    fe.advance(work[i]);
    FramePause(g, deadline);
    EXPECT_NEAR(deadline, start + 0.025 * (i + 1), 1e-9) << "frame " << i;
    EXPECT_GE(fe.now(), deadline);
  }
  fe.advance(0.2);  // a stall of eight frames
  const double stalled = fe.now();
  FramePause(g, deadline);
  EXPECT_GE(deadline, stalled);
  EXPECT_LT(deadline, stalled + 0.01);
  const double restart = deadline;
  FramePause(g, deadline);
  EXPECT_NEAR(deadline, restart + 0.025, 1e-9);
}

// What reaches the screen is what the rules drew at the end of a frame: in a
// whole scripted match, with Player 1 standing still on a Fake (redrawn
// under it in every frame) and bullets flying both ways, every picture the
// front end is handed shows both players and every bullet in flight.
TEST(MatchPictures, EveryPictureShowsBothPlayersAndEveryBullet) {
  HeadlessFrontend::Options options;
  options.timeLimit = 4;
  HeadlessFrontend fe(options);
  Console con{fe, "yardgame"};
  Game g{con};
  con.setMode();
  for (int x = 1; x <= kMapWidth; ++x)
    for (int y = 1; y <= kMapHeight; ++y) g.grid.at(x, y) = "0-0";
  g.grid.at(20, 10) = "4- 178";
  DrawCell(con, 20, 10, 4, 178);
  g.arrowKeys = {ExtendedKeyText(scan::kUp), ExtendedKeyText(scan::kDown), ExtendedKeyText(scan::kRight),
                 ExtendedKeyText(scan::kLeft)};
  g.players[0] = PlayerState{14, 20, 10, 5};
  g.players[1] = PlayerState{10, 5, 6, 5};
  for (int i = 0; i < 2; ++i) DrawCell(con, g.players[i].x, g.players[i].y, g.players[i].colour, i + 1.0f);
  // Player 2 shoots up, down and right (passing above Player 1), Player 1
  // up and down, never both in one frame; Player 2 walks a little too.
  const char* keys[] = {"w", "s", "d", "p", ";", "t", "d", "g"};
  for (int i = 0; i < 48; ++i) fe.typeAt(0.1 + i * 0.06, static_cast<uint8_t>(keys[i % 8][0]));

  int pictures = 0, withBullets = 0, maxBullets = 0;
  fe.onShow([&](const ScreenImage& image) {
    ++pictures;
    for (int i = 0; i < 2; ++i) {
      const PlayerState& p = g.players[i];
      const Cell& c = image.at(MapScreenRow(p.y), MapScreenCol(p.x));
      if (c.glyph != i + 1) ADD_FAILURE() << "picture " << pictures << " hides player " << i + 1;
    }
    int flying = 0;
    for (const Bullet& b : g.bullets.slots) {
      if (!b.active) continue;
      ++flying;
      if (image.at(MapScreenRow(b.y), MapScreenCol(b.x)).glyph != kBulletGlyph)
        ADD_FAILURE() << "picture " << pictures << " hides the bullet at (" << b.x << ", " << b.y << ")";
    }
    withBullets += flying > 0;
    maxBullets = std::max(maxBullets, flying);
  });
  EXPECT_THROW(PlayMatch(g), HeadlessIdle);
  EXPECT_GT(pictures, 100);
  EXPECT_GT(withBullets, 50);
  EXPECT_GE(maxBullets, 3);
  EXPECT_EQ(g.players[0].x, 20);
}

// A whole match on the arena map: Player 1 shoots its way through both
// crates in row 6 and hits Player 2 five times.
struct ArenaMatch : ::testing::Test, HeadlessMatch {
  // Fires left every 30 frames until the match ends; the number of frames.
  int playToTheEnd() {
    double deadline = con.monotonic();
    for (int n = 0; n < 1000; ++n) {
      if (n % 30 == 0) fe.type('l');
      if (MatchFrame(g)) return n + 1;
      FramePause(g, deadline);
    }
    return -1;
  }
};

TEST_F(ArenaMatch, FirstFrameGolden) {
  ASSERT_FALSE(MatchFrame(g));
  ExpectGolden("game_first_frame", DumpScreen(con.screen().image()));
}

TEST_F(ArenaMatch, FiveHitsEndTheMatchAtTheAgainPrompt) {
  EXPECT_GT(playToTheEnd(), 0);
  EXPECT_EQ(g.players[1].health, 0);
  EXPECT_EQ(g.players[0].health, 5);
  EXPECT_THROW(MatchEnd(g), HeadlessIdle);
  ExpectGolden("game_match_end", DumpScreen(con.screen().image()));
}

// Each match counts its frames from 1, the one that ends it included.
TEST_F(ArenaMatch, FramesAreNumberedFromOneInEachMatch) {
  EXPECT_EQ(g.frame, 0u);
  const int frames = playToTheEnd();
  ASSERT_GT(frames, 0);
  EXPECT_EQ(g.frame, static_cast<uint64_t>(frames));
  fe.typeText("1\r");
  ASSERT_EQ(MapMenu(g), State::Setup);
  ASSERT_EQ(game::Setup(g), State::Match);
  EXPECT_EQ(g.frame, 0u);
  ASSERT_FALSE(MatchFrame(g));
  EXPECT_EQ(g.frame, 1u);
}

TEST_F(ArenaMatch, AgainAnswers) {
  struct Case {
    const char* typed;
    State next;
  };
  const Case cases[] = {{"y\r", State::MapMenu}, {"Y\r", State::MapMenu}, {"yes\r", State::Title},
                        {"n\r", State::Title},   {"N\r", State::Title},   {"\r", State::Title}};
  ASSERT_GT(playToTheEnd(), 0);
  FireBullet(g.bullets, 5, 5, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    fe.typeText(c.typed);
    EXPECT_EQ(MatchEnd(g), c.next);
    for (const Bullet& b : g.bullets.slots) EXPECT_FALSE(b.active);
  }
}

}  // namespace
}  // namespace yard::game
