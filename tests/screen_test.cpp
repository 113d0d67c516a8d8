/*
 * Drives a CellScreen through single codes, text runs, tabs and line ends, then checks the cursor,
 * the cells and the beep and scroll counts. Most cases build a fresh screen, place the cursor with
 * moveTo, make one call and read the result back. Rows and columns count from 1. The column just
 * past the width, 41 on a 40-column screen, is the pending column: a filled row leaves the cursor
 * there, and the wrap waits for the next character. Scrolling moves the rows above the last one,
 * which keeps its content.
 */
#include "core/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace yard {
namespace {

// The 40 x 25 screen, each row but the last marked with its number as glyph
// so that scrolling shows.
struct Screen40 {
  // Cell{0, 0} is what cleared and scrolled-in cells are compared with; 15 is the colour that
  // written glyphs are expected to carry.
  CellScreen s{40, 25, Cell{0, 0}, 15};
  Screen40() {
    // The glyphs run from 101 on row 1 to 125 on row 25, so a row's content can still be told
    // after it has moved.
    for (int r = 1; r <= 25; ++r) s.image().at(r, 20) = Cell{static_cast<uint8_t>(100 + r), 3};
  }
  // Gives the row a line started on: after one scroll mark(1) is 2. An empty cell gives -100.
  int mark(int row) const { return s.at(row, 20).glyph - 100; }
};

TEST(CellScreen, ControlCodes) {
  struct Case {
    const char* name;
    uint8_t code;
    int row, col;      // before
    int toRow, toCol;  // after
    bool drawn;        // glyph drawn at the start cell
    int beeps, scrolls;
  };
  // Tab stops are 1, 9, 17 and so on, so a tab from 38 lands on 41, the pending column. A tab from
  // 41 first wraps to column 1 of the next row and then runs to 9; on row 24 that wrap costs a
  // scroll. The cursor moves (28 to 31) never scroll: at an edge they stay put.
  const Case cases[] = {
      {"beep", 7, 5, 5, 5, 5, false, 1, 0},
      {"backspace is a glyph", 8, 5, 5, 5, 6, true, 0, 0},
      {"code 0 is a glyph", 0, 5, 5, 5, 6, true, 0, 0},
      {"code 6 is a glyph", 6, 5, 5, 5, 6, true, 0, 0},
      {"code 14 is a glyph", 14, 5, 5, 5, 6, true, 0, 0},
      {"code 27 is a glyph", 27, 5, 5, 5, 6, true, 0, 0},
      {"code 127 is a glyph", 127, 5, 5, 5, 6, true, 0, 0},
      {"code 255 is a glyph", 255, 5, 5, 5, 6, true, 0, 0},
      {"tab from column 1", 9, 5, 1, 5, 9, false, 0, 0},
      {"tab from a tab stop", 9, 5, 9, 5, 17, false, 0, 0},
      {"tab from column 33", 9, 5, 33, 5, 41, false, 0, 0},
      {"tab from column 38", 9, 5, 38, 5, 41, false, 0, 0},
      {"tab from the pending column", 9, 5, 41, 6, 9, false, 0, 0},
      {"tab from the pending column of row 24", 9, 24, 41, 24, 9, false, 0, 1},
      {"line feed", 10, 5, 7, 6, 1, false, 0, 0},
      {"carriage return", 13, 5, 7, 6, 1, false, 0, 0},
      {"carriage return on row 23", 13, 23, 7, 24, 1, false, 0, 0},
      {"carriage return on row 24", 13, 24, 7, 24, 1, false, 0, 1},
      {"line feed on row 25", 10, 25, 7, 24, 1, false, 0, 1},
      {"home", 11, 7, 7, 1, 1, false, 0, 0},
      {"right", 28, 5, 5, 5, 6, false, 0, 0},
      {"right from column 40", 28, 5, 40, 6, 1, false, 0, 0},
      {"right from the pending column", 28, 5, 41, 6, 1, false, 0, 0},
      {"right from column 40 of row 23", 28, 23, 40, 24, 1, false, 0, 0},
      {"right from column 40 of row 24", 28, 24, 40, 24, 40, false, 0, 0},
      {"right from the pending column of row 25", 28, 25, 41, 25, 41, false, 0, 0},
      {"right on row 24", 28, 24, 10, 24, 11, false, 0, 0},
      {"left", 29, 5, 5, 5, 4, false, 0, 0},
      {"left from column 1", 29, 5, 1, 4, 40, false, 0, 0},
      {"left from column 1 of row 2", 29, 2, 1, 1, 40, false, 0, 0},
      {"left from column 1 of row 24", 29, 24, 1, 23, 40, false, 0, 0},
      {"left from column 1 of row 1", 29, 1, 1, 1, 1, false, 0, 0},
      {"left from column 1 of row 25", 29, 25, 1, 25, 1, false, 0, 0},
      {"up", 30, 5, 5, 4, 5, false, 0, 0},
      {"up on row 24", 30, 24, 5, 23, 5, false, 0, 0},
      {"up on row 1", 30, 1, 5, 1, 5, false, 0, 0},
      {"up on row 25", 30, 25, 5, 25, 5, false, 0, 0},
      {"down", 31, 5, 5, 6, 5, false, 0, 0},
      {"down on row 23", 31, 23, 5, 24, 5, false, 0, 0},
      {"down on row 24", 31, 24, 5, 24, 5, false, 0, 0},
      {"down on row 25", 31, 25, 5, 25, 5, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen40 t;
    t.s.moveTo(c.row, c.col);
    t.s.writeChar(c.code);
    EXPECT_EQ(t.s.row(), c.toRow);
    EXPECT_EQ(t.s.col(), c.toCol);
    EXPECT_EQ(t.s.takeBeeps(), c.beeps);
    EXPECT_EQ(t.s.image().scrolls, static_cast<uint64_t>(c.scrolls));
    // The pending column has no cell of its own to look at.
    if (c.col <= 40) {
      // The colour matters for code 0: its glyph equals the fill's, and only colour 15 against 0
      // shows that it was drawn.
      EXPECT_EQ(t.s.at(c.row, c.col) == (Cell{c.code, 15}), c.drawn);
    }
  }
}

TEST(CellScreen, TabCodeWritesBlanksOverWhatWasThere) {
  Screen40 t;
  t.s.moveTo(3, 17);
  // Nine characters fill columns 17 to 25, one more than the tab from 19 may blank, so column 25
  // shows where it stops.
  t.s.writeText("xxxxxxxxx");
  t.s.moveTo(3, 19);
  t.s.writeChar(9);
  EXPECT_EQ(t.s.col(), 25);
  for (int c = 19; c <= 24; ++c) EXPECT_EQ(t.s.at(3, c).glyph, ' ') << c;
  EXPECT_EQ(t.s.at(3, 25).glyph, 'x');
}

TEST(CellScreen, FormFeedClearsEveryRow) {
  Screen40 t;
  t.s.moveTo(12, 12);
  t.s.writeChar(12);
  // Row 25 is included: a clear reaches the row that scrolling leaves alone.
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(t.s.at(r, 20), (Cell{0, 0})) << r;
  EXPECT_EQ(t.s.row(), 1);
  EXPECT_EQ(t.s.col(), 1);
  EXPECT_EQ(t.s.colour(), 15);
}

TEST(CellScreen, PendingColumnAndWrapping) {
  Screen40 t;
  t.s.moveTo(5, 1);
  // Exactly one full row: the cursor ends on 41 with the row unchanged, and only the "b" below
  // moves it on.
  t.s.writeText(std::string(40, 'a'));
  EXPECT_EQ(t.s.row(), 5);
  EXPECT_EQ(t.s.col(), 41);
  t.s.writeText("b");
  EXPECT_EQ(t.s.at(6, 1).glyph, 'b');
  EXPECT_EQ(t.s.col(), 2);

  // On row 24 the pending column scrolls nothing until the next character.
  t.s.moveTo(24, 1);
  t.s.writeText(std::string(40, 'c'));
  EXPECT_EQ(t.s.image().scrolls, 0u);
  t.s.writeText("d");
  EXPECT_EQ(t.s.image().scrolls, 1u);
  EXPECT_EQ(t.s.row(), 24);
  EXPECT_EQ(t.s.at(24, 1).glyph, 'd');
  // The row of "c" went up by one when "d" forced the scroll.
  EXPECT_EQ(t.s.at(23, 40).glyph, 'c');
}

TEST(CellScreen, LineEndScrollsRowsOneToTwentyFourOnly) {
  for (int row : {24, 25}) {
    SCOPED_TRACE(row);
    Screen40 t;
    t.s.moveTo(row, 3);
    t.s.lineEnd();
    EXPECT_EQ(t.s.row(), 24);
    EXPECT_EQ(t.s.col(), 1);
    // Row 23 now holds the mark of row 24, the last row that takes part.
    for (int r = 1; r <= 23; ++r) EXPECT_EQ(t.mark(r), r + 1);
    EXPECT_EQ(t.s.at(24, 20), (Cell{0, 0}));
    EXPECT_EQ(t.mark(25), 25);
  }
}

TEST(CellScreen, FitsRule) {
  struct Case {
    int col, length;
    bool lineEndFirst;
  };
  // Text fits when col + length - 1 is at most 40: 31 + 10 - 1 = 40 stays, 35 + 10 - 1 = 44 ends
  // the line first. From column 1 even 50 characters start in place, since a new line would give
  // no more room.
  const Case cases[] = {
      {35, 10, true}, {31, 10, false}, {1, 50, false}, {1, 40, false}, {40, 1, false},
      {40, 2, true},  {41, 0, false},  {2, 39, false}, {2, 40, true},
  };
  for (const Case& c : cases) {
    Screen40 t;
    t.s.moveTo(5, c.col);
    t.s.printText(std::string(c.length, 'z'));
    // Text that merely wraps also puts a 'z' at (6, 1), as the 50 characters do, so the start cell
    // must be without one too. The min keeps the pending column inside the row.
    const bool movedFirst = c.length > 0 && t.s.at(6, 1).glyph == 'z' && t.s.at(5, std::min(c.col, 40)).glyph != 'z';
    EXPECT_EQ(movedFirst, c.lineEndFirst) << "column " << c.col << " length " << c.length;
  }
}

TEST(CellScreen, Tab) {
  struct Case {
    const char* name;
    int width, col, n;
    int toRow, toCol;
  };
  // The target is first brought into 1 to width: below 1 becomes 1, and 41 on 40 columns becomes
  // 1. A target left of the cursor is then taken on the next row, so 41 from column 10 ends at (6,
  // 1), while 81 on 80 columns from column 1 stays on row 5.
  const Case cases[] = {
      {"forward", 40, 1, 6, 5, 6},
      {"behind the cursor ends the line", 40, 10, 3, 6, 3},
      {"below 1 counts as 1", 40, 1, -35, 5, 1},
      {"to the cursor column", 40, 10, 10, 5, 10},
      {"past the width wraps round", 40, 10, 41, 6, 1},
      {"column 40", 40, 5, 40, 5, 40},
      {"from the pending column", 40, 41, 40, 6, 40},
      {"0 from column 5", 40, 5, 0, 6, 1},
      {"80 columns", 80, 1, 75, 5, 75},
      {"80 columns wraps at 80", 80, 1, 81, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CellScreen s(c.width, 25, Cell{0, 0}, 15);
    s.moveTo(5, c.col);
    s.tab(c.n);
    EXPECT_EQ(s.row(), c.toRow);
    EXPECT_EQ(s.col(), c.toCol);
  }
}

TEST(CellScreen, WiderScreenUsesItsOwnWidthAndLastRow) {
  CellScreen s(80, 25, Cell{' ', 7}, 7);
  s.moveTo(3, 70);
  s.writeChar(9);
  // 73 is 9 * 8 + 1; the next stop, 81, is the pending column here.
  EXPECT_EQ(s.col(), 73);
  s.moveTo(3, 75);
  s.writeChar(9);
  EXPECT_EQ(s.col(), 81);
  s.writeChar('x');
  EXPECT_EQ(s.at(4, 1).glyph, 'x');
  s.moveTo(4, 75);
  s.printText("123456");  // fits in columns 75..80
  EXPECT_EQ(s.at(4, 80).glyph, '6');
  s.moveTo(4, 75);
  s.printText("1234567");
  EXPECT_EQ(s.at(5, 1).glyph, '1');

  // With 10 rows the scrolling part ends at row 9, so the second step down from row 8 has no
  // effect.
  CellScreen small(30, 10, Cell{' ', 7}, 7);
  small.moveTo(10, 1);
  small.lineEnd();
  EXPECT_EQ(small.row(), 9);
  small.moveTo(8, 1);
  small.writeChar(31);
  small.writeChar(31);
  EXPECT_EQ(small.row(), 9);
}

}  // namespace
}  // namespace yard
