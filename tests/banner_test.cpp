/*
 * Draws on a console over a headless front end and reads back the cells of its screen image, the
 * two banners against golden dumps and the rest row by row. Filling the screen with a letter first
 * shows which cells a drawing blanks and which it leaves alone, something a cleared screen would
 * hide.
 */
#include "core/banner.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/headless/headless.h"
#include "tests/support/screen_dump.h"

namespace yard {
namespace {

using testing::DumpScreen;
using testing::ExpectGolden;
using testing::RowText;

struct BannerTest : ::testing::Test {
  HeadlessFrontend fe;
  Console con{fe, "yardgame"};
  void SetUp() override { con.setMode(); }
  const ScreenImage& img() { return con.screen().image(); }
  void fillWith(char c) {
    con.locate(1, 1);
    // Forty characters fill a row without a line end, so the fill scrolls nothing, not even on row
    // 24.
    for (int row = 1; row <= 24; ++row) {
      con.locate(row, 1);
      con.printInline(std::string(40, c));
    }
    con.locate(1, 1);
  }
};

TEST_F(BannerTest, GameBanner) {
  con.clear();
  DrawBanner(con, kGameTitle);
  ExpectGolden("banner_game", DumpScreen(img()));
  EXPECT_EQ(con.screen().row(), 18);
  EXPECT_EQ(con.screen().col(), 1);
  EXPECT_EQ(con.screen().colour(), 7);
}

TEST_F(BannerTest, EditorBanner) {
  con.clear();
  DrawBanner(con, kEditorTitle);
  ExpectGolden("banner_editor", DumpScreen(img()));
}

TEST_F(BannerTest, BannerOverAnOldScreenBlanksThePlayfield) {
  fillWith('x');
  DrawBanner(con, kGameTitle);
  for (int row = 5; row <= 16; ++row)
    for (int col = 7; col <= 33; ++col) ASSERT_EQ(img().at(row, col).glyph, ' ') << row << "," << col;
  EXPECT_EQ(RowText(img(), 2), std::string(19, ' ') + std::string(21, 'x'));
  EXPECT_EQ(RowText(img(), 18), std::string(40, 'x'));
}

TEST_F(BannerTest, PrintCenteredOverOldText) {
  struct Case {
    std::string text;
    std::string row;
  };
  // The blanks before the text are 19 less half its length, the half rounded down: 19 characters
  // give 19 - 9 = 10, none give 19. The x cells to the right of the text stay.
  const Case cases[] = {
      {"File does not exist", std::string(10, ' ') + "File does not exist" + std::string(11, 'x')},
      {"Press [Enter]", std::string(13, ' ') + "Press [Enter]" + std::string(14, 'x')},
      {"", std::string(19, ' ') + std::string(21, 'x')},
      {"ab", std::string(18, ' ') + "ab" + std::string(20, 'x')},
      {std::string(29, '#'), std::string(5, ' ') + std::string(29, '#') + std::string(6, 'x')},
  };
  for (const Case& c : cases) {
    fillWith('x');
    con.locate(10, 1);
    PrintCentered(con, c.text);
    EXPECT_EQ(RowText(img(), 10), c.row) << c.text;
    EXPECT_EQ(RowText(img(), 11), std::string(40, 'x')) << c.text;
    EXPECT_EQ(con.screen().row(), 11) << c.text;
    EXPECT_EQ(con.screen().col(), 1) << c.text;
  }
}

TEST_F(BannerTest, PrintCenteredWideTextStartsAtColumnOne) {
  fillWith('x');
  con.locate(10, 1);
  // Half of 45 is 22, more than the 19 blanks there are to take from, so the text starts at column
  // 1. Five characters run over into row 11, and the line end leaves row 12.
  PrintCentered(con, std::string(45, '#'));
  EXPECT_EQ(RowText(img(), 10), std::string(40, '#'));
  EXPECT_EQ(RowText(img(), 11), std::string(5, '#') + std::string(35, 'x'));
  EXPECT_EQ(con.screen().row(), 12);
}

}  // namespace
}  // namespace yard
