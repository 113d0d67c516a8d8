// The pause that ends every match frame but the last: the match's only pacing.
#pragma once

#include "game/game.h"

namespace yard::game {

// Waits out the frame: its end is the end of the frame before (`deadline`,
// monotonic seconds; at the first frame, the start of the match) plus
// speedCount ticks of 1 / (40 x speedCount) seconds, so the match runs at 40
// frames a second however fast the machine is, and late wake-ups do not add
// up. After a stall of more than a frame the beat starts again from now
// instead of rushing through the frames it missed. `deadline` becomes the end
// of this frame.
void FramePause(Game& g, double& deadline);

}  // namespace yard::game
