#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/tables.h"
#include "platform/terminal/colour.h"
#include "platform/terminal/diff_writer.h"
#include "platform/terminal/picture.h"
#include "tests/support/mini_terminal.h"

namespace yard {
namespace {

TEST(TerminalColour, ModeFromTheVariablesAndTheTerminalsAnswer) {
  struct Case {
    const char* term;
    const char* colorterm;
    Answer trueColour;
    ColourMode mode;
  };
  const Case cases[] = {
      {"xterm-256color", "truecolor", Answer::kUnknown, ColourMode::kTrueColour},
      {"xterm", "24bit", Answer::kUnknown, ColourMode::kTrueColour},
      {"xterm", "TrueColor", Answer::kUnknown, ColourMode::kTrueColour},
      {"xterm", "", Answer::kUnknown, ColourMode::kXterm256},
      {"xterm", "256color", Answer::kUnknown, ColourMode::kXterm256},
      {"rxvt", "rxvt-xpm", Answer::kUnknown, ColourMode::kXterm256},
      // Over ssh or mosh the variable is gone; the terminal says it.
      {"xterm-256color", "", Answer::kYes, ColourMode::kTrueColour},
      // A terminal that keeps the colour as one of its 256 knows better
      // than a variable set for another.
      {"xterm", "truecolor", Answer::kNo, ColourMode::kXterm256},
      {"linux", "", Answer::kUnknown, ColourMode::kConsole16},
      {"linux", "truecolor", Answer::kYes, ColourMode::kConsole16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + c.colorterm);
    EXPECT_EQ(c.mode, AnsweredColourMode(ChooseColourMode(c.term, c.colorterm), c.trueColour));
  }
}

// The Linux console's sixteen colours are the programs' sixteen, numbered
// as ANSI numbers them, the bright ones with bold: each colour is sent as
// the console will show it, whatever came before it.
TEST(TerminalColour, ConsoleShowsEachOfTheSixteenAsItself) {
  // What the console makes of an SGR sequence, as a palette colour.
  struct Pen {
    int fg = 7;
    bool bold = false;
    void apply(const std::string& params) {
      static constexpr int kVga[8] = {0, 4, 2, 6, 1, 5, 3, 7};
      std::size_t at = 0;
      while (at <= params.size()) {
        const std::size_t end = std::min(params.find(';', at), params.size());
        const int v = std::atoi(params.substr(at, end - at).c_str());
        if (v == 0) *this = Pen{};
        if (v == 1) bold = true;
        if (v == 22) bold = false;
        if (v >= 30 && v <= 37) fg = kVga[(v - 30) & 7];  // masked: g++ warns of an index it cannot rule out
        if (v == 38) ADD_FAILURE() << "an extended colour: " << params;
        at = end + 1;
      }
    }
    int colour() const { return fg | (bold ? 8 : 0); }
  };
  ScreenImage img;
  img.graphics = true;
  img.cells.assign(40 * 25, Cell{});
  // Each colour after each other, so a bright one is followed by a dark.
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) img.at(1 + i, 1 + 2 * j) = Cell{219, static_cast<uint8_t>(j % 2 ? i : 15 - j / 2)};
  const TermGrid grid = ComposeGraphics(img, 80, 25);
  DiffWriter writer(ColourMode::kConsole16);
  writer.reset(TermGrid(80, 25, TermCell{}));
  const std::string sent = writer.render(DiffWriter::Frame{&grid, 80, 25});
  // Walk the bytes: each full block shows in the pen of the moment, on the
  // row and column the cursor moves to.
  Pen pen;
  int row = 1, col = 1, seen = 0;
  for (std::size_t i = 0; i < sent.size();) {
    if (sent.compare(i, 2, "\x1b[") == 0) {
      std::size_t j = i + 2;
      while (j < sent.size() && !(sent[j] >= 0x40 && sent[j] <= 0x7e)) ++j;
      const std::string params = sent.substr(i + 2, j - i - 2);
      if (sent[j] == 'm') pen.apply(params);
      if (sent[j] == 'H') {
        row = std::max(1, std::atoi(params.c_str()));
        const std::size_t semi = params.find(';');
        col = semi == std::string::npos ? 1 : std::atoi(params.c_str() + semi + 1);
      }
      if (sent[j] == 'C') col += params.empty() ? 1 : std::atoi(params.c_str());
      if (sent[j] == 'G') col = std::atoi(params.c_str());
      i = j + 1;
    } else if (sent.compare(i, 3, "\u2588") == 0) {
      const int screenCol = (col + 1) / 2;
      EXPECT_EQ(img.at(row, screenCol).colour, pen.colour()) << "row " << row << ", column " << col;
      ++seen;
      ++col;
      i += 3;
    } else {
      if (sent[i] == ' ') ++col;
      ++i;
    }
  }
  EXPECT_EQ(16 * 16 * 2, seen);
}

// Colours whose red, green and blue all differ, so that no two of them can
// trade places unseen: in the palette, in the nearest xterm colour and in
// what the terminal is sent for a glyph of that colour.
TEST(TerminalColour, PaletteNearestXtermColourAndWhatTheTerminalIsSent) {
  struct Case {
    uint8_t colour;
    Rgb rgb;
    uint8_t xterm;
    const char* trueColour;
  };
  const Case cases[] = {
      {1, 0x0000AA, 19, "38;2;0;0;170"},        // blue: 42 * 255 / 63 rounds to 170, cube 175
      {2, 0x00AA00, 34, "38;2;0;170;0"},        // green
      {6, 0xAA5500, 130, "38;2;170;85;0"},      // brown: red, green and blue all differ
      {14, 0xFFFF55, 227, "38;2;255;255;85"},   // yellow
      {15, 0xFFFFFF, 231, "38;2;255;255;255"},  // white
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.colour));
    EXPECT_EQ(PaletteRgb(c.colour), c.rgb);
    EXPECT_EQ(NearestXterm256(c.rgb), c.xterm);
    ScreenImage img;
    img.graphics = true;
    img.cells.assign(40 * 25, Cell{});
    img.at(5, 5) = Cell{219, c.colour};
    const TermGrid grid = ComposeGraphics(img, 80, 25);
    for (ColourMode mode : {ColourMode::kTrueColour, ColourMode::kXterm256}) {
      DiffWriter writer(mode);
      writer.reset(TermGrid(80, 25, TermCell{}));
      const std::string sent = writer.render(DiffWriter::Frame{&grid, 80, 25});
      const std::string want =
          mode == ColourMode::kTrueColour ? std::string(c.trueColour) : "38;5;" + std::to_string(c.xterm);
      const bool found = sent.find(want + ";") != std::string::npos || sent.find(want + "m") != std::string::npos;
      EXPECT_TRUE(found) << want << " in " << sent;
    }
  }
  EXPECT_EQ(NearestXterm256(0x000000), 16);
  EXPECT_EQ(NearestXterm256(0x808080), 244);  // grey ramp 128
}

