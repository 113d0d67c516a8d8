#include "core/console.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "tests/support/screen_dump.h"

namespace yard {
namespace {

using testing::RowText;

struct ConsoleTest : ::testing::Test {
  HeadlessFrontend fe;
  Console con{fe, "yardgame"};
  void SetUp() override { con.setMode(); }
  const ScreenImage& img() { return con.screen().image(); }
};

TEST_F(ConsoleTest, PendingColumnThenEmptyPrintMovesOneRow) {
  con.locate(5, 1);
  con.printInline(std::string(40, 'x'));
  EXPECT_EQ(con.screen().row(), 5);
  EXPECT_EQ(con.screen().col(), 41);
  con.print("");
  EXPECT_EQ(con.screen().row(), 6);
  EXPECT_EQ(con.screen().col(), 1);
}

TEST_F(ConsoleTest, InputNumberRedoesOnLetters) {
  con.locate(6, 1);
  fe.typeText("abc\r12\r");
  EXPECT_EQ(con.inputNumber("Choice"), 12.0f);
  EXPECT_EQ(RowText(img(), 6), "Choice? abc");
  EXPECT_EQ(RowText(img(), 7), "");
  EXPECT_EQ(RowText(img(), 8), "Redo from start");
  EXPECT_EQ(RowText(img(), 9), "Choice? 12");
}

}  // namespace
}  // namespace yard
