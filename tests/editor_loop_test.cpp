// The editor's screen, key table, glyph number prompt and placing, driven
// through scripted keys.
#include "editor/editor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/map_grid.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "tests/support/editor_session.h"
#include "tests/support/screen_dump.h"

namespace yard::editor {
namespace {

using testing::DumpScreen;
using testing::ExpectGolden;
using testing::RowText;

constexpr uint16_t kUp = ExtendedKey(scan::kUp);
constexpr uint16_t kDown = ExtendedKey(scan::kDown);
constexpr uint16_t kLeft = ExtendedKey(scan::kLeft);
constexpr uint16_t kRight = ExtendedKey(scan::kRight);
constexpr uint16_t kEsc = 27;

TEST(EditorScreen, StartUpIsAnEmptyMapWithTheCursorInTheMiddle) {
  Session s;
  ASSERT_TRUE(s.run());
  for (int y = 1; y <= kMapHeight; ++y)
    for (int x = 1; x <= kMapWidth; ++x) ASSERT_EQ(s.st.grid.at(x, y), "0-0") << x << "," << y;
  EXPECT_EQ(s.img().at(10, 19), (Cell{197, 15}));
  EXPECT_TRUE(s.fe.inGraphics());
  ExpectGolden("editor_startup", DumpScreen(s.img()));
}

TEST(EditorScreen, PlacedGlyphShowsOnceTheCursorMovesAway) {
  Session s;
  s.repeat('c', 15);
  s.text("I178\r ");
  s.keys({kRight});
  ASSERT_TRUE(s.run());
  EXPECT_EQ(s.st.grid.at(13, 6), " 15- 178");
  EXPECT_EQ(s.cellAt(13, 6), (Cell{178, 15}));
  ExpectGolden("editor_placed", DumpScreen(s.img()));
}

TEST(EditorScreen, PaintModePaintsEveryCellTheCursorArrivesOn) {
  Session s;
  s.text("4I219\rh");
  s.keys({kRight, kRight});
  ASSERT_TRUE(s.run());
  // "h" placed at once on (13, 6); the arrows painted the cells they reached.
  for (int x : {13, 14, 15}) EXPECT_EQ(s.st.grid.at(x, 6), " 4- 219") << x;
  EXPECT_EQ(s.st.grid.at(16, 6), "0-0");
  EXPECT_EQ(s.st.x, 15);
  EXPECT_EQ(s.img().at(10, 21), (Cell{197, 12}));
  ExpectGolden("editor_paint", DumpScreen(s.img()));
}

// Cursor, colour, code and mode after a script of keys.
TEST(EditorKeys, KeyTable) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    int x, y;
    float colour, code;
    int mode;
  };
  auto chars = [](std::string_view t) { return std::vector<uint16_t>(t.begin(), t.end()); };
  auto times = [](uint16_t k, int n) { return std::vector<uint16_t>(n, k); };
  auto join = [](std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"i steps the code", chars("ii"), 13, 6, 0, 2, 0},
      {"i wraps 255 to 0", chars("I255\ri"), 13, 6, 0, 0, 0},
      {"c steps to 15", times('c', 15), 13, 6, 15, 0, 0},
      {"c wraps 15 to 0", times('C', 16), 13, 6, 0, 0, 0},
      {"digits set the colour", chars("c7"), 13, 6, 7, 0, 0},
      {"digit 0 does nothing", chars("c90"), 13, 6, 9, 0, 0},
      {"h once is paint mode", chars("h"), 13, 6, 0, 0, 1},
      {"h twice is move mode", chars("hH"), 13, 6, 0, 0, 0},
      {"the Up key is not H", {kUp}, 13, 5, 0, 0, 0},
      {"Up stops on row 1", times(kUp, 7), 13, 1, 0, 0, 0},
      {"Down stops on row 12", times(kDown, 8), 13, 12, 0, 0, 0},
      {"Left stops on column 1", times(kLeft, 14), 1, 6, 0, 0, 0},
      {"Right stops on column 27", times(kRight, 16), 27, 6, 0, 0, 0},
      {"other keys do nothing", join(chars("xZ!\t"), {ExtendedKey(scan::kF1)}), 13, 6, 0, 0, 0},
      {"r keeps everything", join(chars("3iih"), {kRight, kDown, 'r'}), 14, 7, 3, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    for (uint16_t k : c.keys) s.fe.type(k);
    ASSERT_TRUE(s.run());
    EXPECT_EQ(s.st.x, c.x);
    EXPECT_EQ(s.st.y, c.y);
    EXPECT_EQ(s.st.colour, c.colour);
    EXPECT_EQ(s.st.code, c.code);
    EXPECT_EQ(s.st.mode, c.mode);
  }
}

