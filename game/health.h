// The health rows under the playfield, the end test and the pause that close
// every frame.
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

// Waits until the frame that began at `frameStart` (monotonic seconds) has
// lasted speedCount ticks of 1 / (40 x speedCount) seconds: the match runs at
// 40 frames a second however fast the machine is.
void FramePause(Game& g, double frameStart);

}  // namespace yard::game
