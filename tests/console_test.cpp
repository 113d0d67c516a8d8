/*
 * Drives a Console over a HeadlessFrontend and checks what lands on the screen, in the key buffer
 * and in the error codes. Keys are queued on the front end before the call that reads them, as a
 * waiting read that finds none left throws HeadlessIdle; tests use that throw to look at an input
 * halfway through. ErrorCode gives the code of the error a call raised, 0 for none. Tests in
 * ConsoleTest start on the 40 by 25 graphics screen; the others build their own console.
 */
#include "core/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/text.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "tests/support/screen_dump.h"
#include "tests/support/error_code.h"

namespace yard {
namespace {

using testing::RowText;

constexpr uint16_t Ext(uint8_t scan) { return ExtendedKey(scan); }

// The front end is declared before the console that uses it, so it is built first and destroyed
// last. img() reads the console's own screen, which can be ahead of the last picture the front end
// was shown.
struct ConsoleTest : ::testing::Test {
  HeadlessFrontend fe;
  Console con{fe, "yardgame"};
  void SetUp() override { con.setMode(); }
  const ScreenImage& img() { return con.screen().image(); }
  std::string row(int r) { return RowText(img(), r); }
  void typeKeys(const std::vector<uint16_t>& keys) {
    for (uint16_t k : keys) fe.type(k);
  }
};

using testing::ErrorCode;
using testing::IsAddress;

// An open file reduced to a flag: closeFile records the call and nothing else, which lets a test
// see that the console closed what was attached.
struct ClosedFlag final : OpenFile {
  bool closed = false;
  void closeFile() noexcept override { closed = true; }
};

TEST_F(ConsoleTest, SetModeGivesTheEmptyFortyColumnScreen) {
  EXPECT_TRUE(fe.inGraphics());
  EXPECT_TRUE(img().graphics);
  EXPECT_EQ(img().width, 40);
  EXPECT_EQ(img().height, 25);
  EXPECT_EQ(con.screen().colour(), 15);
  con.setColor(4);
  con.locate(9, 9);
  con.setMode();  // already in this mode: nothing changes
  EXPECT_EQ(con.screen().colour(), 4);
  EXPECT_EQ(con.screen().row(), 9);
}

// Filling row 5 exactly leaves the column at 41, a place past the edge, and the row unchanged. The
// empty print then ends that line once and goes to row 6; had the full row already wrapped, it
// would end on row 7.
TEST_F(ConsoleTest, PendingColumnThenEmptyPrintMovesOneRow) {
  con.locate(5, 1);
  con.printInline(std::string(40, 'x'));
  EXPECT_EQ(con.screen().row(), 5);
  EXPECT_EQ(con.screen().col(), 41);
  con.print("");
  EXPECT_EQ(con.screen().row(), 6);
  EXPECT_EQ(con.screen().col(), 1);
}

TEST_F(ConsoleTest, PrintOnRowsTwentyFourAndTwentyFive) {
  for (int r = 1; r <= 25; ++r) {
    con.locate(r, 1);
    con.printInline("row " + std::to_string(r));
  }
  // The "a" replaces the first letter of "row 24", and the line end on row 24 scrolls rows 1 to 24
  // up by one: "aow 24" lands on row 23, row 24 is blank and row 1 holds the old row 2.
  con.locate(24, 1);
  con.print("a");
  EXPECT_EQ(row(23), "aow 24");
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(row(1), "row 2");
  EXPECT_EQ(con.screen().row(), 24);
  EXPECT_EQ(con.screen().col(), 1);
  // A line end on row 25 scrolls the same 24 rows again and leaves row 25 where it is, so "aow 24"
  // moves on to row 22 and the print position goes to row 24.
  con.locate(25, 1);
  con.print("b");
  EXPECT_EQ(row(25), "bow 25");
  EXPECT_EQ(row(22), "aow 24");
  EXPECT_EQ(con.screen().row(), 24);
  EXPECT_EQ(con.screen().col(), 1);
}

// Output operations hand the front end nothing; every operation that waits
// or reads the keyboard or the clock shows the screen as it stands, so no
// picture is ever half of what the program draws between two waits.
TEST_F(ConsoleTest, PicturesOnlyAtWaitsAndReads) {
  // shows tells whether op must hand the front end at least one picture. An op that waits for keys
  // queues them itself, since the wait would otherwise end in HeadlessIdle.
  struct Case {
    const char* name;
    std::function<void(Console&, HeadlessFrontend&)> op;
    bool shows;
  };
  const Case cases[] = {
      {"print", [](Console& c, HeadlessFrontend&) { c.print("p"); }, false},
      {"printInline", [](Console& c, HeadlessFrontend&) { c.printInline("i"); }, false},
      {"printNumber", [](Console& c, HeadlessFrontend&) { c.printNumber(7); }, false},
      {"tab", [](Console& c, HeadlessFrontend&) { c.tab(9); }, false},
      {"clear", [](Console& c, HeadlessFrontend&) { c.clear(); }, false},
      {"locate and setColor", [](Console& c, HeadlessFrontend&) { c.locate(3, 3), c.setColor(9); }, false},
      {"monotonic", [](Console& c, HeadlessFrontend&) { c.monotonic(); }, false},
      {"inkey", [](Console& c, HeadlessFrontend&) { c.inkey(); }, true},
      {"waitKey", [](Console& c, HeadlessFrontend& f) { f.type('k'), c.waitKey(); }, true},
      {"pauseUntil", [](Console& c, HeadlessFrontend& f) { c.pauseUntil(f.now() + 0.1); }, true},
      {"timer", [](Console& c, HeadlessFrontend&) { c.timer(); }, true},
      {"inputLine", [](Console& c, HeadlessFrontend& f) { f.typeText("a\r"), c.inputLine("Q"); }, true},
      {"endProgram", [](Console& c, HeadlessFrontend&) { EXPECT_THROW(c.endProgram(), ProgramExit); }, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    HeadlessFrontend f;
    Console c{f, "yardgame"};
    c.setMode();
    c.locate(2, 5);
    c.print("drawn before");
    const int before = f.shows();
    k.op(c, f);
    if (!k.shows) {
      EXPECT_EQ(f.shows(), before);
      continue;
    }
    EXPECT_GT(f.shows(), before);
    // endProgram leaves the graphics screen and its last picture is the text screen, so there the
    // last graphics picture is the one that must hold the earlier print.
    const ScreenImage& shown = f.inGraphics() ? f.lastImage() : f.lastGraphicsImage();
    EXPECT_EQ(RowText(shown, 2), "    drawn before");
  }
}

// On the start-up screen the last lines printed before the switch and before
// the end are shown, though no wait followed them.
TEST(ConsoleStartup, SwitchAndEndShowTheLastLines) {
  HeadlessFrontend f;
  std::vector<std::string> firstRows;
  f.onShow([&](const ScreenImage& image) { firstRows.push_back(RowText(image, 1)); });
  Console c{f, "yardgame"};
  c.print("before the switch");
  EXPECT_EQ(f.shows(), 0);
  c.setMode();
  // Two pictures: the text that had been printed without being shown, then the empty graphics
  // screen. The second console below never switches, so endProgram has to show its last line.
  EXPECT_EQ(firstRows, (std::vector<std::string>{"before the switch", ""}));

  HeadlessFrontend g;
  Console d{g, "yardedit"};
  d.print("last words");
  EXPECT_THROW(d.endProgram(), ProgramExit);
  EXPECT_EQ(RowText(g.lastImage(), 1), "last words");
}

// The start-up screen tells the cells nothing was printed on from printed
// blanks, so a front end over a terminal's own text knows what to leave.
TEST(ConsoleStartup, PrintedBlanksAreNotUntouched) {
  HeadlessFrontend f;
  Console c{f, "yardgame"};
  c.locate(2, 1);
  // Prints " 5 ": a blank in the sign's place, the digit and a blank after it. Columns 1 and 3
  // thus hold printed blanks in colour 7, while column 4 keeps kUntouched.
  c.printNumber(5);
  const ScreenImage& image = c.screen().image();
  EXPECT_EQ(image.at(2, 1), (Cell{' ', 7}));
  EXPECT_EQ(image.at(2, 3), (Cell{' ', 7}));
  EXPECT_EQ(image.at(2, 4), kUntouched);
  EXPECT_EQ(image.at(1, 1), kUntouched);
  c.clear();
  for (const Cell& cell : image.cells) ASSERT_EQ(cell, (Cell{' ', 7}));
}

// The one range rule of colours and codes (whole-number rounding, halves to
// even, then 0..255) and of places on the screen.
TEST_F(ConsoleTest, ByteValueAndPlaceChecks) {
  struct Case {
    float v;
    int want;  // below 0: that error's code, negated
  };
  // Beyond the rounding's own range the rounding reports 6 "Overflow".
  const Case cases[] = {{0, 0},         {-0.5f, 0},   {-0.6f, -5}, {254.5f, 254},
                        {255.4f, 255}, {255.5f, -5}, {1e9f, -6}};
  // Halves go to the even neighbour: 254.5 gives 254 and passes, 255.5 gives 256 and fails with 5;
  // -0.5 gives 0, while -0.6 gives -1 and fails. 1e9 fails earlier, in the rounding, with 6.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    if (c.want < 0) {
      EXPECT_EQ(ErrorCode([&] { ByteValue(c.v); }), -c.want);
    } else {
      EXPECT_EQ(ByteValue(c.v), c.want);
    }
  }
  EXPECT_NO_THROW(con.checkPlace(1, 1));
  EXPECT_NO_THROW(con.checkPlace(25, 40));
  for (auto [r, c] : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 41}})
    EXPECT_EQ(ErrorCode([&] { con.checkPlace(r, c); }), 5) << r << "," << c;
}