// Whatever is typed, the code is a glyph the status line can draw, and "i"
// goes on wrapping from 255 to 0.
TEST(EditorKeys, AsciiNumPrompt) {
  struct Case {
    const char* typed;
    float code;
  };
  const Case cases[] = {
      {"300", 255}, {"65", 65},  {"256", 255},  {"-1", 0},    {"255.7", 255}, {"255.4", 255},
      {"2.5", 2},   {"-0.4", 0}, {"1e30", 255}, {"-1e30", 0}, {"0", 0},       {"12x\r7", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Session s;
    s.text("c");
    s.text("I");
    s.text(c.typed);
    s.text("\r");
    ASSERT_TRUE(s.run());
    EXPECT_EQ(s.st.code, c.code);
    // The status line was drawn with it.
    if (c.code != 12 && c.code != 7) {
      EXPECT_EQ(s.img().at(18, 13), (Cell{static_cast<uint8_t>(c.code), 1}));
    }

    s.text("i");
    ASSERT_TRUE(s.run());
  }
  Session s;
  s.text("I255.7\ri");
  ASSERT_TRUE(s.run());
  EXPECT_EQ(s.st.code, 0);
}

TEST(EditorKeys, AsciiNumPromptIsClearedByFifteenBlanks) {
  Session s;
  s.text("I000000065");
  ASSERT_TRUE(s.run());  // waiting inside the prompt
  EXPECT_EQ(RowText(s.img(), 19), "      ASCII Num? 000000065");
  EXPECT_EQ(s.img().at(19, 7).colour, 4);

  Session t;
  t.text("I000000065\r");
  ASSERT_TRUE(t.run());
  EXPECT_EQ(t.st.code, 65);
  // Columns 7 to 21 cleared; the typed text beyond them stays.
  EXPECT_EQ(RowText(t.img(), 19), std::string(21, ' ') + "00065");
}

TEST(EditorPlacing, SpaceAndPaintModePlaceOthersDoNot) {
  Session s;
  s.text(" ");
  ASSERT_TRUE(s.run());
  EXPECT_EQ(s.st.grid.at(13, 6), "0-0");  // colour 0 is an eraser

  // In paint mode the keys that leave the pass never place.
  Session p;
  p.text("4I219\rh");
  p.keys({kRight});
  p.text("I65\rr");
  ASSERT_TRUE(p.run());
  EXPECT_EQ(p.st.grid.at(14, 6), " 4- 219");
  p.text("x");
  ASSERT_TRUE(p.run());
  EXPECT_EQ(p.st.grid.at(14, 6), " 4- 65");
  // "h" in paint mode switches back without placing.
  p.text("I66\rh");
  ASSERT_TRUE(p.run());
  EXPECT_EQ(p.st.grid.at(14, 6), " 4- 65");
  EXPECT_EQ(p.st.mode, 0);

  // Placing with code 32 or 255 empties the cell it lands on.
  for (const char* typed : {"I32\r", "I255\r"}) {
    SCOPED_TRACE(typed);
    Session e;
    e.text("5I66\r ");
    e.text(typed);
    e.text(" ");
    ASSERT_TRUE(e.run());
    EXPECT_EQ(e.st.grid.at(13, 6), "0-0");
  }
}

TEST(EditorPlacing, ControlCodesActWhenDrawn) {
  // Code 12 in the status line clears the whole screen on every pass.
  Session s;
  s.text("3I12\r");
  ASSERT_TRUE(s.run());
  EXPECT_EQ(testing::DumpText(s.img()), std::string(25, '\n'));
  s.text("r");
  ASSERT_TRUE(s.run());
  EXPECT_EQ(testing::DumpText(s.img()), std::string(25, '\n'));

  // A cell of code 12 clears the screen when the cursor leaves it; the next
  // pass draws the cursor and the status line on the empty screen.
  Session c;
  c.text("3I12\r I65\r");
  c.keys({kRight});
  ASSERT_TRUE(c.run());
  EXPECT_EQ(c.st.grid.at(13, 6), " 3- 12");
  EXPECT_EQ(RowText(c.img(), 1), "");
  EXPECT_EQ(c.img().at(10, 20), (Cell{197, 15}));
  EXPECT_EQ(RowText(c.img(), 18), "      Color A");

  // Code 7 sounds the beep on every pass.
  Session b;
  b.text("I7\r");
  ASSERT_TRUE(b.run());
  const int before = b.fe.beeps();
  b.text("xyz");
  ASSERT_TRUE(b.run());
  EXPECT_EQ(b.fe.beeps(), before + 3 + 1);  // three passes, and the one run again on restart
}

TEST(EditorEnd, EscEndsAtOnceAndBreakEndsAPrompt) {
  Session s;
  s.text("4I219\rh");
  s.keys({kEsc});
  s.fe.typeAt(1000, 'x');
  EXPECT_FALSE(s.run());
  EXPECT_FALSE(s.fe.inGraphics());
  EXPECT_EQ(s.fe.keysLeft(), 1u);             // nothing waited for a key after Esc
  EXPECT_EQ(s.st.grid.at(13, 6), " 4- 219");  // Esc did not place

  for (uint16_t brk : {uint16_t{3}, kCtrlBreak}) {
    Session b;
    b.text("I12");
    b.fe.type(brk);
    // Keys typed before "Hit any key" are dropped; this one comes after it.
    b.fe.typeAt(1000, 'x');
    EXPECT_FALSE(b.run());
    const ScreenImage& last = b.fe.lastGraphicsImage();
    EXPECT_EQ(RowText(last, 19), "      ASCII Num? 12*Break*");
    EXPECT_EQ(RowText(last, 20), "Hit any key to return to system");
    EXPECT_TRUE(b.fe.scriptEmpty());
  }
}

}  // namespace
}  // namespace yard::editor
