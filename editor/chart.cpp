/*
 * Draws the chart and tells which item a screen cell belongs to. DrawChart and ChartAt use the
 * same layout constants, so a click finds what was drawn there; moving one of these must keep the
 * columns apart and inside the bounds that InsideChart tests.
 */
#include "editor/chart.h"

#include <string>

#include "core/text.h"

namespace yard::editor {

namespace {

// The glyph grid: code 16 * r + c at row kGlyphTop + r, column kGlyphLeft + c.
constexpr int kGlyphTop = 2;
// Glyphs fill columns 8..23, leaving 7 and 24 for the row markers.
constexpr int kGlyphLeft = 8;
constexpr int kGrid = 16;
// Colour n on row kGlyphTop + n: its number, a marker when current, a swatch.
constexpr int kNumberCol = 27;
// Numbers take columns 27 and 28, swatches 30..33, so the marker has 29 to itself.
constexpr int kColourMarkCol = 29;
constexpr int kSwatchCol = 30;
constexpr int kSwatchWidth = 4;

constexpr uint8_t kRowMarkLeft = 16;   // pointing right
constexpr uint8_t kRowMarkRight = 17;  // pointing left
constexpr uint8_t kColumnMark = 31;    // pointing down
constexpr uint8_t kSwatchGlyph = 219;  // full block
constexpr uint8_t kMarkColour = 15;
constexpr uint8_t kNumberColour = 7;
constexpr uint8_t kUnseenColourStandIn = 7;

// Current values as the chart can mark them; -1 when they are not on it.
int Whole(float v, int count) {
  // The negated test also sends NaN to -1. With count 16, 15.4 gives 15 but 15.5 gives -1, as it
  // would round to 16.
  if (!(v > -0.5f && v < count - 0.5f)) return -1;
  return WholeRound(v);
}

}  // namespace

bool InsideChart(int row, int col) {
  return row >= kChartTop && row <= kChartBottom && col >= kChartLeft && col <= kChartRight;
}

ChartItem ChartAt(int row, int col) {
  const int r = row - kGlyphTop;
  if (r < 0 || r >= kGrid) return {};
  // Row 6, column 9 gives 4 * 16 + 1 = code 65.
  if (col >= kGlyphLeft && col < kGlyphLeft + kGrid) return {ChartItem::Kind::kGlyph, r * kGrid + col - kGlyphLeft};
  // The number and marker columns count as part of the colour too.
  if (col >= kNumberCol && col < kSwatchCol + kSwatchWidth) return {ChartItem::Kind::kColour, r};
  return {};
}

void DrawChart(Console& con, float colour, float code) {
  const int current = Whole(code, 256);
  const int currentColour = Whole(colour, 16);
  int glyphColour = Whole(colour, 256);
  if (glyphColour <= 0) glyphColour = kUnseenColourStandIn;

  const std::string blank(kChartRight - kChartLeft + 1, ' ');
  // Blanking first removes the markers of an earlier drawing.
  for (int row = kChartTop; row <= kChartBottom; ++row) con.drawGlyphs(row, kChartLeft, blank, 0);
  for (int r = 0; r < kGrid; ++r) {
    std::string glyphs(kGrid, '\0');
    for (int c = 0; c < kGrid; ++c) glyphs[c] = static_cast<char>(r * kGrid + c);
    con.drawGlyphs(kGlyphTop + r, kGlyphLeft, glyphs, static_cast<uint8_t>(glyphColour));

    std::string number = std::to_string(r);
    if (r < 10) number.insert(number.begin(), ' ');
    con.drawGlyphs(kGlyphTop + r, kNumberCol, number, kNumberColour);
    con.drawGlyphs(kGlyphTop + r, kSwatchCol, std::string(kSwatchWidth, static_cast<char>(kSwatchGlyph)),
                   static_cast<uint8_t>(r));
  }
  if (current >= 0) {
    // Code 178 is 11 * 16 + 2, so its markers stand on row 13 and above column 10.
    const int row = kGlyphTop + current / kGrid;
    con.drawGlyphs(row, kGlyphLeft - 1, std::string(1, static_cast<char>(kRowMarkLeft)), kMarkColour);
    con.drawGlyphs(row, kGlyphLeft + kGrid, std::string(1, static_cast<char>(kRowMarkRight)), kMarkColour);
    con.drawGlyphs(kChartTop, kGlyphLeft + current % kGrid, std::string(1, static_cast<char>(kColumnMark)),
                   kMarkColour);
  }
  if (currentColour >= 0)
    con.drawGlyphs(kGlyphTop + currentColour, kColourMarkCol, std::string(1, static_cast<char>(kRowMarkLeft)),
                   kMarkColour);
}

}  // namespace yard::editor
