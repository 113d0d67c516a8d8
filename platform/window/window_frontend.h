// The front end in an SDL2 window: the start-up text screen (80 x 25 in
// 8 x 16 glyphs) and then the 320 x 200 screen, shown at 4:3 and scaled
// crisply; keys from the window; a beep through SDL audio.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/frontend.h"

namespace yard {

// A window front end, or null when no display can be opened. The window
// takes the program's title and icon; without a title, the program file's
// name.
std::unique_ptr<Frontend> OpenWindowFrontend(const ProgramLook& look = {});

// Pictures a window front end has presented and the time spent on them
// (cells to pixels, upload, scaling, present), for measurements; zeros for
// any other front end.
struct PresentStats {
  uint64_t pictures = 0;
  double seconds = 0;
};
PresentStats WindowPresentStats(const Frontend& frontend);

}  // namespace yard
