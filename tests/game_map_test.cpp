// The map menu, the error screen, map loading and set-up, and the built-in
// maps, driven through the whole program on the headless front end.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <queue>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/map_file.h"
#include "core/map_grid.h"
#include "game/game.h"
#include "game/match.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "tests/support/files.h"
#include "tests/support/screen_dump.h"
#include "tests/support/temp_folder.h"

namespace yard::game {
namespace {

namespace fs = std::filesystem;
using testing::DumpScreen;
using testing::ExpectGolden;
using testing::RowText;

const char* const kMapsDir = YARD_SOURCE_DIR "/maps";

// A folder of its own for the map files a test writes.
struct TempDir : testing::TempFolder {
  TempDir() : TempFolder("game_map_test") {}
  // Writes the cells, each followed by CR LF; returns the base name.
  std::string write(const std::string& name, const std::vector<std::string>& cells) const {
    testing::WriteBytes(path() / (name + ".dat"), testing::CrLfLines(cells));
    return base(name);
  }
};

// 324 empty cells with the two players at (1, 1) and (27, 12).
std::vector<std::string> PlainMap() {
  std::vector<std::string> cells(kMapCells, "0-0");
  cells[0] = "14- 1";
  cells[kMapCells - 1] = "10- 2";
  return cells;
}

struct GameRun : ::testing::Test {
  HeadlessFrontend fe;
  Console con{fe, "yardgame"};
  Game g{con};