TEST_F(ConsoleTest, PrintOperationsAndTheFitsRule) {
  // From column 35 six cells are left, too few for ten characters, so the text moves whole to row
  // 4. From column 31 exactly ten are left: it stays, and the column becomes 41.
  con.locate(3, 35);
  con.printInline("0123456789");
  EXPECT_EQ(row(4), "0123456789");
  con.locate(6, 31);
  con.printInline("0123456789");
  EXPECT_EQ(row(6), std::string(30, ' ') + "0123456789");
  EXPECT_EQ(con.screen().col(), 41);

  // The number text and its blank are one text for the fits rule.
  con.locate(8, 37);
  // " 15 " takes four cells: from column 37 it fits up to the edge and the line end goes to row 9,
  // while from column 38 it starts on row 11.
  con.printNumber(15);
  EXPECT_EQ(row(8), std::string(36, ' ') + " 15");
  EXPECT_EQ(con.screen().row(), 9);
  con.locate(10, 38);
  con.printNumber(15);
  EXPECT_EQ(row(11), " 15");
  EXPECT_EQ(con.screen().row(), 12);
  con.printNumber(-0.25f);
  EXPECT_EQ(row(12), "-.25");

  con.setColor(12);
  con.locate(14, 1);
  // The literal is split because "\x07b" would be read as one long hex escape. Code 7 beeps and
  // takes no cell; code 8 is drawn as a glyph.
  con.print(std::string("a\x07") + "b\x08");
  EXPECT_EQ(fe.beeps(), 1);
  EXPECT_EQ(row(14), "ab\u25D8");
  EXPECT_EQ(con.screen().at(14, 1), (Cell{'a', 12}));

  con.tab(6);
  EXPECT_EQ(con.screen().col(), 6);
  con.print("\x0C");
  EXPECT_EQ(testing::DumpText(img()), std::string(25, '\n'));
  EXPECT_EQ(con.screen().row(), 2);
  EXPECT_EQ(con.screen().colour(), 12);
}

