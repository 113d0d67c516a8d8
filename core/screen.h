// The cell-screen model and every rule of printing into it: the pending
// column, line ends and the scroll of the text window, the fits rule, tab and
// the control codes. Pure: it only changes its own cells and counters.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/frontend.h"

namespace yard {

class CellScreen {
 public:
  // A screen of width x height cells; its text window is rows 1..height-1.
  // `blank` is what clearing and scrolling fill with; `initial` what the
  // cells hold before anything is drawn.
  CellScreen(int width, int height, Cell blank, uint8_t colour) : CellScreen(width, height, blank, colour, blank) {}
  CellScreen(int width, int height, Cell blank, uint8_t colour, Cell initial);

  int width() const { return image_.width; }
  int height() const { return image_.height; }
  int row() const { return row_; }
  int col() const { return col_; }  // width + 1 is the pending column
  uint8_t colour() const { return colour_; }
  const ScreenImage& image() const { return image_; }
  ScreenImage& image() { return image_; }
  const Cell& at(int row, int col) const { return image_.at(row, col); }

  void setColour(uint8_t colour) { colour_ = colour; }
  // Row 1..height, column 1..width+1; the caller has checked the range.
  void moveTo(int row, int col);

  // Write one character code by the writing rule (control codes act).
  void writeChar(uint8_t k);
  // Draw one character as a glyph whatever its code (typed input, reports);
  // wraps from the pending column like any character.
  void writeGlyph(uint8_t k);
  // Characters one by one by the writing rule; no fits rule.
  void writeText(std::string_view text);
  // Glyphs one by one, control codes drawn too.
  void writeGlyphs(std::string_view text);
  // The fits rule, then the characters.
  void printText(std::string_view text);
  void lineEnd();
  // Move the print position to column n (already whole), writing blanks.
  void tab(int n);
  void clear();
  // Scroll the text window up by one row.
  void scroll();

  // Beeps asked for by code 7 since the last call.
  int takeBeeps() {
    int b = beeps_;
    beeps_ = 0;
    return b;
  }

 private:
  ScreenImage image_;
  Cell blank_;
  int row_ = 1;
  int col_ = 1;
  uint8_t colour_;
  int beeps_ = 0;
};

}  // namespace yard
