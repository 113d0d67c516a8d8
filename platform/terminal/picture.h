// What the terminal should show for a screen image: a grid of terminal
// cells, each a character with its colours. The 40 x 25 screen takes two
// terminal columns per cell and is centred; the start-up screen maps one to
// one onto the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/terminal/colour.h"

namespace yard {

// The terminal's own foreground or background colour.
constexpr Rgb kDefaultColour = 0xFF000000u;
constexpr Rgb kBlack = 0x000000u;

struct TermCell {
  char32_t ch = U' ';
  Rgb fg = kDefaultColour;
  Rgb bg = kDefaultColour;
  bool underline = false;
  bool operator==(const TermCell&) const = default;
  // A blank shows no foreground: its fg does not matter.
  bool blank() const { return ch == U' ' && !underline; }
  bool looksLike(const TermCell& o) const {
    return ch == o.ch && bg == o.bg && underline == o.underline && (fg == o.fg || blank());
  }
};

// A start-up screen cell nothing was printed on: whatever the terminal shows
// there stays.
constexpr TermCell kKeep{U'\xFFFFFFFE', 0, 0, false};

struct TermGrid {
  int width = 0;
  int height = 0;
  std::vector<TermCell> cells;  // row-major, 1-based access through at()

  TermGrid() = default;
  TermGrid(int w, int h, TermCell fill) : width(w), height(h), cells(static_cast<std::size_t>(w) * h, fill) {}
  // Reuses the storage when the size stays.
  void reset(int w, int h, TermCell fill) {
    width = w;
    height = h;
    cells.assign(static_cast<std::size_t>(w) * h, fill);
  }
  TermCell& at(int row, int col) { return cells[static_cast<std::size_t>(row - 1) * width + (col - 1)]; }
  const TermCell& at(int row, int col) const { return cells[static_cast<std::size_t>(row - 1) * width + (col - 1)]; }
};

// The character a glyph is shown as; the blank glyphs are spaces.
char32_t GlyphChar(uint8_t glyph);
// The two terminal columns of one cell: the block and shade glyphs fill both,
// a half block fills the one it covers, a line drawing with an arm to the
// right carries that arm on into the second column, and anything else leaves
// the second column blank.
struct CellColumns {
  char32_t first;
  char32_t second;
};
CellColumns Columns(uint8_t glyph);

// The 40 x 25 screen needs this much of the terminal; its 25th row is blank
// in both programs, so it is shown only where the terminal has room for it.
constexpr int kPictureColumns = 80;
constexpr int kPictureRows = 24;
std::string TooSmallMessage(int width, int height);

// Where the cells of an image stand on a terminal of width x height: its
// rows top + 1 .. top + rows, cell column c at terminal columns
// left + 2c - 1 and left + 2c. Not shown at all when the terminal is smaller
// than the picture needs.
struct PicturePlace {
  bool shown = false;
  int top = 0;
  int left = 0;
  int rows = 0;
};
PicturePlace PlacePicture(int imageWidth, int imageHeight, int width, int height);

// The terminal (width x height) showing the 40 x 25 cells, on black; too
// small a terminal shows the message instead, light grey on black.
void ComposeGraphics(const ScreenImage& image, int width, int height, TermGrid& out);

// The mouse event of a terminal's mouse report over the picture placed so;
// false for what is no event of the console's (the wheel, other buttons,
// motion with no button held).
struct MouseReport;
bool PictureMouse(const MouseReport& report, const PicturePlace& place, int imageWidth, MouseEvent& event);
// The start-up screen as terminal cells, in the terminal's own colours
// where the text is light grey; untouched cells are kKeep.
void ComposeStartup(const ScreenImage& image, TermGrid& out);

inline TermGrid ComposeGraphics(const ScreenImage& image, int width, int height) {
  TermGrid grid;
  ComposeGraphics(image, width, height, grid);
  return grid;
}
inline TermGrid ComposeStartup(const ScreenImage& image) {
  TermGrid grid;
  ComposeStartup(image, grid);
  return grid;
}

}  // namespace yard