// The position is set to 7, 7 before each locate and the colour to 9 before each setColor, so a
// refused call must leave these. Halves round to even here too: row 0.5 becomes 0 and is refused,
// while 1.5 and 39.5 become 2 and 40.
TEST_F(ConsoleTest, LocateAndSetColorCheckBeforeTheyChangeAnything) {
  struct Case {
    const char* name;
    float row, col;
    int code;
  };
  const Case locates[] = {
      {"bottom right", 25, 40, 0},     {"row 26", 26, 1, err::kIllegalFunctionCall},
      {"row 0", 0, 5, err::kIllegalFunctionCall}, {"column 41", 5, 41, err::kIllegalFunctionCall},
      {"column 0", 5, 0, err::kIllegalFunctionCall}, {"rounded into range", 0.5f, 40.5f, err::kIllegalFunctionCall},
      {"rounded to even", 1.5f, 39.5f, 0},  {"beyond whole numbers", 40000, 1, err::kOverflow},
  };
  for (const Case& c : locates) {
    SCOPED_TRACE(c.name);
    con.locate(7, 7);
    EXPECT_EQ(ErrorCode([&] { con.locate(c.row, c.col); }), c.code);
    if (c.code != 0) {
      EXPECT_EQ(con.screen().row(), 7);
      EXPECT_EQ(con.screen().col(), 7);
    } else {
      EXPECT_EQ(con.screen().row(), WholeRound(c.row));
      EXPECT_EQ(con.screen().col(), WholeRound(c.col));
    }
  }
  struct ColourCase {
    float colour;
    int code;
    int result;
  };
  const ColourCase colours[] = {{0, 0, 0},   {255, 0, 255},
                                {254.5f, 0, 254}, {255.5f, err::kIllegalFunctionCall, 9},
                                {256, err::kIllegalFunctionCall, 9}, {-1, err::kIllegalFunctionCall, 9},
                                {-0.5f, 0, 0}, {1e6f, err::kOverflow, 9}};
  for (const ColourCase& c : colours) {
    con.setColor(9);
    EXPECT_EQ(ErrorCode([&] { con.setColor(c.colour); }), c.code) << c.colour;
    EXPECT_EQ(con.screen().colour(), c.result) << c.colour;
  }
}

TEST_F(ConsoleTest, InkeyAndTheKeyBuffer) {
  EXPECT_EQ(con.inkey(), "");
  fe.type(Ext(scan::kUp));
  fe.type('a');
  fe.type(13);
  // An extended key reads as two characters, a NUL and the scan code, here 'H'. The length is
  // given because the literal would otherwise end at the NUL.
  EXPECT_EQ(con.inkey(), std::string("\0H", 2));
  EXPECT_EQ(con.inkey(), "a");
  EXPECT_EQ(con.inkey(), "\r");
  EXPECT_EQ(con.inkey(), "");

  // Fifteen keys wait; the sixteenth is dropped.
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(con.keys().push('a' + i));
  EXPECT_FALSE(con.keys().push('z'));
  std::string got;
  for (std::string k = con.inkey(); !k.empty(); k = con.inkey()) got += k;
  EXPECT_EQ(got, "abcdefghijklmno");
}

// A character with no code and an accent typed apart are for a typed line
// alone: there they are refused or joined, and every other read passes over
// them.
TEST_F(ConsoleTest, KeysOnlyATypedLineTakes) {
  // The first read passes over the refused key and the lone accent to reach a; the second finds
  // only a refused key and returns empty without waiting.
  for (uint16_t k : {kRefusedKey, uint16_t{0x301}, uint16_t{'a'}, kRefusedKey}) fe.type(k);
  EXPECT_EQ(con.inkey(), "a");
  EXPECT_EQ(con.inkey(), "");
  for (uint16_t k : {kRefusedKey, uint16_t{'b'}}) fe.type(k);
  EXPECT_EQ(con.waitKey(), "b");
  const int beeps = fe.beeps();
  // The accent joins the e into one character, code 0x82. The refused key and the second accent,
  // which finds no letter it can join, add nothing to the line and give the two beeps.
  for (uint16_t k : {uint16_t{'e'}, uint16_t{0x301}, kRefusedKey, uint16_t{0x301}, uint16_t{13}}) fe.type(k);
  EXPECT_EQ(con.inputLine("Q"), "\x82");
  EXPECT_EQ(fe.beeps() - beeps, 2);
}