TEST(TerminalPicture, EachCellTakesTwoColumns) {
  struct Case {
    uint8_t glyph;
    char32_t first, second;
  };
  const Case cases[] = {
      {219, U'\u2588', U'\u2588'},  // full block fills both
      {177, U'\u2592', U'\u2592'},  // shade too
      {220, U'\u2584', U'\u2584'},  // lower half joins to the right
      {221, U'\u2588', U' '},       // left half covers the first column only
      {222, U' ', U'\u2588'},       // right half the second only
      {'A', U'A', U' '},
      {196, U'\u2500', U'\u2500'},  // lines run on
      {205, U'\u2550', U'\u2550'},
      {201, U'\u2554', U'\u2550'},  // a corner with a double arm to the right
      {197, U'\u253C', U'\u2500'},  // the editor's cursor: a single arm
      {206, U'\u256C', U'\u2550'},
      {191, U'\u2510', U' '},       // arm to the left only
      {186, U'\u2551', U' '},
      {255, U' ', U' '},            // blank glyph
  };
  ScreenImage img;
  img.graphics = true;
  img.cells.assign(40 * 25, Cell{});
  for (std::size_t i = 0; i < std::size(cases); ++i) img.at(1, static_cast<int>(i) + 1) = Cell{cases[i].glyph, 4};
  TermGrid g = ComposeGraphics(img, 80, 25);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const int col = 2 * static_cast<int>(i) + 1;
    EXPECT_EQ(g.at(1, col).ch, cases[i].first) << "glyph " << int(cases[i].glyph);
    EXPECT_EQ(g.at(1, col + 1).ch, cases[i].second) << "glyph " << int(cases[i].glyph);
    EXPECT_EQ(g.at(1, col + 1).fg, PaletteRgb(4));
    EXPECT_EQ(g.at(1, col).bg, kBlack);
  }
}

