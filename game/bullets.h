// The bullets in flight: a fixed table of 100 slots, scanned in slot order.
#pragma once

#include "game/game.h"

namespace yard::game {

// Puts a bullet with the direction into the lowest free slot at (x, y), the
// firing player's own cell. False when every slot is taken.
bool FireBullet(BulletTable& table, int x, int y, int direction);

// Moves every flying bullet one cell: redraws Fake and Water it leaves,
// destroys a Breakable it reaches, stops at walls and the edge, and takes one
// point of health from each player in the cell it reaches.
void UpdateBullets(Game& g);

// Frees every slot.
void ClearBullets(BulletTable& table);

}  // namespace yard::game