// Keys and mouse events come out of waitInput in the order they were
// typed and clicked; the keyboard's own reads drop the mouse.
TEST_F(ConsoleTest, MouseEventsTakeTheirPlaceAmongTheKeys) {
  using A = MouseEvent::Action;
  const MouseEvent press{A::kPress, MouseEvent::Button::kLeft, 5, 7};
  const MouseEvent release{A::kRelease, MouseEvent::Button::kLeft, 5, 7};
  // Turns the next input into text so that order and kind compare in one go: a key is its own
  // text, a press is "m5,7" from row and column, and a release has "up" behind it.
  auto next = [&] {
    Console::Input in = con.waitInput();
    if (!in.isMouse) return in.key;
    return "m" + std::to_string(in.mouse.row) + "," + std::to_string(in.mouse.col) +
           (in.mouse == release ? "up" : "");
  };

  // Off: the front end drops them, and nothing waits for them.
  fe.mouse(press);
  fe.type('a');
  EXPECT_EQ(next(), "a");
  EXPECT_EQ(fe.mouseIgnored(), 1);
  EXPECT_FALSE(fe.mouseOn());

  con.setMouse(true);
  EXPECT_TRUE(fe.mouseOn());
  fe.type('b');
  fe.mouse(press);
  fe.type('c');
  fe.type('d');
  fe.mouse(release);
  fe.mouse(press);
  EXPECT_EQ(next(), "b");
  EXPECT_EQ(next(), "m5,7");
  EXPECT_EQ(next(), "c");
  EXPECT_EQ(next(), "d");
  EXPECT_EQ(next(), "m5,7up");
  EXPECT_EQ(next(), "m5,7");

  // What the line editor or a key poll passes over is gone, not held back.
  fe.mouse(press);
  fe.type('e');
  EXPECT_EQ(con.waitKey(), "e");
  fe.mouse(press);
  EXPECT_EQ(con.inkey(), "");
  fe.type('f');
  EXPECT_EQ(next(), "f");

  // Off again, and at the end of the program.
  con.setMouse(false);
  EXPECT_FALSE(fe.mouseOn());
  con.setMouse(true);
  EXPECT_THROW(con.endProgram(), ProgramExit);
  EXPECT_FALSE(fe.mouseOn());
}

TEST_F(ConsoleTest, DrawGlyphsShowsControlCodesAndLeavesThePrintPosition) {
  con.locate(3, 4);
  con.setColor(9);
  // Of the four codes from column 38 only three fit. Printed, code 7 would beep and code 12 would
  // clear the screen; drawn, they are glyphs like others, and the print position and colour stay
  // as set above.
  con.drawGlyphs(2, 38, std::string("\x07\x0c\x0d\x1b", 4), 14);
  EXPECT_EQ(img().at(2, 38), (Cell{7, 14}));
  EXPECT_EQ(img().at(2, 39), (Cell{12, 14}));
  EXPECT_EQ(img().at(2, 40), (Cell{13, 14}));
  EXPECT_EQ(img().at(3, 1), (Cell{0, 0}));  // cut at the edge, no wrap
  EXPECT_EQ(fe.beeps(), 0);
  EXPECT_EQ(con.screen().row(), 3);
  EXPECT_EQ(con.screen().col(), 4);
  EXPECT_EQ(con.screen().colour(), 9);
  EXPECT_EQ(ErrorCode([&] { con.drawGlyphs(26, 1, "x", 1); }), 5);
}

TEST(ConsoleTimer, SecondsSinceMidnight) {
  struct Case {
    double startTimeOfDay;
    float timer;
  };
  const Case cases[] = {
      {12 * 3600.0 + 0.5, 43200.5f},
      {23 * 3600.0 + 59 * 60 + 59.25, 86399.25f},
      {86399.9995, 0.0f},  // the clock read passes midnight
  };
  for (const Case& c : cases) {
    HeadlessFrontend::Options o;
    o.startTimeOfDay = c.startTimeOfDay;
    HeadlessFrontend fe(o);
    Console con(fe, "yardgame");
    EXPECT_EQ(con.timer(), c.timer) << c.startTimeOfDay;
  }
}