  void SetUp() override { g.mapsDir = kMapsDir; }
  // Runs the program until it waits for a key the script lacks; false when
  // it ended instead.
  bool run() {
    try {
      game::Run(g);
    } catch (const HeadlessIdle&) {
      return true;
    } catch (const ProgramExit&) {
      return false;
    }
  }
  const ScreenImage& img() const { return con.screen().image(); }
  std::string row(int r) const { return RowText(img(), r); }
};

TEST_F(GameRun, MapMenuGolden) {
  fe.typeText("1");
  ASSERT_TRUE(run());
  ExpectGolden("game_map_menu", DumpScreen(img()));
}

TEST_F(GameRun, ErrorScreenBelowTheChoicePrompt) {
  fe.typeText(
      "1"
      "7\r");
  ASSERT_TRUE(run());
  EXPECT_EQ(g.state, State::ErrorScreen);
  EXPECT_EQ(g.mapName, "");
  ExpectGolden("game_error_choice", DumpScreen(img()));
}

TEST_F(GameRun, ErrorScreenBelowTheCustomPrompt) {
  fe.typeText(
      "1"
      "5\rno such map\r");
  ASSERT_TRUE(run());
  EXPECT_EQ(g.mapName, "no such map");
  ExpectGolden("game_error_custom", DumpScreen(img()));
}

// Keys typed before the error screen shows are read and ignored, unless one
// is Enter.
TEST_F(GameRun, ErrorScreenTakesOnlyEnter) {
  fe.typeText(
      "1"
      "0\r"
      "x");
  fe.type(ExtendedKey(scan::kDown));
  fe.typeText(" ");
  ASSERT_TRUE(run());
  EXPECT_EQ(g.state, State::ErrorScreen);
  EXPECT_TRUE(fe.scriptEmpty());
}

TEST_F(GameRun, RepeatedFailuresEachShowTheErrorScreen) {
  fe.typeText(
      "1"
      "6\r"
      "x\r"
      "1.5\r\r"
      "5\r\r\r");
  ASSERT_TRUE(run());
  EXPECT_EQ(g.state, State::MapMenu);
  EXPECT_EQ(row(6), "Choice?");
  EXPECT_FALSE(g.reader.isOpen());
}

// Ctrl+C at the prompt ends the program despite the error screen.
TEST_F(GameRun, BreakAtChoiceEndsTheProgram) {
  fe.typeText(
      "1"
      "\x03");
  fe.typeAt(100, 'k');
  EXPECT_FALSE(run());
  EXPECT_NE(testing::DumpText(fe.lastGraphicsImage()).find("*Break*"), std::string::npos);
}

// The choice decides mapName only when it is exactly 1 to 5; the file opened
// is always mapName + ".dat", nothing removed.
TEST(MapChoice, NamesAndFiles) {
  TempDir dir;
  const std::string custom = dir.write("custom", PlainMap());
  const std::string doubled = dir.write("twice.dat", PlainMap());
  struct Case {
    const char* name;
    std::string before;  // mapName from an earlier visit
    std::string typed;
    std::string mapName;
    bool loads;
  };
  const Case cases[] = {
      {"1", "", "1\r", "map", true},
      {"2", "", "2\r", "map2", true},
      {"3", "", "3\r", "map3", true},
      {"4", "", "4\r", "map4", true},
      {"5 with map", "", "5\rmap\r", "map", true},
      {"0 first", "", "0\r", "", false},
      {"empty answer first", "", "\r", "", false},
      {"1.5 first", "", "1.5\r", "", false},
      {"6 first", "", "6\r", "", false},
      {"0 after a load", "map3", "0\r", "map3", true},
      {"1.5 after a load", "map3", "1.5\r", "map3", true},
      {"-1 after a load", "map3", "-1\r", "map3", true},
      {"custom path", "map", "5\r" + custom + "\r", custom, true},
      {".dat typed: opens .dat.dat", "", "5\r" + custom + ".dat\r", custom + ".dat", false},
      {".dat.dat on disk", "", "5\r" + dir.path().string() + "/twice.dat\r", doubled, true},
      {"5 with an empty answer", "map", "5\r\r", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessFrontend fe;
    Console con(fe, "yardgame");
    Game g(con);
    g.mapsDir = kMapsDir;
    g.mapName = c.before;
    con.setMode();
    fe.typeText(c.typed);
    bool loaded = false;
    try {
      loaded = MapMenu(g) == State::Setup;
    } catch (const ConsoleError& e) {
      EXPECT_EQ(e.code(), err::kFileNotFound);
    }
    EXPECT_EQ(g.mapName, c.mapName);
    EXPECT_EQ(loaded, c.loads);
    if (loaded) g.reader.close();
  }
}

// Set-up over hand-made files.
struct SetupRun : ::testing::Test {
  TempDir dir;
  HeadlessFrontend fe;
  Console con{fe, "yardgame"};
  Game g{con};

  void SetUp() override { con.setMode(); }
  // Loads the cells through the program's map menu (choice 5); true when the
  // set-up reached the match, false when it stopped at the error screen.
  bool load(const std::vector<std::string>& cells) {
    const std::string base = dir.write("m", cells);
    fe.typeText("5\r" + base + "\r");
    g.state = State::MapMenu;
    try {
      g.state = MapMenu(g);
      g.state = game::Setup(g);
    } catch (const ConsoleError&) {
      g.state = State::ErrorScreen;
    }
    if (g.state == State::ErrorScreen) {
      EXPECT_THROW(ErrorScreen(g), HeadlessIdle);
      EXPECT_FALSE(g.reader.isOpen());
      return false;
    }
    EXPECT_FALSE(g.reader.isOpen());
    return true;
  }
  const Cell& shown(int x, int y) const { return con.screen().at(MapScreenRow(y), MapScreenCol(x)); }
};

TEST_F(SetupRun, LoadedMapGolden) {
  fe.typeText("1\r");
  g.mapsDir = kMapsDir;
  ASSERT_EQ(MapMenu(g), State::Setup);
  ASSERT_EQ(game::Setup(g), State::Match);
  ExpectGolden("game_loaded_map", DumpScreen(con.screen().image()));
  EXPECT_EQ(g.players[0].x, 27);
  EXPECT_EQ(g.players[0].y, 6);
  EXPECT_EQ(g.players[1].x, 1);
  EXPECT_EQ(g.players[1].y, 6);
  EXPECT_EQ(g.players[0].health, 5);
  EXPECT_EQ(g.players[1].health, 5);
  EXPECT_EQ(g.grid.at(27, 6), "0-0");
  EXPECT_EQ(g.grid.at(1, 6), "0-0");
}

TEST_F(SetupRun, FileOf323FieldsGolden) {
  std::vector<std::string> cells = PlainMap();
  cells.pop_back();
  for (int i = 1; i < 323; ++i) cells[i] = i % 2 ? " 2- 219" : "0-0";
  EXPECT_FALSE(load(cells));
  ExpectGolden("game_323_fields", DumpScreen(con.screen().image()));
}

TEST_F(SetupRun, CellsThatBecomeEmpty) {
  std::vector<std::string> cells = PlainMap();
  const char* const emptied[] = {"0- 65", "3- 32", "3- 255", "3- 0", " 5-0"};
  for (int i = 0; i < 5; ++i) cells[1 + i] = emptied[i];
  cells[6] = "3- 254";
  ASSERT_TRUE(load(cells));
  for (int x = 2; x <= 6; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(g.grid.at(x, 1), "0-0");
  }
  EXPECT_EQ(shown(2, 1), (Cell{65, 0}));  // drawn, but in the background colour
  EXPECT_EQ(g.grid.at(7, 1), "3- 254");
  EXPECT_EQ(shown(7, 1), (Cell{254, 3}));
  EXPECT_EQ(shown(1, 1), (Cell{1, 14}));
  EXPECT_EQ(g.players[0].colour, 14);
}

// A cell without a dash is handled like the one before it, across loads too.
TEST_F(SetupRun, CellWithoutADashRepeatsThePreviousOne) {
  std::vector<std::string> cells = PlainMap();
  cells[1] = "4- 219";
  cells[2] = "abcdef";
  ASSERT_TRUE(load(cells));
  EXPECT_EQ(shown(3, 1), (Cell{219, 4}));
  EXPECT_EQ(g.grid.at(3, 1), "abcdef");
}

TEST_F(SetupRun, ControlCodeGlyphActsAsTheControl) {
  std::vector<std::string> cells = PlainMap();
  cells[1] = "4- 7";
  ASSERT_TRUE(load(cells));
  EXPECT_EQ(fe.beeps(), 1);
  EXPECT_EQ(shown(2, 1).glyph, ' ');
}

TEST_F(SetupRun, LastPlayerGlyphReadWins) {
  std::vector<std::string> cells = PlainMap();
  cells[30] = "9- 1";  // (4, 2), read after the one at (1, 1)
  ASSERT_TRUE(load(cells));
  EXPECT_EQ(g.players[0].x, 4);
  EXPECT_EQ(g.players[0].y, 2);
  EXPECT_EQ(g.grid.at(1, 1), "0-0");
  EXPECT_EQ(shown(1, 1).glyph, 1);  // the earlier glyph stays on the screen
}

TEST_F(SetupRun, MapWithoutAPlayerGoesToTheErrorScreen) {
  for (int missing : {0, 1}) {
    SCOPED_TRACE(missing);
    std::vector<std::string> cells = PlainMap();
    cells[missing == 0 ? 0 : kMapCells - 1] = "0-0";
    EXPECT_FALSE(load(cells));
    // Over the frame's bottom edge, which shows on after the text.
    EXPECT_EQ(RowText(con.screen().image(), 17).substr(0, 29), "          File does not exist");
  }
}

TEST_F(SetupRun, BadColourGoesToTheErrorScreen) {
  std::vector<std::string> cells = PlainMap();
  cells[40] = "256- 219";
  EXPECT_FALSE(load(cells));
}

// A refused colour leaves the cursor after the cell drawn before; a refused
// glyph code is found only once the cursor stands on its own cell, (3, 2) at
// row 6 and column 9, so the error screen's first line, centred from there,
// stays on that row.
TEST_F(SetupRun, ErrorScreenStartsWhereTheDrawingStopped) {
  struct Case {
    const char* cell;
    int row;
  };
  const Case cases[] = {{"256- 219", 7}, {"4- 300", 6}, {"4-256", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    std::vector<std::string> cells = PlainMap();
    cells[kMapWidth + 2] = c.cell;
    EXPECT_FALSE(load(cells));
    const ScreenImage& image = con.screen().image();
    EXPECT_NE(RowText(image, c.row).find("File does not exist"), std::string::npos);
    EXPECT_NE(RowText(image, c.row + 1).find("Try typing 'map'"), std::string::npos);
    EXPECT_NE(RowText(image, c.row + 2).find("Press [Enter]"), std::string::npos);
    EXPECT_EQ(image.at(c.row, 11).glyph, 'F');
  }
}

// --- the built-in maps ---

struct Tile {
  float colour = 0, code = 0;
};

// Cells a player can walk to from (x, y), by the movement rule.
std::array<std::array<bool, kMapHeight + 2>, kMapWidth + 2> Walkable(const MapGrid& grid, int x, int y) {
  std::array<std::array<bool, kMapHeight + 2>, kMapWidth + 2> seen{};
  std::queue<std::pair<int, int>> todo;
  todo.push({x, y});
  seen[x][y] = true;
  const int dx[] = {0, 0, 1, -1}, dy[] = {-1, 1, 0, 0};
  while (!todo.empty()) {
    auto [cx, cy] = todo.front();
    todo.pop();
    int d = 0;
    DashPosition(grid.at(cx, cy), d);
    for (int i = 0; i < 4; ++i) {
      const int nx = cx + dx[i], ny = cy + dy[i];
      if (nx < 1 || nx > kMapWidth || ny < 1 || ny > kMapHeight || seen[nx][ny]) continue;
      if (!IsOpenAhead(grid.at(nx, ny), d)) continue;
      seen[nx][ny] = true;
      todo.push({nx, ny});
    }
  }
  return seen;
}

TEST(BuiltInMaps, PlayableAndFair) {
  for (const char* name : {"map", "map2", "map3", "map4"}) {
    SCOPED_TRACE(name);
    HeadlessFrontend fe;
    Console con(fe, "yardgame");
    MapFileReader reader(con);
    reader.open(std::string(kMapsDir) + "/" + name);
    MapGrid grid;
    int players[3] = {0, 0, 0};
    std::pair<int, int> start[3];
    std::vector<float> fakeColours;
    int water = 0, breakable = 0;
    for (int y = 1; y <= kMapHeight; ++y) {
      for (int x = 1; x <= kMapWidth; ++x) {
        CellText text = reader.readCell();
        Tile t;
        ASSERT_TRUE(ParseCell(text, t.colour, t.code)) << text;
        EXPECT_TRUE(t.colour >= 0 && t.colour <= 255 && t.code >= 0 && t.code <= 255) << text;
        if (t.code == 1 || t.code == 2) {
          ++players[static_cast<int>(t.code)];
          start[static_cast<int>(t.code)] = {x, y};
          text = "0-0";
        }
        // Breakable cells are open for this check: bullets clear them.
        if (t.code == 177) {
          ++breakable;
          text = "0-0";
        }
        if (t.code == 178) fakeColours.push_back(t.colour);
        water += t.code == 176;
        NormalizeCell(text, t.colour, t.code);
        grid.at(x, y) = text;
      }
    }
    try {
      reader.readCell();
      ADD_FAILURE() << "more than 324 fields";
    } catch (const ConsoleError& e) {
      EXPECT_EQ(e.code(), err::kInputPastEnd);
    }
    reader.close();
    ASSERT_EQ(players[1], 1);
    ASSERT_EQ(players[2], 1);
    EXPECT_GT(water, 0);
    EXPECT_GT(breakable, 0);
    ASSERT_FALSE(fakeColours.empty());
    for (float c : fakeColours) EXPECT_TRUE(c >= 1 && c <= 9) << c;

    // Some cell Player 1 can reach has a straight shot at a cell Player 2
    // can reach: over empty cells first, then empty, Fake and Water.
    const auto reach1 = Walkable(grid, start[1].first, start[1].second);
    const auto reach2 = Walkable(grid, start[2].first, start[2].second);
    bool shot = false;
    const int dx[] = {0, 0, 1, -1}, dy[] = {-1, 1, 0, 0};
    for (int x = 1; x <= kMapWidth && !shot; ++x) {
      for (int y = 1; y <= kMapHeight && !shot; ++y) {
        if (!reach1[x][y]) continue;
        int d = 0;
        DashPosition(grid.at(x, y), d);
        for (int i = 0; i < 4 && !shot; ++i) {
          int bx = x + dx[i], by = y + dy[i];
          if (!IsOpenAhead(CellAt(grid, bx, by), d)) continue;
          for (; bx >= 1 && bx <= kMapWidth && by >= 1 && by <= kMapHeight; bx += dx[i], by += dy[i]) {
            if (reach2[bx][by]) {
              shot = true;
              break;
            }
            const CellText& t = grid.at(bx, by);
            int bd = 0;
            DashPosition(t, bd);
            const std::string_view rest = RestFrom(t, bd + 2);
            if (t != "0-0" && rest != kFakeCode && rest != kWaterCode) break;
          }
        }
      }
    }
    EXPECT_TRUE(shot);
  }
}

}  // namespace
}  // namespace yard::game

namespace yard::game {
namespace {

TEST(MapsFolder, BareNamesNotFoundHereComeFromTheMapsFolder) {
  TempDir dir;
  fs::create_directory(dir.path() / "data");
  fs::create_directory(dir.path() / "here");
  std::ofstream(dir.path() / "data" / "map.dat", std::ios::binary) << "1-1\r\n";
  std::ofstream(dir.path() / "data" / "map2.dat", std::ios::binary) << "2-2\r\n";
  std::ofstream(dir.path() / "here" / "map2.dat", std::ios::binary) << "3-3\r\n";
  const fs::path old = fs::current_path();
  fs::current_path(dir.path() / "here");
  struct Case {
    const char* name;
    std::string mapName;
    std::string mapsDir;
    std::string firstCell;  // empty: not found
  };
  const std::string data = (dir.path() / "data").string();
  const Case cases[] = {
      {"only in the maps folder", "map", data, "1-1"},
      {"the current folder comes first", "map2", data, "3-3"},
      {"a name with a folder is not looked for there", "./map", data, ""},
      {"no maps folder", "map", "", ""},
      {"in neither", "map3", data, ""},
      {"a maps folder that is gone", "map3", (dir.path() / "gone").string(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessFrontend fe;
    Console con(fe, "yardgame");
    Game g(con);
    g.mapName = c.mapName;
    g.mapsDir = c.mapsDir;
    int code = 0;
    try {
      OpenMap(g);
    } catch (const ConsoleError& e) {
      code = e.code();
    }
    if (c.firstCell.empty()) {
      EXPECT_EQ(code, err::kFileNotFound);
    } else {
      ASSERT_EQ(code, 0);
      EXPECT_EQ(g.reader.readCell(), c.firstCell);
      g.reader.close();
    }
  }
  fs::current_path(old);
}

TEST(MapsFolder, InstalledFirstThenTheBuildTree) {
  TempDir dir;
  const fs::path bin = dir.path() / "bin";
  const fs::path installed = dir.path() / "share" / "boltyard" / "maps";
  fs::create_directories(bin);
  const std::string exe = (bin / "yardgame").string();
  EXPECT_EQ(FindMapsDir(exe, kMapsDir), kMapsDir);
  EXPECT_EQ(FindMapsDir(exe, (dir.path() / "none").string()), "");
  fs::create_directories(installed);
  EXPECT_EQ(FindMapsDir(exe, kMapsDir), fs::weakly_canonical(installed).string());
}

}  // namespace
}  // namespace yard::game
