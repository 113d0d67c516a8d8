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

// Waits out the frame: its end is the end of the frame before (`deadline`,
// monotonic seconds; at the first frame, the start of the match) plus
// speedCount ticks of 1 / (40 x speedCount) seconds, so the match runs at 40
// frames a second however fast the machine is, and late wake-ups do not add
// up. After a stall of more than a frame the beat starts again from now
// instead of rushing through the frames it missed. `deadline` becomes the end
// of this frame.
void FramePause(Game& g, double& deadline);

}  // namespace yard::game
