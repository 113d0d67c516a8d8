/*
 * Copies the player's picture to the console and adds the two text rows under it. Rows 1 to 23
 * come from the picture as runs of one colour, since drawGlyphs takes a single colour for a text;
 * rows 24 and 25 hold StatusLine and HelpLine.
 */
#include "replay/screen.h"

#include <string>

#include "replay/controls.h"

namespace yard::replay {

namespace {

constexpr uint8_t kStatusColour = 7;
constexpr uint8_t kHelpColour = 8;
constexpr int kScreenWidth = 40;

// Cut to 39 cells: a terminal's bottom-right cell is never written.
void DrawRow(Console& con, int row, std::string text, uint8_t colour) {
  // Filling up with blanks also wipes what a longer text left behind.
  text.resize(kScreenWidth - 1, ' ');
  con.drawGlyphs(row, 1, text, colour);
}

}  // namespace

void DrawReplay(Console& con, const ReplayPlayer& player, int speed, bool playing) {
  const ScreenImage& picture = player.image();
  std::string run;
  for (int row = 1; row < kStatusRow; ++row) {
    // One stroke per run of one colour.
    int col = 1;
    while (col <= picture.width) {
      const uint8_t colour = picture.at(row, col).colour;
      run.clear();
      int end = col;
      // The width is tested first, so at() is not asked for a cell past the row. Colours 7 7 7 4
      // give a run of three from column 1 and the next from column 4.
      while (end <= picture.width && picture.at(row, end).colour == colour)
        run += static_cast<char>(picture.at(row, end++).glyph);
      con.drawGlyphs(row, col, run, colour);
      col = end;
    }
  }
  DrawRow(con, kStatusRow, StatusLine(player.frame(), player.lastFrame(), speed, playing), kStatusColour);
  DrawRow(con, kHelpRow, HelpLine(), kHelpColour);
}

}  // namespace yard::replay