TEST(TerminalPicture, CentredRowsShownAndTooSmall) {
  ScreenImage img;
  img.graphics = true;
  img.cells.assign(40 * 25, Cell{});
  img.at(1, 1) = Cell{'a', 15};
  img.at(24, 40) = Cell{'z', 15};
  TermGrid big = ComposeGraphics(img, 100, 31);
  EXPECT_EQ(big.at(4, 11).ch, U'a');  // (31 - 25) / 2 rows and (100 - 80) / 2 columns of margin
  EXPECT_EQ(big.at(27, 89).ch, U'z');
  TermGrid exact = ComposeGraphics(img, 80, 24);
  EXPECT_EQ(exact.at(1, 1).ch, U'a');
  EXPECT_EQ(exact.at(24, 79).ch, U'z');
  TermGrid small = ComposeGraphics(img, 79, 30);
  std::string row;
  for (int c = 1; c <= 79; ++c) row += static_cast<char>(small.at(1, c).ch);
  EXPECT_EQ(row.substr(0, 39), "needs 80 x 24, this terminal is 79 x 30");
}

TEST(TerminalPicture, CursorOverlayShapes) {
  ScreenImage img;
  img.graphics = true;
  img.cells.assign(40 * 25, Cell{});
  img.at(5, 5) = Cell{'x', 14};
  img.cursor = CursorOverlay{true, 5, 5, false, 14};
  TermGrid over = ComposeGraphics(img, 80, 25);
  EXPECT_EQ(over.at(5, 9).ch, U'x');
  EXPECT_EQ(over.at(5, 9).fg, kBlack);  // 14 XOR 14
  EXPECT_EQ(over.at(5, 9).bg, PaletteRgb(14));
  EXPECT_EQ(over.at(5, 10).bg, PaletteRgb(14));
  img.cursor.insert = true;
  img.at(5, 5) = Cell{' ', 14};
  TermGrid ins = ComposeGraphics(img, 80, 25);
  EXPECT_EQ(ins.at(5, 9).ch, U'\u2584');
  EXPECT_EQ(ins.at(5, 9).fg, PaletteRgb(14));
  EXPECT_EQ(ins.at(5, 9).bg, kBlack);
}

using testing::MiniTerminal;

struct DiffWriterTest : ::testing::Test {
  static constexpr TermCell kBlackCell{U' ', kBlack, kBlack, false};
  DiffWriter writer{ColourMode::kTrueColour};
  MiniTerminal term{80, 25, TermCell{}};
  ScreenImage img;

  void SetUp() override {
    img.graphics = true;
    img.cells.assign(40 * 25, Cell{});
    for (int r = 1; r <= 24; ++r)
      for (int c = 1; c <= 40; ++c) img.at(r, c) = Cell{static_cast<uint8_t>((r * 40 + c) % 256), static_cast<uint8_t>(r * 7 + c)};
  }
  // One picture, as the front end writes it after a start or a resize.
  std::string redraw() {
    TermGrid grid = ComposeGraphics(img, 80, 25);
    DiffWriter::Frame f{&grid, 80, 25};
    f.clearFirst = true;
    std::string out = writer.render(f);
    term.feed(out);
    return out;
  }
  std::string frame() {
    TermGrid grid = ComposeGraphics(img, 80, 25);
    return writer.render(DiffWriter::Frame{&grid, 80, 25});
  }
  void expectShown() {
    ASSERT_EQ(term.fault, "");
    TermGrid want = ComposeGraphics(img, 80, 25);
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) {
        if (r == 25 && c == 80) continue;
        ASSERT_TRUE(term.grid.at(r, c).looksLike(want.at(r, c))) << "row " << r << " column " << c;
      }
  }
};

TEST_F(DiffWriterTest, FullRedrawShowsEveryCell) {
  std::string out = redraw();
  EXPECT_EQ(out.substr(0, 8), "\x1b[?2026h");
  EXPECT_EQ(out.substr(out.size() - 8), "\x1b[?2026l");
  expectShown();
}

TEST_F(DiffWriterTest, UnchangedFrameWritesNothingAndOneCellIsSmall) {
  redraw();
  EXPECT_EQ(frame().size(), 0u);

  // One cell changes its glyph, in the colour written last: a bullet
  // moving on, a player stepping.
  const Cell last = img.at(24, 40);
  img.at(3, 17) = Cell{248, last.colour};
  std::string one = frame();
  term.feed(one);
  EXPECT_LE(one.size(), 40u) << one.size();
  RecordProperty("one_cell_bytes", static_cast<int>(one.size()));
  expectShown();

  // One cell in a colour that differs from the last written: the 24-bit
  // colour change comes on top.
  img.at(12, 3) = Cell{1, 15};
  std::string coloured = frame();
  term.feed(coloured);
  RecordProperty("one_cell_new_colour_bytes", static_cast<int>(coloured.size()));
  EXPECT_LE(coloured.size(), 40u) << coloured.size();
  expectShown();
  std::printf("bytes: unchanged 0, one cell %zu, one cell with a colour change %zu\n", one.size(),
              coloured.size());
}

