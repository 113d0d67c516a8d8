// What must hold for the game's records after every frame and every state,
// whatever map and keys it was given; shared by the fuzz target and the soak
// test.
#pragma once

#include "game/game.h"

namespace yard::game {

// Null when the records are sound, else what is wrong.
inline const char* GameRecordsFault(const Game& g) {
  for (int x = 0; x <= kMapWidth + 1; ++x)
    for (int y = 0; y <= kMapHeight + 1; ++y) {
      const bool margin = x == 0 || y == 0 || x == kMapWidth + 1 || y == kMapHeight + 1;
      if (margin && !g.grid.at(x, y).empty()) return "a margin cell holds a text";
    }
  // A player stands in the field once a map has placed it; before that at 0, 0.
  for (const PlayerState& p : g.players) {
    const bool unplaced = p.x == 0 && p.y == 0;
    const bool inField = p.x >= 1 && p.x <= kMapWidth && p.y >= 1 && p.y <= kMapHeight;
    if (!unplaced && !inField) return "a player stands outside the field";
  }
  // A spent slot keeps where its bullet stopped, which is inside the grid too.
  for (const Bullet& b : g.bullets.slots) {
    if (b.x < 0 || b.x > kMapWidth + 1 || b.y < 0 || b.y > kMapHeight + 1)
      return "a slot holds a bullet outside the grid";
    if (b.active && (b.direction < 0 || b.direction > 3)) return "a bullet has no direction";
  }
  return nullptr;
}

}  // namespace yard::game
