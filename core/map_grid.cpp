// The map grid and its cell texts.
#include "core/map_grid.h"

#include <string>

#include "core/text.h"

namespace yard {

void MapGrid::fill(std::string_view text) {
  for (int x = 1; x <= kMapWidth; ++x)
    for (int y = 1; y <= kMapHeight; ++y) cells[x][y] = std::string(text);
}

bool ParseCell(std::string_view text, float& colour, float& code) {
  std::size_t dash = 0;
  for (std::size_t i = 1; i <= 5 && i <= text.size(); ++i)
    if (text[i - 1] == '-') dash = i;
  if (dash == 0) return false;
  // Both parts are read before either output is touched, so a part that
  // fails to read leaves colour and code as they were.
  const float newColour = NumberValue(text.substr(0, dash - 1));
  const float newCode = NumberValue(text.substr(dash, 10));
  colour = newColour;
  code = newCode;
  return true;
}

void NormalizeCell(CellText& cell, float colour, float code) {
  if (colour == 0 || IsBlankGlyph(code)) cell = kEmptyCell;
}

CellText MakeCellText(float colour, float code) { return NumberText(colour) + "-" + NumberText(code); }

void DrawCell(Console& con, float x, float y, float colour, float code) {
  // Each step fails on its own: a refused code is found with the colour
  // already set and the cursor on the cell, where whatever follows the error
  // (the game's error screen) goes on.
  con.setColor(colour);
  con.locate(y + kMapRowOffset, x + kMapColOffset);
  con.print(Chr(WholeRound(code)));
}

void ShowCell(Console& con, MapGrid& grid, int x, int y, float& colour, float& code) {
  CellText& cell = grid.at(x, y);
  ParseCell(cell, colour, code);
  NormalizeCell(cell, colour, code);
  DrawCell(con, static_cast<float>(x), static_cast<float>(y), colour, code);
}

}  // namespace yard