TEST_F(DiffWriterTest, RandomChangesStayInStep) {
  redraw();
  std::mt19937 rng(7);
  for (int frameNo = 0; frameNo < 200; ++frameNo) {
    int n = static_cast<int>(rng() % 30);
    for (int k = 0; k < n; ++k) {
      int r = 1 + static_cast<int>(rng() % 25), c = 1 + static_cast<int>(rng() % 40);
      img.at(r, c) = Cell{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng() % 4 * 5)};
    }
    img.cursor = CursorOverlay{rng() % 2 == 0, 1 + static_cast<int>(rng() % 25), 1 + static_cast<int>(rng() % 40),
                               rng() % 2 == 0, static_cast<uint8_t>(rng())};
    term.feed(frame());
    expectShown();
    if (HasFatalFailure()) return;
  }
}

// A bullet moving one cell a frame, in the colour the last picture wrote:
// the blank it leaves needs no colour, so the frame is two short runs and no
// colour sequence at all, whichever way it flies.
TEST_F(DiffWriterTest, OneBulletFrameIsShortAndABlankHasNoColour) {
  for (Cell& c : img.cells) c = Cell{};
  img.at(3, 3) = Cell{'A', 4};
  img.at(12, 20) = Cell{248, 15};
  redraw();
  struct Case {
    const char* name;
    int dr, dc;
  };
  const Case cases[] = {{"up", -1, 0}, {"down", 1, 0}, {"left", 0, -1}, {"right", 0, 1}};
  int r = 12, c = 20;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    img.at(r, c) = Cell{};
    r += k.dr, c += k.dc;
    img.at(r, c) = Cell{248, 15};
    const std::string out = frame();
    term.feed(out);
    expectShown();
    EXPECT_LE(out.size(), 30u) << out.size();
    EXPECT_EQ(out.find('m'), std::string::npos) << "a colour was set";
    EXPECT_EQ(out.find("2026"), std::string::npos) << "markers around a small picture";
  }
  // A glyph in another colour turning blank: still no colour change.
  img.at(3, 3) = Cell{' ', 4};
  const std::string blanked = frame();
  term.feed(blanked);
  expectShown();
  EXPECT_EQ(blanked, "\x1b[3;5H ");
}

// What differs only in its background is written: an overwrite cursor on a
// blank cell, and the cell again when the cursor leaves.
TEST_F(DiffWriterTest, BackgroundAloneIsWritten) {
  for (Cell& c : img.cells) c = Cell{};
  img.at(5, 4) = Cell{'x', 14};
  redraw();
  img.cursor = CursorOverlay{true, 5, 5, false, 14};
  const std::string on = frame();
  term.feed(on);
  expectShown();
  EXPECT_NE(on.find("\x1b[48;2;255;255;85m  "), std::string::npos) << on;
  EXPECT_EQ(term.grid.at(5, 9).bg, PaletteRgb(14));
  img.cursor.visible = false;
  const std::string off = frame();
  term.feed(off);
  expectShown();
  EXPECT_NE(off.find("\x1b[48;2;0;0;0m  "), std::string::npos) << off;
}

