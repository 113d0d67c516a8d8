// Where the picture stands in the window, and the cell under the pointer of
// a mouse event there. Pure: SDL's types, no SDL calls.
#pragma once

#include <SDL.h>

#include "platform/frontend.h"
#include "platform/pixels/scaler.h"

namespace yard {

// The console's mouse event of an SDL button or motion event, for a window of
// winW x winH (SDL's coordinates) whose renderer draws outW x outH pixels
// (more on HiDPI), showing cols x rows cells. False for what is no event of
// the console's: other event types, other buttons, motion with no button held.
bool WindowMouse(const SDL_Event& event, int winW, int winH, int outW, int outH, int cols, int rows, MouseEvent& out);

}  // namespace yard
