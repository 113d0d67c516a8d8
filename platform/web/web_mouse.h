// The cell under the pointer in the page's canvas. The canvas is stretched
// to 4:3 (or any size the page gives it), so its CSS size, not its pixels,
// tells where a cell is. Pure: no browser calls.
#pragma once

namespace yard {

struct CellPosition {
  int row = 0;  // 1-based; 0 and 0 off the picture
  int col = 0;
};

// `x` and `y` from the canvas's top left corner and its size, in CSS pixels;
// the picture holds `columns` x `rows` cells.
CellPosition PointerCell(double x, double y, double width, double height, int columns, int rows);

}  // namespace yard
