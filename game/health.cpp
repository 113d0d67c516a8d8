/*
 * Draws each player's label and hearts at fixed screen places and reports whether the match is
 * over. MatchFrame calls EndOfFrameDisplay last, after the bullets have taken their health, and
 * passes the result on.
 */
#include "game/health.h"

#include <array>

namespace yard::game {

namespace {

// Indexed by health, hence kFullHealth + 1 rows: entry 2 has two hearts and three shades.
constexpr std::array<std::string_view, kFullHealth + 1> kHeartRows = {
    "\xB0 \xB0 \xB0 \xB0 \xB0", "\x03 \xB0 \xB0 \xB0 \xB0", "\x03 \x03 \xB0 \xB0 \xB0",
    "\x03 \x03 \x03 \xB0 \xB0", "\x03 \x03 \x03 \x03 \xB0", "\x03 \x03 \x03 \x03 \x03",
};

constexpr float kLabelColour = 12;
constexpr float kHeartColour = 4;
constexpr int kLabelRow = 19;
constexpr int kHeartRowRow = 20;
constexpr int kPlayerColumn[2] = {6, 26};
constexpr std::string_view kLabel[2] = {"P1 Health", "P2 Health"};

}  // namespace

std::string_view HeartRow(int health) {
  // The two tests keep the index within 0 to 5: a health of -1 picks row 0.
  if (health <= 0) return kHeartRows[0];
  if (health >= kFullHealth) return kHeartRows[kFullHealth];
  return kHeartRows[health];
}

bool EndOfFrameDisplay(Game& g) {
  Console& con = g.con;
  for (int i = 0; i < 2; ++i) {
    const int health = g.players[i].health;
    con.locate(kLabelRow, kPlayerColumn[i]);
    con.setColor(kLabelColour);
    con.print(kLabel[i]);
    // Two hits in one frame can take a health below 0: that ends the match
    // as 0 does.
    if (health >= 1 && health <= kFullHealth) {
      con.locate(kHeartRowRow, kPlayerColumn[i]);
      con.setColor(kHeartColour);
      con.print(HeartRow(health));
    }
    if (health <= 0) {
      con.locate(kHeartRowRow, kPlayerColumn[i]);
      con.setColor(kHeartColour);
      con.print(HeartRow(0));
      // When Player 1 has run out, returning here leaves Player 2's row as the frame before drew
      // it.
      return true;
    }
  }
  return false;
}

}  // namespace yard::game
