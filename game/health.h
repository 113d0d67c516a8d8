// The health rows under the playfield and the end test that close every
// frame.
#pragma once

#include <string_view>

#include "game/game.h"

namespace yard::game {

// Five symbols with blanks between: a heart (code 3) per point of health,
// then a light shade (code 176) per point lost. Health 0 or less gives five
// shades.
std::string_view HeartRow(int health);

// Both labels and heart rows, Player 1 first. True when a health is 0 or
// less: that player's empty row is shown and the match is over.
bool EndOfFrameDisplay(Game& g);

}  // namespace yard::game
