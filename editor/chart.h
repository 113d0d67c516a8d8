// The chart the editor opens over the map when the status line is clicked:
// all 256 glyphs in a 16 x 16 grid and the 16 colours as swatches, to choose
// from with the mouse instead of stepping with "i" and "c".
#pragma once

#include "core/console.h"

namespace yard::editor {

// The screen rows and columns the chart covers: everything above the status
// line, within the frame's width.
constexpr int kChartTop = 1;
constexpr int kChartBottom = 17;
constexpr int kChartLeft = 7;
constexpr int kChartRight = 33;

// What a screen cell of the open chart stands for.
struct ChartItem {
  enum class Kind { kNone, kGlyph, kColour };
  Kind kind = Kind::kNone;
  int value = 0;  // glyph code 0..255 or colour 0..15
  bool operator==(const ChartItem&) const = default;
};
ChartItem ChartAt(int row, int col);
bool InsideChart(int row, int col);

// Draws the chart: the glyphs in the current colour (light grey while that
// is colour 0, which would draw black on black), markers beside the row and
// above the column of the current code, and a marker at the current colour.
// Every glyph is drawn as a glyph, control codes too.
void DrawChart(Console& con, float colour, float code);

}  // namespace yard::editor