// A terminal too small for the picture shows the message readable, light
// grey on black, after the erase, every sequence whole.
TEST(DiffWriterTooSmall, MessageBytesAndColours) {
  MiniTerminal term(79, 30, TermCell{U'#', 0x123456, 0x654321, true});
  ScreenImage img;
  img.graphics = true;
  img.cells.assign(40 * 25, Cell{'Q', 15});
  TermGrid grid = ComposeGraphics(img, 79, 30);
  DiffWriter writer(ColourMode::kTrueColour);
  DiffWriter::Frame frame{&grid, 79, 30};
  frame.clearFirst = true;
  const std::string out = writer.render(frame);
  EXPECT_EQ(out,
            "\x1b[?2026h\x1b[0;38;2;0;0;0;48;2;0;0;0m\x1b[2J\x1b[H\x1b[38;2;170;170;170m"
            "needs\x1b[C80\x1b[Cx\x1b[C24,\x1b[Cthis\x1b[Cterminal\x1b[Cis\x1b[C79\x1b[Cx\x1b[C30\x1b[?2026l");
  term.feed(out);
  ASSERT_EQ(term.fault, "");
  const std::string msg = "needs 80 x 24, this terminal is 79 x 30";
  for (int c = 1; c <= 79; ++c) {
    const TermCell& t = term.grid.at(1, c);
    const char want = c <= static_cast<int>(msg.size()) ? msg[c - 1] : ' ';
    EXPECT_EQ(t.ch, static_cast<char32_t>(want)) << "column " << c;
    EXPECT_EQ(t.bg, kBlack) << "column " << c;
    if (want != ' ') {
      EXPECT_EQ(t.fg, PaletteRgb(7)) << "column " << c;
    }
  }
  for (int r = 2; r <= 30; ++r) EXPECT_TRUE(term.grid.at(r, 40).looksLike(TermCell{U' ', kBlack, kBlack, false}));
  frame.clearFirst = false;
  EXPECT_EQ(writer.render(frame), "");
}

// On the start-up screen a printed blank is written like any character,
// while cells nothing was printed on keep the terminal's own text.
TEST(DiffWriterStartup, PrintedBlanksAreWrittenUntouchedCellsKept) {
  MiniTerminal term(20, 6, TermCell{});
  const std::string shell = "$ old text here";
  for (int r = 1; r <= 3; ++r)
    for (std::size_t i = 0; i < shell.size(); ++i) term.grid.at(r, static_cast<int>(i) + 1).ch = shell[i];
  DiffWriter writer(ColourMode::kTrueColour);
  writer.reset(TermGrid());
  ScreenImage img;
  img.width = 20;
  img.height = 6;
  img.cells.assign(20 * 6, kUntouched);
  const std::string clock = " 4123.5 ";
  for (std::size_t i = 0; i < clock.size(); ++i) img.at(2, static_cast<int>(i) + 1) = Cell{static_cast<uint8_t>(clock[i]), 7};
  TermGrid grid = ComposeStartup(img);
  term.feed(writer.render(DiffWriter::Frame{&grid, 20, 6}));
  auto rowText = [&](int r) {
    std::string t;
    for (int c = 1; c <= 20; ++c) t += static_cast<char>(term.grid.at(r, c).ch);
    return t;
  };
  EXPECT_EQ(rowText(1), "$ old text here     ");
  EXPECT_EQ(rowText(2), " 4123.5 xt here     ");
  EXPECT_EQ(rowText(3), "$ old text here     ");
  EXPECT_EQ(writer.render(DiffWriter::Frame{&grid, 20, 6}), "");
}

TEST(DiffWriterStartup, ScrollsInStepAndKeepsWhatWasThere) {
  // A 20 x 6 terminal with text of its own on every row.
  MiniTerminal term(20, 6, TermCell{});
  for (int r = 1; r <= 6; ++r) term.grid.at(r, 1).ch = U'0' + r;
  DiffWriter writer(ColourMode::kTrueColour);
  writer.reset(TermGrid(20, 6, TermCell{}));
  ScreenImage img;
  img.width = 20;
  img.height = 6;
  img.cells.assign(20 * 6, Cell{' ', 7});
  img.at(5, 3) = Cell{'h', 7};
  img.at(4, 3) = Cell{'g', 7};
  img.scrolls = 0;
  TermGrid grid = ComposeStartup(img);
  term.feed(writer.render(DiffWriter::Frame{&grid, 20, 6}));
  // The console scrolled its text window (rows 1..5) twice.
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 20; ++c) img.at(r, c) = img.at(r + 2, c);
  for (int r = 4; r <= 5; ++r)
    for (int c = 1; c <= 20; ++c) img.at(r, c) = Cell{' ', 7};
  img.scrolls = 2;
  img.at(5, 1) = Cell{'x', 7};
  grid = ComposeStartup(img);
  term.feed(writer.render(DiffWriter::Frame{&grid, 20, 6, 2, 5}));
  std::string col1, col3;
  for (int r = 1; r <= 6; ++r) col1 += static_cast<char>(term.grid.at(r, 1).ch);
  for (int r = 1; r <= 6; ++r) col3 += static_cast<char>(term.grid.at(r, 3).ch);
  EXPECT_EQ(col1, "345 x6");  // the terminal's own rows moved up; row 6 kept
  EXPECT_EQ(col3, " gh   ");
}

}  // namespace
}  // namespace yard
