// The editor with the mouse: pointing, painting by dragging, picking a cell
// up, and the chart of glyphs and colours; driven through scripted events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/map_grid.h"
#include "editor/chart.h"
#include "editor/editor.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "tests/support/editor_session.h"
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/screen_dump.h"

namespace yard::editor {
namespace {

using testing::DumpScreen;
using testing::RowText;
using A = MouseEvent::Action;
using B = MouseEvent::Button;

constexpr uint16_t kRight = ExtendedKey(scan::kRight);
constexpr int kStatusRow = 18;

// Screen row and column of map cell (x, y).
std::pair<int, int> At(int x, int y) { return {MapScreenRow(y), MapScreenCol(x)}; }

struct MouseSession : Session {
  void click(int x, int y, B button = B::kLeft) {
    auto [row, col] = At(x, y);
    fe.click(row, col, button);
  }
  void event(A action, int row, int col, B button = B::kLeft) { fe.mouse({action, button, row, col}); }
  // Paint mode with colour 4 and glyph 219 (which places on (13, 6)).
  void paintSetUp() { text("4I219\rh"); }
};

TEST(EditorMouse, LeftClickMovesTheCursorAndPaintsOnlyInPaintMode) {
  MouseSession s;
  s.text("4I219\r");
  s.click(3, 2);
  ASSERT_TRUE(s.run());
  EXPECT_TRUE(s.fe.mouseOn());
  EXPECT_EQ(s.st.x, 3);
  EXPECT_EQ(s.st.y, 2);
  EXPECT_EQ(s.st.grid.at(3, 2), "0-0");  // move mode places nothing
  EXPECT_EQ(s.cellAt(3, 2), (Cell{197, 15}));
  EXPECT_EQ(s.cellAt(13, 6), (Cell{0, 0}));  // the old cell was shown again

  s.text("h");  // paint mode places at once on (3, 2)
  s.click(20, 11);
  ASSERT_TRUE(s.run());
  EXPECT_EQ(s.st.grid.at(20, 11), " 4- 219");
  EXPECT_EQ(s.cellAt(3, 2), (Cell{219, 4}));
  EXPECT_EQ(s.cellAt(20, 11), (Cell{197, 12}));
  // A click where the cursor already stands paints there again, as an arrow
  // at the edge does; the frame and the rows below the map are no map cells.
  s.text("5");
  s.click(20, 11);
  s.fe.click(4, 10);
  s.fe.click(20, 10);
  s.fe.click(0, 0);
  ASSERT_TRUE(s.run());
  EXPECT_EQ(s.st.grid.at(20, 11), " 5- 219");
  EXPECT_EQ(s.st.x, 20);
  EXPECT_EQ(s.st.y, 11);
  // The mouse is no key: the space pressed before a click in move mode does
  // not make the click place.
  MouseSession m;
  m.text("4I219\r ");
  m.click(1, 1);
  ASSERT_TRUE(m.run());
  EXPECT_EQ(m.st.grid.at(13, 6), " 4- 219");
  EXPECT_EQ(m.st.grid.at(1, 1), "0-0");
}

// Cells painted by one drag in paint mode: every cell the pointer passed,
// also those a fast pointer jumped over, and none where it was off the map.
TEST(EditorMouse, DragInPaintModePaintsEveryCellPassed) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> screen;   // press, drags..., release
    std::vector<std::pair<int, int>> painted;  // map cells, in the order painted
    std::pair<int, int> cursor;
  };
  const Case cases[] = {
      {"cell by cell", {At(2, 2), At(3, 2), At(4, 2)}, {{2, 2}, {3, 2}, {4, 2}}, {4, 2}},
      {"a jump along a row", {At(2, 2), At(6, 2)}, {{2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}}, {6, 2}},
      {"a diagonal jump", {At(1, 1), At(4, 4)}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, {4, 4}},
      {"over the frame and back", {At(26, 3), {7, 34}, At(26, 5)}, {{26, 3}, {27, 3}, {27, 4}, {26, 5}}, {26, 5}},
      {"off the picture and back elsewhere", {At(2, 8), {0, 0}, At(9, 8)}, {{2, 8}, {9, 8}}, {9, 8}},
      {"started on the frame", {{4, 10}, At(4, 1), At(4, 2)}, {{4, 1}, {4, 2}}, {4, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MouseSession s;
    s.paintSetUp();
    s.event(A::kPress, c.screen.front().first, c.screen.front().second);
    for (std::size_t i = 1; i < c.screen.size(); ++i) s.event(A::kDrag, c.screen[i].first, c.screen[i].second);
    s.event(A::kRelease, c.screen.back().first, c.screen.back().second);
    // After the release a move of the pointer is no drag.
    s.event(A::kDrag, At(20, 12).first, At(20, 12).second);
    ASSERT_TRUE(s.run());
    int count = 0;
    for (int y = 1; y <= kMapHeight; ++y)
      for (int x = 1; x <= kMapWidth; ++x)
        if (s.st.grid.at(x, y) == " 4- 219" && !(x == 13 && y == 6)) ++count;
    std::vector<std::pair<int, int>> distinct;
    for (auto p : c.painted)
      if (std::find(distinct.begin(), distinct.end(), p) == distinct.end()) distinct.push_back(p);
    EXPECT_EQ(count, static_cast<int>(distinct.size()));
    for (auto [x, y] : c.painted) EXPECT_EQ(s.st.grid.at(x, y), " 4- 219") << x << "," << y;
    EXPECT_EQ(s.st.x, c.cursor.first);
    EXPECT_EQ(s.st.y, c.cursor.second);
  }
}

TEST(EditorMouse, DragInMoveModeOnlyMovesTheCursor) {
  MouseSession s;
  s.text("4I219\r");
  s.fe.drag({At(2, 2), At(9, 2), At(9, 7)});
  ASSERT_TRUE(s.run());
  EXPECT_EQ(s.st.x, 9);
  EXPECT_EQ(s.st.y, 7);
  for (int y = 1; y <= kMapHeight; ++y)
    for (int x = 1; x <= kMapWidth; ++x) ASSERT_EQ(s.st.grid.at(x, y), "0-0") << x << "," << y;
  EXPECT_EQ(s.cellAt(9, 7), (Cell{197, 15}));
  EXPECT_EQ(s.cellAt(9, 2), (Cell{0, 0}));
}

// A map drawn with the mouse and a few keys is saved as it was painted.
TEST(EditorMouse, PaintedMapIsSavedCellForCell) {
  yard::testing::ScratchFolder folder{"yardedit-mouse"};
  MouseSession s;
  s.text("7I178\rh");  // walls: colour 7, code 178, painting at once
  s.fe.drag({At(1, 1), At(27, 1)});
  // Breakables: colour 9, code 177, chosen in move mode so that the keys do
  // not place; then to (5, 6) and back to paint mode, which places there.
  s.text("h9I177\r");
  s.click(5, 6);
  s.text("h");
  s.fe.drag({At(5, 6), At(5, 9)});
  s.click(20, 1, B::kRight);  // pick the wall up again
  s.click(1, 12);
  s.text("sarena\r");
  ASSERT_TRUE(s.run());
  const std::string file = testing::ReadBytes("arena.dat");
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < file.size();) {
    std::size_t end = file.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(file.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 324u);
  auto line = [&](int x, int y) { return lines[(y - 1) * kMapWidth + (x - 1)]; };
  for (int x = 1; x <= kMapWidth; ++x) EXPECT_EQ(line(x, 1), " 7- 178") << x;
  for (int y = 6; y <= 9; ++y) EXPECT_EQ(line(5, y), " 9- 177") << y;
  EXPECT_EQ(line(1, 12), " 7- 178");
  EXPECT_EQ(line(13, 6), " 7- 178");
  int used = 0;
  for (const std::string& l : lines) used += l != "0-0";
  EXPECT_EQ(used, 27 + 4 + 1 + 1);
}

TEST(EditorMouse, RightClickPicksUpColourAndGlyph) {
  MouseSession s;
  s.text("3I65\r ");  // (13, 6) holds an "A" in colour 3
  s.keys({kRight});
  s.text("cI66\r");
  s.click(13, 6, B::kRight);
  ASSERT_TRUE(s.run());
  EXPECT_EQ(s.st.colour, 3);
  EXPECT_EQ(s.st.code, 65);
  EXPECT_EQ(s.st.x, 14);  // the cursor stays
  EXPECT_EQ(RowText(s.img(), kStatusRow), "      Color A");
  EXPECT_EQ(s.img().at(kStatusRow, 13), (Cell{65, 3}));

  // An empty cell gives the eraser; a right click off the map does nothing;
  // nor does it place in paint mode.
  s.text("h");
  s.click(2, 2, B::kRight);
  ASSERT_TRUE(s.run());
  EXPECT_EQ(s.st.colour, 0);
  EXPECT_EQ(s.st.code, 0);
  s.text("4I219\r");
  s.fe.click(kStatusRow + 1, 10, B::kRight);
  s.click(13, 6, B::kRight);
  ASSERT_TRUE(s.run());
  EXPECT_EQ(s.st.colour, 3);
  EXPECT_EQ(s.st.code, 65);
  // "4" placed there with the eraser picked up before; the pick-up itself
  // placed nothing.
  EXPECT_EQ(s.st.grid.at(14, 6), "0-0");
  EXPECT_EQ(s.st.grid.at(13, 6), " 3- 65");
}

// "c" takes a colour picked up from a hand-made map's cell above 15 back to
// 0, where stepping on would pass 255 and end the editor.
TEST(EditorMouse, PickedUpColourAbove15StepsBackTo0) {
  MouseSession s;
  s.run();
  s.st.grid.at(2, 2) = "200- 65";
  s.click(2, 2, B::kRight);
  ASSERT_TRUE(s.run());
  EXPECT_EQ(s.st.colour, 200);
  EXPECT_EQ(s.img().at(kStatusRow, 13), (Cell{65, 200}));
  s.text("c");
  ASSERT_TRUE(s.run());
  EXPECT_EQ(s.st.colour, 0);
}

TEST(EditorChart, ClickOnTheStatusLineShowsEveryGlyphAndColour) {
  MouseSession s;
  s.text("5I12\r");  // code 12: the console would clear the screen
  s.fe.click(kStatusRow, 9);
  ASSERT_TRUE(s.run());
  EXPECT_TRUE(s.st.chartOpen);
  for (int code = 0; code < 256; ++code) {
    const int row = 2 + code / 16, col = 8 + code % 16;
    ASSERT_EQ(s.img().at(row, col), (Cell{static_cast<uint8_t>(code), 5})) << code;
    ASSERT_EQ(ChartAt(row, col), (ChartItem{ChartItem::Kind::kGlyph, code})) << code;
  }
  for (int colour = 0; colour < 16; ++colour) {
    ASSERT_EQ(s.img().at(2 + colour, 30), (Cell{219, static_cast<uint8_t>(colour)})) << colour;
    for (int col = 27; col <= 33; ++col)
      ASSERT_EQ(ChartAt(2 + colour, col), (ChartItem{ChartItem::Kind::kColour, colour})) << colour;
  }
  // The current code's row and column and the current colour are marked.
  EXPECT_EQ(s.img().at(2, 7), (Cell{16, 15}));
  EXPECT_EQ(s.img().at(2, 24), (Cell{17, 15}));
  EXPECT_EQ(s.img().at(1, 8 + 12), (Cell{31, 15}));
  EXPECT_EQ(s.img().at(2 + 5, 29), (Cell{16, 15}));
  EXPECT_EQ(s.img().at(2 + 10, 27), (Cell{'1', 7}));
  EXPECT_EQ(s.img().at(2 + 10, 28), (Cell{'0', 7}));
  EXPECT_EQ(s.fe.beeps(), 0);  // glyph 7 is drawn, not sounded
  EXPECT_EQ(ChartAt(1, 10).kind, ChartItem::Kind::kNone);
  EXPECT_EQ(ChartAt(5, 25).kind, ChartItem::Kind::kNone);
  EXPECT_TRUE(InsideChart(5, 25));
  EXPECT_FALSE(InsideChart(kStatusRow, 10));

  // In colour 0 the glyphs would be black on black: they are drawn light grey.
  MouseSession z;
  z.fe.click(kStatusRow, 7);
  ASSERT_TRUE(z.run());
  EXPECT_EQ(z.img().at(2 + 4, 8 + 1), (Cell{65, 7}));
}

TEST(EditorChart, ChoosingAGlyphAndAColourThenClickingOutside) {
  MouseSession s;
  s.fe.click(kStatusRow, 12);
  s.fe.click(2 + 11, 8 + 2);  // glyph 178
  s.fe.click(2 + 9, 31);      // colour 9
  ASSERT_TRUE(s.run());
  EXPECT_EQ(s.st.code, 178);
  EXPECT_EQ(s.st.colour, 9);
  EXPECT_TRUE(s.st.chartOpen);
  // The chart is drawn again in the new colour and the status line shows the
  // choice at once.
  EXPECT_EQ(s.img().at(2 + 4, 8 + 1), (Cell{65, 9}));
  EXPECT_EQ(s.img().at(2 + 9, 29), (Cell{16, 15}));
  EXPECT_EQ(s.img().at(kStatusRow, 13), (Cell{178, 9}));
  // Glyph 12 clears the screen when the status line draws it; the chart
  // stays in view over the cleared screen.
  s.fe.click(2, 8 + 12);
  ASSERT_TRUE(s.run());
  EXPECT_EQ(s.st.code, 12);
  EXPECT_EQ(s.img().at(2 + 4, 8 + 1), (Cell{65, 9}));
  EXPECT_EQ(s.img().at(2, 24), (Cell{17, 15}));
  s.fe.click(2 + 11, 8 + 2);
  ASSERT_TRUE(s.run());
  // Clicks inside the chart but on none of its items change nothing.
  s.fe.click(5, 25);
  s.fe.click(2 + 3, 8 + 3, B::kRight);
  ASSERT_TRUE(s.run());
  EXPECT_TRUE(s.st.chartOpen);
  EXPECT_EQ(s.st.code, 178);

  // A click outside closes it and the screen is built again as "r" builds it.
  s.fe.click(22, 5);
  ASSERT_TRUE(s.run());
  EXPECT_FALSE(s.st.chartOpen);
  MouseSession r;
  r.text("9I178\rr");
  ASSERT_TRUE(r.run());
  EXPECT_EQ(DumpScreen(s.img()), DumpScreen(r.img()));
  EXPECT_EQ(s.st.x, 13);
  // The click that closed it did not reach the map.
  s.fe.click(kStatusRow, 7);
  s.click(3, 3);
  ASSERT_TRUE(s.run());
  EXPECT_EQ(s.st.x, 13);
  EXPECT_EQ(s.st.y, 6);
}

// A key pressed while the chart is open closes it, redraws as "r" does, and
// then does what it always does.
TEST(EditorChart, KeyClosesTheChartAndStillActs) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    int x;
    float colour, code;
    const char* cell;  // (13, 6) or, after Right, (14, 6)
  };
  const Case cases[] = {
      {"c steps the colour", {'c'}, 13, 4, 219, "0-0"},
      {"Right moves the cursor", {kRight}, 14, 3, 219, "0-0"},
      {"space places", {' '}, 13, 3, 219, " 3- 219"},
      {"i steps the code", {'i'}, 13, 3, 220, "0-0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MouseSession s;
    s.text("3I219\r");
    s.fe.click(kStatusRow, 10);
    for (uint16_t k : c.keys) s.key(k);
    ASSERT_TRUE(s.run());
    EXPECT_FALSE(s.st.chartOpen);
    EXPECT_EQ(s.st.x, c.x);
    EXPECT_EQ(s.st.colour, c.colour);
    EXPECT_EQ(s.st.code, c.code);
    EXPECT_EQ(s.st.grid.at(13, 6), c.cell);
    EXPECT_EQ(RowText(s.img(), 1), "           Boltyard Editor 2");
    EXPECT_EQ(s.img().at(10, 6 + c.x), (Cell{197, 15}));
  }

  // Esc with the chart open still ends the editor, mouse reporting off.
  MouseSession e;
  e.fe.click(kStatusRow, 10);
  e.key(27);
  EXPECT_FALSE(e.run());
  EXPECT_FALSE(e.fe.mouseOn());
  EXPECT_FALSE(e.fe.inGraphics());
}

}  // namespace
}  // namespace yard::editor
