/*
 * Scales a pointer position to a cell by proportion.
 */
#include "platform/web/web_mouse.h"

#include <cmath>

namespace yard {

CellPosition PointerCell(double x, double y, double width, double height, int columns, int rows) {
  // Written as negations so that NaN is refused too.
  if (!(width > 0) || !(height > 0) || !(x >= 0) || !(y >= 0) || x >= width || y >= height) return {};
  // x 320 of 640, 80 columns: 40 + 1 = 41.
  const int col = static_cast<int>(std::floor(x * columns / width)) + 1;
  const int row = static_cast<int>(std::floor(y * rows / height)) + 1;
  if (col < 1 || col > columns || row < 1 || row > rows) return {};
  return {row, col};
}

}  // namespace yard
