// Centred text and the banner.
#include "core/banner.h"

#include <string>

#include "core/map_grid.h"

namespace yard {

namespace {
constexpr int kCentreColumn = 20;
constexpr int kTitleColour = 4;
constexpr int kFrameColour = 7;
constexpr char kFrameGlyph = static_cast<char>(177);
constexpr int kFrameWidth = kMapWidth + 2;
}  // namespace

void PrintCentered(Console& con, std::string_view text) {
  // A text as wide as the screen or wider starts at column 1 and wraps.
  const int half = static_cast<int>(text.size() / 2);
  const int column = half >= kCentreColumn ? 1 : kCentreColumn - half;
  con.tab(static_cast<float>(column));
  con.print(text);
}

void DrawBanner(Console& con, std::string_view title) {
  con.setColor(kTitleColour);
  PrintCentered(con, title);
  PrintCentered(con, "");
  PrintCentered(con, "");
  con.setColor(kFrameColour);
  const std::string edge(kFrameWidth, kFrameGlyph);
  const std::string side = kFrameGlyph + std::string(kMapWidth, ' ') + kFrameGlyph;
  PrintCentered(con, edge);
  for (int row = 1; row <= kMapHeight; ++row) PrintCentered(con, side);
  PrintCentered(con, edge);
}

}  // namespace yard
