// The map both programs hold: 27 x 12 cell texts such as " 15- 178"
// (colour, dash, glyph code), and how a cell is read back into numbers,
// emptied and drawn. The file that carries a map between the programs is in
// map_file.h.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/console.h"

namespace yard {

using CellText = std::string;

constexpr int kMapWidth = 27;
constexpr int kMapHeight = 12;
constexpr int kMapCells = kMapWidth * kMapHeight;  // 324
inline constexpr std::string_view kEmptyCell = "0-0";

// Cell (x, y) stands on the 40 x 25 screen inside the banner's frame, at row
// y + 4 and column x + 6.
constexpr int kMapRowOffset = 4, kMapColOffset = 6;
constexpr int MapScreenRow(int y) { return y + kMapRowOffset; }
constexpr int MapScreenCol(int x) { return x + kMapColOffset; }

// Cells (x, y) for x = 1..27, y = 1..12, plus a margin (columns 0 and 28,
// rows 0 and 13) that always holds the empty text, so a neighbour test at the
// edge of the field reads "" and never leaves the grid.
struct MapGrid {
  std::array<std::array<CellText, kMapHeight + 2>, kMapWidth + 2> cells;  // [x][y]

  CellText& at(int x, int y) { return cells[x][y]; }
  const CellText& at(int x, int y) const { return cells[x][y]; }
  // Every field cell (not the margin) set to `text`.
  void fill(std::string_view text);
};

// Colour and code of a cell text: the last dash among the first five
// characters splits it; the colour is the number value of what stands before
// the dash, the code that of up to ten characters after it. Returns false,
// leaving colour and code as they were, when there is no such dash.
bool ParseCell(std::string_view text, float& colour, float& code);

// Stores "0-0" into the cell when colour 0 or code 0, 32 or 255 make it an
// empty cell; otherwise leaves its text exactly as it is.
void NormalizeCell(CellText& cell, float colour, float code);

// Number text of the colour, "-", number text of the code: " 15- 178".
CellText MakeCellText(float colour, float code);

// Draws glyph `code` in `colour` at the screen place of cell (x, y). Ends the
// line.
void DrawCell(Console& con, float x, float y, float colour, float code);

// Shows cell (x, y) from its text: ParseCell, NormalizeCell (which may empty
// it), then DrawCell with the parsed values. colour and code carry over from
// the cell handled before when the text has no dash.
void ShowCell(Console& con, MapGrid& grid, int x, int y, float& colour, float& code);

}  // namespace yard
