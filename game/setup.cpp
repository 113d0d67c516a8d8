#include "core/banner.h"
#include "game/game.h"
#include "game/match.h"

namespace yard::game {

State Setup(Game& g) {
  Console& con = g.con;
  BeginRecord(g);
  con.clear();
  DrawBanner(con, kGameTitle);

  bool found[2] = {false, false};
  for (int y = 1; y <= kMapHeight; ++y) {
    for (int x = 1; x <= kMapWidth; ++x) {
      g.grid.at(x, y) = g.reader.readCell();
      ShowCell(con, g.grid, x, y, g.parseColour, g.parseCode);
      // The glyph stays on the screen; the player lives in its record only.
      for (int i = 0; i < 2; ++i) {
        if (g.parseCode == static_cast<float>(i + 1)) {
          g.players[i].colour = g.parseColour;
          g.players[i].x = x;
          g.players[i].y = y;
          g.grid.at(x, y) = kEmptyCell;
          found[i] = true;
        }
      }
    }
  }
  g.record.mapBytes = g.reader.readSoFar();
  g.reader.close();

  // A map that lacks a player cannot be played: it is refused like a file
  // that cannot be read, and the error screen follows.
  if (!found[0] || !found[1]) throw ConsoleError(err::kIllegalFunctionCall);
  for (PlayerState& p : g.players) p.health = kFullHealth;
  g.frame = 0;
  return State::Match;
}

}  // namespace yard::game
