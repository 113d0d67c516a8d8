// The 40 x 25 screen as pixels on a terminal: what is sent, replayed on a
// model terminal, is the window's picture at the same scale, and after the
// first picture only what changed goes, in small images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/console.h"
#include "game/game.h"
#include "game/match.h"
#include "platform/headless/headless.h"
#include "platform/pixels/pixels.h"
#include "platform/terminal/pixel_output.h"
#include "tests/support/headless_match.h"
#include "tests/support/pixel_terminal.h"

namespace yard {
namespace {

using testing::PixelTerminal;

// The title, then the first frame of the match on map 1, the frames of a
// bullet's flight across it, and a cursor over it.
struct Frames {
  ScreenImage title;
  std::vector<ScreenImage> match;
};

const Frames& GameFrames() {
  static const Frames frames = [] {
    Frames f;
    {
      HeadlessFrontend fe;
      Console con(fe, "yardgame");
      game::Game g(con);
      g.mapsDir = YARD_SOURCE_DIR "/maps";
      try {
        game::Run(g);
      } catch (const HeadlessIdle&) {
      }
      f.title = con.screen().image();
    }
    HeadlessMatch match;
    match.play(1);
    f.match.push_back(match.image());
    // A bullet (the glyph and colour the game draws) flying along the open
    // row between the two barriers.
    const Cell bullet{248, 15};
    for (int col = 10; col <= 30; ++col) {
      ScreenImage next = f.match.back();
      if (col > 10) next.at(10, col - 1) = f.match.front().at(10, col - 1);
      EXPECT_TRUE(next.at(10, col).glyph == 0 || next.at(10, col).glyph == 32) << "open floor at column " << col;
      next.at(10, col) = bullet;
      f.match.push_back(next);
    }
    // The typed line's cursor comes, changes its shape and moves on.
    for (const CursorOverlay cursor : {CursorOverlay{true, 20, 5, false, 15}, CursorOverlay{true, 20, 5, true, 14},
                                       CursorOverlay{true, 21, 6, true, 14}, CursorOverlay{}}) {
      f.match.push_back(f.match.back());
      f.match.back().cursor = cursor;
    }
    return f;
  }();
  return frames;
}

// Pixels further than `tolerance` from the picture in any channel; `first`
// names the first.
long Differences(const PixelTerminal& term, const std::vector<uint32_t>& want, int tolerance, std::string& first) {
  long bad = 0;
  for (int y = 0; y < (term.rows - 1) * term.cellH; ++y)
    for (int x = 0; x < term.width(); ++x) {
      const uint32_t got = term.at(x, y), exp = want[static_cast<std::size_t>(y) * term.width() + x];
      for (int shift = 0; shift <= 16; shift += 8) {
        if (std::abs(static_cast<int>(got >> shift & 0xFF) - static_cast<int>(exp >> shift & 0xFF)) > tolerance) {
          if (bad++ == 0)
            first = "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + std::to_string(got) + ", not " +
                    std::to_string(exp);
          break;
        }
      }
    }
  return bad;
}

struct Case {
  const char* name;
  PixelProtocol protocol;
  int cols, rows, cellW, cellH, registers;
  // Sixel colours are whole percents: an 8-bit channel comes back within 2.
  int tolerance;
  // The terminal's largest image, 0 none, and where the picture then
  // stands (at 80 x 25 cells; the resize below keeps it).
  int maxW = 0, maxH = 0;
  PixelRect where{};
  // A terminal that paints the pixels an image leaves unset.
  bool paintsUnset = false;
};

const Case kCases[] = {
    {"sixel, xterm's 6 x 13 cells", PixelProtocol::kSixel, 80, 25, 6, 13, 256, 2},
    {"sixel, few registers", PixelProtocol::kSixel, 80, 25, 6, 13, 64, 2},
    {"sixel, sixteen registers", PixelProtocol::kSixel, 80, 25, 6, 13, 16, 2},
    {"sixel, large cells, a whole scale", PixelProtocol::kSixel, 70, 25, 10, 20, 1024, 2},
    // 480 x 312 of cells, 400 x 260 at most in one image, which may start
    // up to a cell before the picture: 4:3 within 395 x 248.
    {"sixel, a limit to an image's size", PixelProtocol::kSixel, 80, 25, 6, 13, 1024, 2, 400, 260,
     PixelRect{75, 32, 330, 248}},
    {"sixel, unset pixels painted", PixelProtocol::kSixel, 80, 25, 10, 22, 1024, 2, 0, 0, PixelRect{}, true},
    {"kitty, 9 x 20 cells", PixelProtocol::kKitty, 100, 30, 9, 20, 0, 0},
    {"kitty, a small terminal", PixelProtocol::kKitty, 40, 12, 7, 14, 0, 0},
};

TEST(PixelOutput, ShowsTheWindowsPictureAndSendsOnlyChanges) {
  const Frames& frames = GameFrames();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PixelChoice choice{c.protocol, c.cellW, c.cellH, c.registers, c.maxW, c.maxH, c.paintsUnset};
    PixelOutput out(choice);
    out.resize(c.cols, c.rows, c.cellW, c.cellH);
    auto model = [&](int cols, int rows) {
      PixelTerminal t(cols, rows, c.cellW, c.cellH);
      t.registers = c.registers;
      t.maxW = c.maxW;
      t.maxH = c.maxH;
      t.paintsUnset = c.paintsUnset;
      return t;
    };
    const bool nearest = c.protocol == PixelProtocol::kSixel && (c.registers < 64 || c.paintsUnset);
    PixelTerminal term = model(c.cols, c.rows);
    std::string bytes, first;

    out.render(frames.title, bytes);
    term.feed(bytes);
    ASSERT_EQ("", term.fault);
    EXPECT_TRUE(out.wholeSent());
    EXPECT_EQ(
        0, Differences(term, testing::ScaledPicture(frames.title, c.cols, c.rows, c.cellW, c.cellH, nearest, c.where),
                       c.tolerance, first))
        << "title: " << first;

    bytes.clear();
    out.render(frames.title, bytes);
    EXPECT_EQ("", bytes) << "an unchanged screen sends nothing";

    std::size_t largest = 0;
    int flightFrames = 0;
    for (std::size_t i = 0; i < frames.match.size(); ++i) {
      bytes.clear();
      out.render(frames.match[i], bytes);
      term.feed(bytes);
      ASSERT_EQ("", term.fault) << "frame " << i;
      if (i > 0 && !bytes.empty()) {
        EXPECT_FALSE(out.wholeSent()) << "frame " << i;
        largest = std::max(largest, bytes.size());
        ++flightFrames;
      }
      ASSERT_EQ(
          0,
          Differences(term, testing::ScaledPicture(frames.match[i], c.cols, c.rows, c.cellW, c.cellH, nearest, c.where),
                      c.tolerance, first))
          << "frame " << i << ": " << first;
    }
    EXPECT_GT(flightFrames, 5) << "the bullet flew";
    EXPECT_LT(largest, 600u) << "bytes of the largest frame of the flight";

    // A new size: everything again, at the new scale.
    out.resize(c.cols - 3, c.rows - 2, c.cellW, c.cellH);
    PixelTerminal smaller = model(c.cols - 3, c.rows - 2);
    bytes.clear();
    out.render(frames.match.back(), bytes);
    smaller.feed(bytes);
    ASSERT_EQ("", smaller.fault);
    EXPECT_TRUE(out.wholeSent());
    EXPECT_EQ(1, smaller.erases);
    EXPECT_EQ(0, Differences(smaller,
                             testing::ScaledPicture(frames.match.back(), c.cols - 3, c.rows - 2, c.cellW, c.cellH,
                                                    nearest, c.where.w > 0 ? out.picture() : PixelRect{}),
                             c.tolerance, first))
        << "after the resize: " << first;
  }
}

// A mouse report's terminal cell names the screen cell the picture shows
// under its centre.
TEST(PixelOutput, MouseCellIsTheCellUnderIt) {
  PixelOutput out(PixelChoice{PixelProtocol::kSixel, 6, 13, 256});
  out.resize(80, 25, 6, 13);
  // 480 x 312 pixels: the picture is 416 x 312 from x = 32.
  ASSERT_EQ((PixelRect{32, 0, 416, 312}), out.picture());
  struct Where {
    int termRow, termCol;
    bool on;
    int row, col;
  } const cases[] = {
      {1, 6, true, 1, 1},      // x 33, y 6
      {1, 5, false, 0, 0},     // x 27: the bar
      {24, 75, true, 25, 40},  // x 447, y 305
      {24, 76, false, 0, 0},   // x 453
      {12, 40, true, 12, 20},  // x 237, y 149
  };
  for (const Where& w : cases) {
    int row = 0, col = 0;
    EXPECT_EQ(w.on, out.cellAt(w.termRow, w.termCol, row, col)) << w.termRow << "," << w.termCol;
    if (w.on) {
      EXPECT_EQ(w.row * 100 + w.col, row * 100 + col) << w.termRow << "," << w.termCol;
    }
  }
}

}  // namespace
}  // namespace yard
