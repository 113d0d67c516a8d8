// What the window probe does, as a function of its console, so a test can run
// the same steps headless and compare pictures.
#pragma once

#include <ostream>

#include "core/console.h"

namespace yard::probe {

// Prints on the start-up screen and waits for a key; switches to the 40 x 25
// screen and draws glyphs and colour blocks; reads a line on row 16; then
// shows every key on rows 17-24 and logs it ("key 0 72"); Esc ends it.
void Run(Console& console, std::ostream& log);

// The 40 x 25 picture alone, for the measuring runs.
void DrawScene(Console& console);

}  // namespace yard::probe
