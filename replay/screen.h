// What the replay program shows: the match's picture of the frame, and under
// the playfield where the replay stands and its keys.
#pragma once

#include "core/console.h"
#include "platform/frontend.h"
#include "replay/replay_player.h"

namespace yard::replay {

// The window's title and icon: the game's smiley, in light cyan.
inline const ProgramLook kLook{"Boltyard Replay", Cell{2, 11}, false};

// Puts the frame's picture and the two rows below it on the console's
// screen; shown at the console's next rest.
void DrawReplay(Console& con, const ReplayPlayer& player, int speed, bool playing);

}  // namespace yard::replay