TEST_F(ConsoleTest, InputNumberValues) {
  struct Case {
    const char* typed;
    float value;
    int redos;
    const char* message;  // the error line before "Redo from start", if any
  };
  // Blanks inside the number are dropped, and a lone minus or an empty line counts as 0. Where
  // redos is 1 the first line is refused, and the 5 typed after it is what comes back.
  const Case cases[] = {
      {"", 0, 0, nullptr},         {"1 2", 12, 0, nullptr},   {"1.5", 1.5f, 0, nullptr},
      {"  -7  ", -7, 0, nullptr},  {"-", 0, 0, nullptr},      {"   ", 0, 0, nullptr},
      {"&H1F", 31, 0, nullptr},    {"2E3!", 2000, 0, nullptr}, {"abc", 5, 1, nullptr},
      {"12abc", 5, 1, nullptr},    {"1,2", 5, 1, nullptr},    {"1 2 x", 5, 1, nullptr},
      {"1E39", 5, 1, "Overflow"},  {"1D999", 5, 1, "Overflow"}, {"12.5%", 5, 1, "Type mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    con.clear();
    con.locate(6, 1);
    fe.typeText(c.typed);
    fe.type(13);
    if (c.redos) fe.typeText("5\r");
    EXPECT_EQ(con.inputNumber("Choice"), c.value);
    std::string shown = std::string("Choice? ") + c.typed;
    shown.erase(shown.find_last_not_of(' ') + 1);
    EXPECT_EQ(row(6), shown);
    if (c.redos == 0) {
      EXPECT_EQ(con.screen().row(), 7);
      continue;
    }
    // The prompt is on row 6, row 7 stays blank and row 8 holds either "Redo from start" or the
    // error line, which pushes it to row 9. The new prompt follows, and its Enter leaves the
    // position at redo + 2, row 10 or 11.
    const int redo = c.message ? 9 : 8;
    EXPECT_EQ(row(7), "");
    if (c.message) {
      EXPECT_EQ(row(8), c.message);
    }
    EXPECT_EQ(row(redo), "Redo from start");
    EXPECT_EQ(row(redo + 1), "Choice? 5");
    EXPECT_EQ(con.screen().row(), redo + 2);
  }
}

TEST_F(ConsoleTest, InputLineValues) {
  struct Case {
    const char* typed;
    const char* value;  // nullptr: asked again
  };
  // Blanks around the text go unless it is quoted. A comma outside quotes, or text after the
  // closing quote, has the question asked again; a missing closing quote does not, and a quote
  // inside a word is an ordinary character.
  const Case cases[] = {
      {" map ", "map"},         {"my,map", nullptr},  {"\"a,b\"", "a,b"},   {"\"a,b", "a,b"},
      {"  \" x \"  ", " x "},   {"\"ab\"x", nullptr}, {"", ""},             {"    ", ""},
      {"a\"b", "a\"b"},         {",", nullptr},       {"two words", "two words"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    con.clear();
    fe.typeText(c.typed);
    fe.type(13);
    if (!c.value) fe.typeText("ok\r");
    EXPECT_EQ(con.inputLine("Name"), c.value ? c.value : "ok");
    if (!c.value) {
      EXPECT_EQ(row(2), "");
      EXPECT_EQ(row(3), "Redo from start");
      EXPECT_EQ(row(4), "Name? ok");
    }
  }
}

TEST_F(ConsoleTest, LineEditorKeys) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;  // Enter follows
    const char* line;            // the typed line; a leading quote keeps its blanks
    int beeps;
  };
  const uint16_t left = Ext(scan::kLeft), right = Ext(scan::kRight), home = Ext(scan::kHome);
  // Typing overwrites unless a case switches to insert: after a, b, c and two Lefts the cursor is
  // on b, so X gives aXc, or aXbc once Ins is pressed. Tab goes to stops eight characters apart,
  // counted in the line: after one character it adds 7 blanks, after eight it adds 8.
  const Case cases[] = {
      {"overwrite", {'a', 'b', 'c', left, left, 'X'}, "aXc", 0},
      {"insert with Ins", {'a', 'b', 'c', left, left, Ext(scan::kIns), 'X'}, "aXbc", 0},
      {"insert with Ctrl+R", {'a', 'b', 'c', left, left, 18, 'X', 18, 'Y'}, "aXYc", 0},
      {"backspace", {'a', 'b', 'c', 8}, "ab", 0},
      {"backspace in the middle", {'a', 'b', 'c', left, 8}, "ac", 0},
      {"backspace at the start", {'a', 'b', 'c', home, 8}, "bc", 0},
      {"del", {'a', 'b', 'c', home, Ext(scan::kDel)}, "bc", 0},
      {"del at the end", {'a', 'b', 'c', Ext(scan::kDel)}, "abc", 0},
      {"left at the start", {'a', home, left, 'b'}, "b", 0},
      {"right at the end enters a blank", {'"', 'a', right, right, 'b'}, "\"a  b", 0},
      {"right over the text", {'a', 'b', home, right, 'X'}, "aX", 0},
      {"home", {'a', 'b', 'c', home, 'X'}, "Xbc", 0},
      {"ctrl+K", {'a', 'b', 'c', 11, 'X'}, "Xbc", 0},
      {"end", {'a', 'b', 'c', home, Ext(scan::kEnd), 'd'}, "abcd", 0},
      {"ctrl+N", {'a', 'b', 'c', home, 14, 'd'}, "abcd", 0},
      {"ctrl+left", {'o', 'n', 'e', ' ', 't', 'w', 'o', Ext(scan::kCtrlLeft), 'X'}, "one Xwo", 0},
      {"ctrl+B twice", {'o', 'n', 'e', ' ', 't', 'w', 'o', 2, 2, 'X'}, "Xne two", 0},
      {"ctrl+B over punctuation", {'a', '1', '.', '.', 'b', 2, 2, 'X'}, "X1..b", 0},
      {"ctrl+right", {'o', 'n', 'e', ' ', 't', 'w', 'o', home, Ext(scan::kCtrlRight), 'X'}, "one Xwo", 0},
      {"ctrl+F past the last word", {'o', 'n', 'e', ' ', 't', 'w', 'o', home, 6, 6, 'X'}, "one twoX", 0},
      {"ctrl+end", {'a', 'b', 'c', 'd', home, right, Ext(scan::kCtrlEnd)}, "a", 0},
      {"ctrl+E", {'a', 'b', 'c', 'd', left, left, 5}, "ab", 0},
      {"esc", {'a', 'b', 'c', 27, 'd'}, "d", 0},
      {"ctrl+U", {'a', 'b', 'c', left, 21, 'd'}, "d", 0},
      {"tab", {'"', 9, 'x'}, "\"       x", 0},
      {"tab from a stop", {'"', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 9, 'x'}, "\"abcdefg        x", 0},
      {"enter in the middle takes the whole line", {'a', 'b', 'c', home}, "abc", 0},
      {"control characters are typed", {1, 28, 127}, "\x01\x1C\x7F", 0},
      {"refused keys beep",
       {'a', Ext(scan::kUp), Ext(scan::kDown), 7, 12, Ext(scan::kCtrlHome), Ext(scan::kAltLetter[23]),
        Ext(scan::kAlt1), Ext(scan::kAltF10)},
       "a",
       8},
      {"ignored keys",
       {'a', Ext(scan::kF1), Ext(scan::kF12), Ext(scan::kShiftF1), 10, Ext(scan::kPgUp), Ext(scan::kShiftTab)},
       "a",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    con.clear();
    const int beeps = fe.beeps();
    typeKeys(c.keys);
    fe.type(13);
    const std::string value = con.inputLine("");
    // inputLine cuts the blanks around an unquoted text, so cases about blanks type a leading
    // quote; it is removed here as inputLine removes it from the value.
    const std::string expected = c.line[0] == '"' ? std::string(c.line + 1) : std::string(c.line);
    EXPECT_EQ(value, expected);
    EXPECT_EQ(fe.beeps() - beeps, c.beeps);
    EXPECT_FALSE(img().cursor.visible);
  }
}

TEST_F(ConsoleTest, LineEditorDrawsTheLineAndTheCursorOverlay) {
  con.setColor(13);
  con.locate(3, 1);
  typeKeys({'a', 'b', 28, 'c', 'd', Ext(scan::kHome), Ext(scan::kDel)});
  // No Enter is queued, so the read runs out of keys and throws with the line still open. After
  // the 3 cells of "P? " the line is b, code 28, c, d from column 4 on; Del pulled it left, so
  // column 8 must be blank again.
  EXPECT_THROW(con.inputLine("P"), HeadlessIdle);
  // Code 28 is drawn, not performed; the cell the line gave up is blank again.
  EXPECT_EQ(row(3), "P? b\u221Fcd");
  EXPECT_EQ(con.screen().at(3, 4), (Cell{'b', 13}));
  EXPECT_EQ(con.screen().at(3, 8).glyph, ' ');
  EXPECT_EQ(img().cursor, (CursorOverlay{true, 3, 4, false, 13}));

  con.locate(5, 1);
  typeKeys({'a', 'b', Ext(scan::kIns), Ext(scan::kLeft)});
  EXPECT_THROW(con.inputLine("P"), HeadlessIdle);
  EXPECT_EQ(img().cursor, (CursorOverlay{true, 5, 5, true, 13}));

  // Each input starts in overwrite mode.
  con.locate(7, 1);
  fe.type('q');
  EXPECT_THROW(con.inputLine("P"), HeadlessIdle);
  EXPECT_EQ(img().cursor, (CursorOverlay{true, 7, 5, false, 13}));
}

TEST_F(ConsoleTest, LineEditorWrapsAndScrollsLikePrintedText) {
  // The prompt takes 3 cells, so 37 of the 50 characters fill row 24; the wrap scrolls it to row
  // 23 and the other 13 follow, with the cursor in column 14.
  con.locate(24, 1);
  fe.typeText(std::string(50, 'x'));
  EXPECT_THROW(con.inputLine("P"), HeadlessIdle);
  EXPECT_EQ(row(23), "P? " + std::string(37, 'x'));
  EXPECT_EQ(row(24), std::string(13, 'x'));
  EXPECT_EQ(img().scrolls, 1u);
  EXPECT_EQ(img().cursor.row, 24);
  EXPECT_EQ(img().cursor.col, 14);

  // Begun on row 25, the line goes on in row 24, as a line end from row 25 goes.
  con.clear();
  con.locate(25, 1);
  fe.typeText(std::string(40, 'y'));
  fe.type(13);
  EXPECT_EQ(con.inputLine("P"), std::string(40, 'y'));
  EXPECT_EQ(row(25), "P? " + std::string(37, 'y'));
  EXPECT_EQ(row(23), "yyy");
  EXPECT_EQ(con.screen().row(), 24);  // the line end after Enter scrolled once more
}

TEST_F(ConsoleTest, LineHoldsAtMost255Characters) {
  fe.typeText(std::string(256, 'x'));
  // With 255 characters held, Right at the end would add a blank and is refused. Home and y
  // overwrite the first character, which the length allows; the z in insert mode would make 256
  // and is refused.
  typeKeys({Ext(scan::kRight), Ext(scan::kHome), 'y', Ext(scan::kIns), 'z', 13});
  const std::string line = con.inputLine("");
  EXPECT_EQ(line, "y" + std::string(254, 'x'));
  EXPECT_EQ(fe.beeps(), 3);  // the 256th character, Right at the end, the insert
}

TEST_F(ConsoleTest, TypedLineAfterAPromptInThePendingColumn) {
  con.locate(4, 1);
  fe.typeText("ab\r");
  // The 38 characters, "?" and a blank fill the 40 cells, so the position waits in column 41 and
  // the first typed character goes to row 5.
  EXPECT_EQ(con.inputLine(std::string(38, 'p')), "ab");
  EXPECT_EQ(row(4), std::string(38, 'p') + "?");
  EXPECT_EQ(row(5), "ab");
  EXPECT_EQ(con.screen().row(), 6);
}

struct BreakCase {
  const char* name;
  uint16_t key;
};
const BreakCase kBreakKeys[] = {{"Ctrl+C", 3}, {"Ctrl+Break", kCtrlBreak}};

TEST_F(ConsoleTest, BreakInTheLineEditor) {
  for (const BreakCase& c : kBreakKeys) {
    SCOPED_TRACE(c.name);
    HeadlessFrontend fe2;
    Console con2(fe2, "yardgame");
    con2.setMode();
    bool handled = false;
    con2.setErrorHandler([&](const ConsoleError&) { handled = true; });
    ClosedFlag file;
    con2.attachFile(&file);
    con2.setColor(14);
    con2.locate(6, 1);
    fe2.typeText("abcd");
    fe2.type(Ext(scan::kLeft));
    fe2.type(Ext(scan::kLeft));
    fe2.type(c.key);
    fe2.typeText("zz");  // already waiting: emptied with the buffer
    // Two Lefts put the cursor after ab, and "*Break*" is written from there over cd. The call
    // then waits for a key to end the program; the zz were thrown away, so the wait finds no key
    // and throws HeadlessIdle.
    EXPECT_THROW(con2.inputNumber("Choice"), HeadlessIdle);
    const ScreenImage& s = con2.screen().image();
    EXPECT_EQ(RowText(s, 6), "Choice? ab*Break*");
    EXPECT_EQ(RowText(s, 7), "Hit any key to return to system");
    EXPECT_FALSE(s.cursor.visible);
    EXPECT_GE(fe2.now(), 0.5);
    EXPECT_TRUE(file.closed);
    EXPECT_FALSE(handled);
    EXPECT_TRUE(con2.keys().empty());
    EXPECT_TRUE(fe2.scriptEmpty());
  }
}

// The a comes 0.2 s in, within the pause, and is dropped; the b at 2.0 s ends the program, which
// leaves the c as the single key not yet read. The switch back gives an empty 80 column screen,
// both in the console and in the last picture shown.
TEST(ConsoleEnd, AfterABreakOneKeyReturnsToTheTextScreen) {
  HeadlessFrontend fe;
  Console con(fe, "yardgame");
  con.setMode();
  fe.type(3);
  fe.typeAt(0.2, 'a');  // typed during the pause: discarded
  fe.typeAt(2.0, 'b');  // the key that ends it
  fe.typeAt(3.0, 'c');
  EXPECT_THROW(con.inputLine("Choice"), ProgramExit);
  EXPECT_GE(fe.now(), 2.0);
  EXPECT_EQ(fe.keysLeft(), 1u);
  EXPECT_FALSE(fe.inGraphics());
  EXPECT_FALSE(con.graphics());
  EXPECT_EQ(con.screen().width(), 80);
  EXPECT_EQ(testing::DumpText(con.screen().image()), std::string(25, '\n'));
  EXPECT_EQ(fe.lastImage().width, 80);
  EXPECT_EQ(testing::DumpText(fe.lastImage()), std::string(25, '\n'));
}

TEST(ConsoleEnd, UnhandledErrorReport) {
  struct Case {
    const char* module;
    const char* shown;
  };
  const Case cases[] = {{"yardedit", "yardedit"}, {"game", "game    "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    HeadlessFrontend fe;
    Console con(fe, c.module);
    con.setMode();
    con.setColor(0);  // a colour nothing would show in
    con.locate(5, 3);
    ClosedFlag file;
    con.attachFile(&file);
    const ConsoleError error(err::kFileNotFound);
    EXPECT_THROW(con.raise(error), HeadlessIdle);
    const ScreenImage& s = con.screen().image();
    const std::string line = "File not found in module " + std::string(c.shown) + " at address " + error.address();
    // The report starts on a new row, 6, as the position was column 3 of row 5, and is longer than
    // 40 cells. Column 40 falls inside the word "address", so no blank is lost when the two rows
    // are joined.
    EXPECT_EQ(RowText(s, 6) + RowText(s, 7), line);
    EXPECT_EQ(RowText(s, 8), "");
    EXPECT_EQ(RowText(s, 9), "Hit any key to return to system");
    EXPECT_EQ(s.at(6, 1), (Cell{'F', 7}));
    EXPECT_EQ(s.at(9, 1), (Cell{'H', 7}));
    EXPECT_TRUE(IsAddress(error.address()));
    EXPECT_TRUE(file.closed);
  }
}

TEST(ConsoleEnd, ReportDrawsControlCodesAsGlyphs) {
  HeadlessFrontend fe;
  Console con(fe, "ab\x0C\x07");
  con.setMode();
  con.locate(3, 1);
  EXPECT_THROW(con.raise(ConsoleError(err::kOverflow)), HeadlessIdle);
  // "Overflow in module " is 19 characters, so a stands in column 20, b in 21 and code 12 in 22,
  // where it must not clear the screen.
  EXPECT_EQ(RowText(con.screen().image(), 4).substr(0, 20), "Overflow in module a");
  EXPECT_EQ(con.screen().at(4, 22).glyph, 0x0C);
  EXPECT_EQ(fe.beeps(), 0);
}

TEST(ConsoleEnd, HandlerTakesEveryErrorAndTheScreenStaysAsItIs) {
  HeadlessFrontend fe;
  Console con(fe, "yardgame");
  con.setMode();
  con.locate(4, 4);
  std::vector<int> codes;
  con.setErrorHandler([&](const ConsoleError& e) { codes.push_back(e.code()); });
  EXPECT_TRUE(con.hasErrorHandler());
  // With a handler set, raise returns to its caller, so the same error can be raised twice in a
  // row, and code 200 reaches the handler unchanged.
  con.raise(ConsoleError(err::kFileNotFound));
  con.raise(ConsoleError(err::kFileNotFound));
  con.raise(ConsoleError(200));
  EXPECT_EQ(codes, (std::vector<int>{53, 53, 200}));
  EXPECT_EQ(testing::DumpText(con.screen().image()), std::string(25, '\n'));
  EXPECT_EQ(con.screen().row(), 4);
  EXPECT_LT(fe.now(), 0.5);  // no "Hit any key" pause
}

TEST(ConsoleEnd, EndProgramAfterSetModeReturnsToAnEmptyTextScreen) {
  HeadlessFrontend fe;
  Console con(fe, "yardedit");
  con.setMode();
  con.print("playfield");
  ClosedFlag file;
  con.attachFile(&file);
  EXPECT_EQ(ErrorCode([&] { con.attachFile(&file); }), err::kFileAlreadyOpen);
  EXPECT_THROW(con.endProgram(), ProgramExit);
  EXPECT_TRUE(file.closed);
  EXPECT_FALSE(fe.inGraphics());
  EXPECT_EQ(con.screen().width(), 80);
  EXPECT_EQ(con.screen().height(), 25);
  EXPECT_EQ(con.screen().row(), 1);
  EXPECT_EQ(con.screen().col(), 1);
  EXPECT_EQ(testing::DumpText(fe.lastImage()), std::string(25, '\n'));
}

TEST(ConsoleStartup, OwnSizeAndCursorOnTheLastRow) {
  HeadlessFrontend::Options o;
  // Width 60, height 20, cursor on row 20, column 5. A start on the last row scrolls once and
  // begins on row 19, with the column kept.
  o.startup = StartupScreen{60, 20, 20, 5};
  HeadlessFrontend fe(o);
  Console con(fe, "yardgame");
  const CellScreen& s = con.screen();
  EXPECT_FALSE(s.image().graphics);
  EXPECT_EQ(s.width(), 60);
  EXPECT_EQ(s.height(), 20);
  EXPECT_EQ(s.row(), 19);
  EXPECT_EQ(s.col(), 5);
  EXPECT_EQ(s.image().scrolls, 1u);
  EXPECT_EQ(s.colour(), 7);

  con.print(std::string(56, 'a') + "b");  // 57 > 61 - 5: starts on a new row
  // The second scroll comes from moving to a new row, the third from the line end after the text,
  // which puts it on row 18.
  EXPECT_EQ(s.image().scrolls, 3u);
  EXPECT_EQ(RowText(s.image(), 18), std::string(56, 'a') + "b");
  EXPECT_EQ(ErrorCode([&] { con.locate(20, 60); }), 0);
  EXPECT_EQ(ErrorCode([&] { con.locate(20, 61); }), err::kIllegalFunctionCall);
  EXPECT_EQ(ErrorCode([&] { con.locate(21, 1); }), err::kIllegalFunctionCall);
  con.locate(20, 1);
  con.print("last row");
  EXPECT_EQ(RowText(s.image(), 20), "last row");
  EXPECT_EQ(s.row(), 19);
  con.locate(1, 1);
  con.tab(65);
  EXPECT_EQ(s.col(), 5);

  // Never switched: the end leaves the start-up screen as it is.
  EXPECT_THROW(con.endProgram(), ProgramExit);
  EXPECT_EQ(RowText(con.screen().image(), 20), "last row");
  EXPECT_FALSE(fe.inGraphics());
}

TEST(ConsoleStartup, CursorElsewhereStartsWhereItStood) {
  HeadlessFrontend::Options o;
  o.startup = StartupScreen{80, 25, 7, 12};
  HeadlessFrontend fe(o);
  Console con(fe, "yardgame");
  EXPECT_EQ(con.screen().row(), 7);
  EXPECT_EQ(con.screen().col(), 12);
  EXPECT_EQ(con.screen().image().scrolls, 0u);
}

TEST_F(ConsoleTest, GoldenWrappingAndScrolling) {
  con.locate(25, 1);
  con.setColor(14);
  con.printInline("row 25 never scrolls");
  con.locate(1, 1);
  for (int i = 1; i <= 20; ++i) {
    con.setColor(static_cast<float>(i % 16));
    con.print("line " + std::to_string(i));
  }
  con.setColor(15);
  con.print(std::string(40, '=') + "wrapped onto the next row");
  con.printInline("fits?");
  con.tab(33);
  con.printInline("0123456789");
  con.print("");
  con.printNumber(1234568.5f);
  testing::ExpectGolden("console_wrap_scroll", testing::DumpScreen(img()));
}

}  // namespace
}  // namespace yard
