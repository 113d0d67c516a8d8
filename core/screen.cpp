/*
 * Keeps a grid of character cells and a print position, and turns character codes into changes of
 * both. Text goes through writeChar, which acts on control codes and hands the rest to writeGlyph;
 * writeGlyph and lineEnd between them do the wrapping and call scroll at the foot of the text
 * window. The screen's last row lies outside that window.
 */
#include "core/screen.h"

#include <algorithm>

namespace yard {

CellScreen::CellScreen(int width, int height, Cell blank, uint8_t colour, Cell initial)
    : blank_(blank), colour_(colour) {
  image_.width = width;
  image_.height = height;
  image_.cells.assign(static_cast<std::size_t>(width) * height, initial);
}

void CellScreen::moveTo(int row, int col) {
  row_ = row;
  col_ = col;
}

void CellScreen::scroll() {
  const int w = width();
  const int window = height() - 1;  // last row of the text window
  auto& cells = image_.cells;
  // On 40 x 25, cells 40..959 move to 0..919 and 920..959 turn blank; row 25 keeps its cells.
  std::copy(cells.begin() + w, cells.begin() + window * w, cells.begin());
  std::fill(cells.begin() + (window - 1) * w, cells.begin() + window * w, blank_);
  ++image_.scrolls;
}

void CellScreen::lineEnd() {
  const int window = height() - 1;
  col_ = 1;
  if (row_ < window) {
    ++row_;
  } else {
    scroll();
    row_ = window;
  }
}

void CellScreen::clear() {
  std::fill(image_.cells.begin(), image_.cells.end(), blank_);
  row_ = 1;
  col_ = 1;
}

void CellScreen::writeGlyph(uint8_t k) {
  // A glyph in the last column leaves the line end pending until another glyph comes, so filling
  // the window's bottom row does not scroll by itself.
  if (col_ == width() + 1) lineEnd();
  image_.at(row_, col_) = Cell{k, colour_};
  ++col_;
}

void CellScreen::writeChar(uint8_t k) {
  const int w = width();
  const int window = height() - 1;
  switch (k) {
    case 7:
      ++beeps_;
      return;
    case 9:
      // Writes at least one blank: column 3 goes to 9, and 9 to 17.
      writeGlyph(' ');
      while ((col_ - 1) % 8 != 0 && col_ != w + 1) writeGlyph(' ');
      return;
    case 10:
    case 13:
      lineEnd();
      return;
    case 11:
      row_ = 1;
      col_ = 1;
      return;
    case 12:
      clear();
      return;
    case 28:  // right
      if (col_ < w) {
        ++col_;
      } else if (row_ < window) {
        ++row_;
        col_ = 1;
      }
      return;
    case 29:  // left
      if (col_ > 1) {
        --col_;
      } else if (row_ >= 2 && row_ <= window) {
        --row_;
        col_ = w;
      }
      return;
    case 30:  // up
      if (row_ >= 2 && row_ <= window) --row_;
      return;
    case 31:  // down
      if (row_ < window) ++row_;
      return;
    default:
      writeGlyph(k);
  }
}

void CellScreen::writeText(std::string_view text) {
  for (char ch : text) writeChar(static_cast<uint8_t>(ch));
}

void CellScreen::writeGlyphs(std::string_view text) {
  for (char ch : text) writeGlyph(static_cast<uint8_t>(ch));
}

void CellScreen::printText(std::string_view text) {
  const int len = static_cast<int>(text.size());
  // At column 38 of 40 three characters fit, so a text of four starts on the next line. Column 1
  // is exempt because a new line gives no more room.
  if (col_ > 1 && len > width() + 1 - col_) lineEnd();
  writeText(text);
}

void CellScreen::tab(int n) {
  if (n < 1) n = 1;
  // Wide targets wrap: n = 45 on 40 columns gives column 5.
  const int target = (n - 1) % width() + 1;
  if (target < col_) lineEnd();
  while (col_ < target) writeGlyph(' ');
}

}  // namespace yard
